#pragma once
// One appsrc of I420 pictures fed by a PictureConverter: each picture comes
// stamped with the tick clock and goes in restamped to its owner's output
// time (tick - base), strictly later than the one before; the pixels are
// shared with the other inputs, never copied.
//
// Threads: start() and endAfter() run on the GUI thread, take() on the
// converter's streaming thread; `mutex` guards everything below it. The
// appsrc never blocks (it drops its oldest pictures when full), so take()
// never waits for the owner's encoder.
#include "media/GstRef.h"

#include <gst/gst.h>

#include <mutex>

class PictureInput {
public:
    // `source`: transfer none; a reference is kept for the input's life.
    explicit PictureInput(GstElement* source);

    // Output time 0 is tick `base` (ns); pictures of earlier ticks are skipped.
    void start(guint64 base);
    // End of stream once the picture of tick `lastTick` went in, or at once
    // when it already has (or nothing ever will: nothing was started).
    void endAfter(guint64 lastTick);
    // A tick-stamped picture (transfer none).
    void take(GstBuffer* picture);

    static constexpr guint64 none = ~guint64(0);

private:
    void end();  // with `mutex` held
    std::mutex mutex;
    orvessa::ElementRef source;
    guint64 base = none;
    guint64 lastTaken = none;  // tick of the last picture that went in
    guint64 endTick = none;
    bool ended = false;
};
