#include "base/cutText.h"

QString cutText(const QString& text, qsizetype units) {
    if (units <= 0) return QString();
    if (text.size() <= units) return text;
    // A high surrogate as the last unit kept would lose its low half.
    if (text.at(units - 1).isHighSurrogate()) --units;
    return text.left(units);
}

QString cutTextTail(const QString& text, qsizetype units) {
    if (units <= 0) return QString();
    if (text.size() <= units) return text;
    qsizetype start = text.size() - units;
    // A low surrogate as the first unit kept would lose its high half.
    if (text.at(start).isLowSurrogate()) ++start;
    return text.mid(start);
}
