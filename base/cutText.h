#pragma once
#include <QString>

// Length limits count UTF-16 units, as QString does. These cuts never split
// a surrogate pair: a character that would straddle the limit is left out
// whole, so the result is at most `units` long and never holds half of a
// character (which would later be saved or shown as U+FFFD).

// The start of `text`, at most `units` UTF-16 units long.
QString cutText(const QString& text, qsizetype units);
// The end of `text`, at most `units` UTF-16 units long.
QString cutTextTail(const QString& text, qsizetype units);
