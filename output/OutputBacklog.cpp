#include "output/OutputBacklog.h"

#include <algorithm>

OutputBacklog::Screens OutputBacklog::note(quint64 queuedMost, quint64 droppedSoFar) {
    const bool backlog = queuedMost >= backedUp || droppedSoFar > dropped;
    dropped = droppedSoFar;
    const Level before = current;
    if (backlog) {
        calm = 0;
        if (current == Level::None)
            current = Level::Preview;
        else if (current == Level::Preview && ++pressed >= raiseFrames)
            current = Level::PreviewAndHall;
    } else {
        calm = std::min(calm + 1, calmFrames);
        if (calm >= raiseFrames) pressed = 0;
        if (calm == calmFrames && current != Level::None) {
            current = Level(int(current) - 1);
            calm = 0;
        }
    }
    if (current != before) {
        frame = 0;
        pressed = 0;
    }
    return screens();
}

// The first frame of a level composes what it reduces, so a reduced
// screen never starts on a stale picture; then one frame in `every`.
OutputBacklog::Screens OutputBacklog::screens() {
    const quint64 at = frame++;
    Screens s;
    if (current == Level::None) return s;
    const int previewStep = current == Level::PreviewAndHall ? 2 * previewEvery : previewEvery;
    s.preview = at % previewStep == 0;
    s.hall = current != Level::PreviewAndHall || at % hallEvery == 0;
    return s;
}
