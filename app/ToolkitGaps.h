#pragma once
// The toolkit texts its Spanish translation file lacks: the file dialog's
// type column reads "Folder" for every folder, because that text moved to a
// context ("QAbstractFileIconProvider") the distribution's qtbase_es.qm does
// not have. Installed after that file, for Spanish only; owned by the
// application object. GUI thread.
#include <QTranslator>

class ToolkitGaps : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
