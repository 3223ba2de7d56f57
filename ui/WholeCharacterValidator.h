#pragma once
// A line edit's validator that keeps only whole characters: a line edit with
// a maximum length cuts pasted text at a UTF-16 unit, which can leave half of
// a character (a lone surrogate) that would be saved as U+FFFD. The half is
// dropped as soon as the text changes. GUI thread, like its line edit.
#include <QValidator>

class WholeCharacterValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
