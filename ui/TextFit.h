#pragma once
// Controls that keep their size while their text changes: a button or a
// status field is made as wide as the widest of the texts it may show, in
// Spanish and in English, so that a new state text never moves what sits
// beside it (a click meant for one button must not land on the next). GUI
// thread.
#include <QStringList>
#include <initializer_list>

class QLabel;
class QPushButton;

// Each Spanish text and its English twin, with every "%1" and "%2" filled
// by `sample` (a wide stand-in for the number shown at run time).
QStringList inBothLanguages(std::initializer_list<const char*> spanish, const QString& sample = "888");

// `button`'s minimum width becomes its widest size hint over `texts`; its
// text is left as it was.
void fitTexts(QPushButton* button, const QStringList& texts);

// `label` takes the width of the widest of `texts` and keeps it; a longer
// text wraps inside that width and never makes the label taller than the
// row it sits in.
void fitTexts(QLabel* label, const QStringList& texts);
