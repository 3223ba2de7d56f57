/*
 * Walks the UTF-16 units once, stopping at the first offending one.
 */
#include "output/hasControlOrHalf.h"

bool hasControlOrHalf(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.category() == QChar::Other_Control) return true;
        // A pair is skipped whole; a high surrogate in last place counts as lone.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}
