#include "window/FramePriority.h"

#include "window/FramePacing.h"

FramePriority::Choice FramePriority::choose(qint64 lateness, qint64 lastWork) {
    // A tick driven by a clock that does not move while it works (tests) or
    // a late timer with nothing to do is not a machine that cannot keep up.
    const bool busy = lastWork >= FramePacing::period / 4;
    Choice choice;
    choice.preview = !(busy && lateness > FramePacing::period && previewSkipped < previewSkips);
    choice.hall = !(busy && lateness > 2 * FramePacing::period && hallSkipped < hallSkips);
    previewSkipped = choice.preview ? 0 : previewSkipped + 1;
    hallSkipped = choice.hall ? 0 : hallSkipped + 1;
    return choice;
}
