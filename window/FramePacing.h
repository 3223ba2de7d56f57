#pragma once
#include <QtGlobal>

// Frame pacing of the main tick on the monotonic clock: 30 frames a second
// on the exact grid of thirtieths of a second (frame k at k × 1/30 s,
// rounded up to the microsecond), independent of the 5 ms timer's jitter;
// beyond 250 ms of lateness the backlog is dropped and pacing restarts from
// the grid point at or before now. A fixed 33,333 µs step would run 10 ppm
// fast: after half an hour the pictures sit half a frame off the 30 per
// second their files declare, and a reader that places them on that grid
// gets two pictures in one slot.
struct FramePacing {
    static constexpr qint64 period = 33333;  // µs, rounded: for comparisons only
    static constexpr qint64 resync = 250000;
    static constexpr qint64 perSecond = 30;

    // The first grid point after `t` (µs).
    static qint64 after(qint64 t) { return gridPoint(t * perSecond / 1000000 + 1); }
    // The last grid point at or before `t` (µs, not negative).
    static qint64 atOrBefore(qint64 t) {
        const qint64 k = t * perSecond / 1000000;
        return gridPoint(k) <= t ? gridPoint(k) : gridPoint(k - 1);
    }

    // When a frame is due at `now`, returns true with its time stamp in
    // `frameTime` and moves `nextFrame` on; otherwise returns false. A
    // restart adds the frames it drops to `missed`, when given.
    static bool due(qint64 now, qint64& nextFrame, qint64& frameTime, qint64* missed = nullptr) {
        if (now < nextFrame) return false;
        frameTime = nextFrame;
        nextFrame = after(frameTime);
        if (now - nextFrame > resync) {
            if (missed) *missed += (now - frameTime) / period;
            frameTime = atOrBefore(now);
            nextFrame = after(frameTime);
        }
        return true;
    }

private:
    static qint64 gridPoint(qint64 k) { return (k * 1000000 + perSecond - 1) / perSecond; }
};
