#pragma once
// The bitrate an output shows: the bytes its muxer handed on over about a
// second of the tick clock, sampled whenever the status bar reads it. Each
// output keeps its own; GUI thread, like the status bar that reads it.
#include <QtGlobal>

// Kilobits per second of `bytes` sent in `us` microseconds, rounded; 0 when
// no time passed.
int kbitPerSecond(quint64 bytes, qint64 us);

class BitrateSample {
public:
    // The rate at `nowUs` with `sentBytes` sent so far: the last one, renewed
    // once its sample spans a second. A first reading, or a clock that went
    // back (tests swap clocks), starts a new sample.
    int kbps(qint64 nowUs, quint64 sentBytes);

private:
    qint64 sampleUs = 0;
    quint64 sampleBytes = 0;
    int last = 0;
};
