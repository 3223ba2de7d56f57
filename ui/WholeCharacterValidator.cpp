/*
 * Repairs the text in place and accepts it, so typing is never refused.
 */
#include "ui/WholeCharacterValidator.h"

QValidator::State WholeCharacterValidator::validate(QString& input, int& pos) const {
    // Walking backwards keeps the indexes still to be visited valid after a removal; the cursor
    // moves back when the removed unit lay before it.
    for (qsizetype i = input.size(); i-- > 0;) {
        const bool pairedHigh = input[i].isHighSurrogate() && i + 1 < input.size() && input[i + 1].isLowSurrogate();
        const bool pairedLow = input[i].isLowSurrogate() && i > 0 && input[i - 1].isHighSurrogate();
        if (!input[i].isSurrogate() || pairedHigh || pairedLow) continue;
        input.remove(i, 1);
        if (pos > i) --pos;
    }
    return Acceptable;
}
