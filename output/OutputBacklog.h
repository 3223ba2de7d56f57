#pragma once
// Which screens give way when the outputs fall behind, whatever the
// scheduler grants them: the outputs' own backlog (pictures waiting before
// an encoder, pictures lost) is the signal, not the tick's lateness. The
// first sign of a backlog reduces Preview; a backlog that lasts
// `raiseFrames` frames also reduces the hall screens; `calmFrames` frames
// without one give back one step. A reduced screen is composed one frame
// in `previewEvery` (Preview) or `hallEvery` (the hall), so it still moves.
//
// Pure rule, one note per composed frame; the window owns one (GUI thread).
#include <QtGlobal>

class OutputBacklog {
public:
    enum class Level { None, Preview, PreviewAndHall };
    struct Screens {
        bool preview = true;
        bool hall = true;
    };

    // `queuedMost`: the most pictures any running output has waiting before
    // its encoder; `droppedSoFar`: the pictures the running outputs have
    // lost so far, all together (it may go down when an output ends).
    Screens note(quint64 queuedMost, quint64 droppedSoFar);
    Level level() const { return current; }

    // Half the ten pictures an encoder's input keeps before it drops: more
    // than a steady pipeline holds (one in the encoder, one just fed) or
    // than the frames a late tick catches up on at once leave waiting.
    static constexpr quint64 backedUp = 5;
    static constexpr int raiseFrames = 15;  // half a second
    static constexpr int calmFrames = 90;   // three seconds
    static constexpr int previewEvery = 4;
    static constexpr int hallEvery = 2;

private:
    Screens screens();
    Level current = Level::None;
    quint64 dropped = 0;  // `droppedSoFar` of the last note
    int pressed = 0;      // frames of backlog at Preview since a calm of `raiseFrames`
    int calm = 0;         // frames in a row without a backlog, up to `calmFrames`
    quint64 frame = 0;    // notes since the level last changed
};
