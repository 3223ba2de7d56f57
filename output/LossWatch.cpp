/*
 * Groups losses into episodes and reports each long one once.
 */
#include "output/LossWatch.h"

bool LossWatch::note(qint64 nowUs, quint64 droppedSoFar, bool inputFull) {
    const bool losing = droppedSoFar > dropped || inputFull;
    if (droppedSoFar > dropped) dropped = droppedSoFar;
    // Tested before this loss is recorded, so one coming 2,000,001 us after the last starts a new
    // episode.
    if (losingSinceUs >= 0 && (nowUs < lastLossUs || nowUs - lastLossUs > calmUs)) {
        losingSinceUs = -1;  // a calm, or a clock that went back, ends the episode
        warned = false;
    }
    if (!losing) return false;
    if (losingSinceUs < 0) losingSinceUs = nowUs;
    lastLossUs = nowUs;
    if (warned || nowUs - losingSinceUs < spanUs) return false;
    warned = true;
    return true;
}
