#pragma once
// Which pictures a frame composes when the machine cannot keep up. The
// stream Program always: it goes out to the recording and the destinations.
// The hall screens next, Preview last: a frame that starts more than one
// period late, after a frame whose own work took a real share of the
// period, keeps the last Preview picture (at most `previewSkips` frames in
// a row, so Preview still moves at a lower rate); more than two periods
// late, the hall screens also keep theirs for one frame.
//
// Pure rule on the tick's monotonic µs; the window owns one (GUI thread).
#include <QtGlobal>

class FramePriority {
public:
    struct Choice {
        bool hall = true;
        bool preview = true;
    };

    // `lateness`: how far behind its due time this frame starts; `lastWork`:
    // how long the previous frame's composition and output took.
    Choice choose(qint64 lateness, qint64 lastWork);

    static constexpr int previewSkips = 3;
    static constexpr int hallSkips = 1;

private:
    int previewSkipped = 0;  // frames in a row that kept the last Preview
    int hallSkipped = 0;     // frames in a row that kept the last hall picture
};
