#pragma once
// Whether a recording keeps losing pictures: its encoder (or the shared
// conversion before it) that falls behind drops the oldest pictures, which
// are lost from the file. A loss now and then (another program's stall)
// passes; losses that go on for `spanUs` are an encoder that cannot keep
// up, and the operator is told once. GUI thread (the window's tick).
#include <QtGlobal>

class LossWatch {
public:
    // Losses this long without a calm of `calmUs` between two of them make
    // one episode; a calm that long ends it, and the next episode warns again.
    static constexpr qint64 spanUs = 3'000'000;
    static constexpr qint64 calmUs = 2'000'000;

    // The output's pictures lost so far and whether its input is full
    // (the next picture drops one), at `nowUs` of the tick clock. True once
    // per episode, when it has lasted `spanUs`.
    bool note(qint64 nowUs, quint64 droppedSoFar, bool inputFull);

private:
    quint64 dropped = 0;
    qint64 losingSinceUs = -1;  // start of the episode under way; -1 while calm
    qint64 lastLossUs = 0;
    bool warned = false;  // the episode under way has been reported
};
