#pragma once
#include <QtGlobal>

// Frame pacing of the main tick on the monotonic clock: one frame every
// 33,333 µs, independent of the 5 ms timer's jitter; beyond 250 ms of
// lateness the backlog is dropped and pacing restarts from now.
struct FramePacing {
    static constexpr qint64 period = 33333;
    static constexpr qint64 resync = 250000;

    // When a frame is due at `now`, returns true with its time stamp in
    // `frameTime` and moves `nextFrame` on; otherwise returns false. A
    // restart adds the frames it drops to `missed`, when given.
    static bool due(qint64 now, qint64& nextFrame, qint64& frameTime, qint64* missed = nullptr) {
        if (now < nextFrame) return false;
        frameTime = nextFrame;
        nextFrame = frameTime + period;
        if (now - (frameTime + period) > resync) {
            if (missed) *missed += (now - frameTime) / period;
            frameTime = now;
            nextFrame = now + period;
        }
        return true;
    }
};
