#pragma once
// What one destination takes from the shared stream encoder: encoded H.264
// and AAC, each pushed into one of the destination's own appsrcs (its
// muxer and sink follow), restamped from the tick clock to its output time.
// A branch starts at a key frame, with the sound from the block nearest to
// it; one whose sink falls behind drops pictures until the next key frame
// and sound while its queue is full, so it never holds the encoder back.
//
// Threads: start() and endAfter() run on the GUI thread; takeVideo(),
// keyFrameMissing() and takeAudio() on the encoder's streaming threads,
// with the encoder's subscriber lock held. `mutex` guards every member
// below it.
#include "media/GstRef.h"

#include <gst/gst.h>

#include <deque>
#include <mutex>

class StreamBranch {
public:
    // Transfer none: references are kept for the branch's life.
    StreamBranch(GstElement* videoSource, GstElement* audioSource);

    // Output time 0 is tick `base` (ns): nothing of an earlier tick goes in.
    void start(guint64 base);
    // End of stream on both appsrcs once the picture of tick `lastTick` went
    // in, or at once when it has (or when no picture ever went in).
    void endAfter(guint64 lastTick);
    // Tick-stamped samples of the encoder (transfer none).
    void takeVideo(GstSample* sample);
    void takeAudio(GstSample* sample);
    // True, once, when the branch has started but its first pictures came
    // without a key frame: the request made at its start was not served,
    // and the encoder asks again.
    bool keyFrameMissing();

    static constexpr guint64 none = ~guint64(0);
    // Pictures queued before the sink when the branch counts as behind (1 s).
    static constexpr guint64 videoLimit = 30;
    static constexpr guint64 audioLimit = 60;
    // Sound kept while the branch waits for its first key frame.
    static constexpr size_t heldAudio = 128;
    // Pictures from the start on without a key frame before the branch
    // asks for one again (the regular one may be two seconds away).
    static constexpr int unkeyedBeforeAsking = 3;

private:
    void push(GstElement* source, GstBuffer* buffer, GstCaps* caps, orvessa::CapsRef& sent);
    void releaseHeldAudio(guint64 keyTick);
    void end();
    std::mutex mutex;
    orvessa::ElementRef video;
    orvessa::ElementRef audio;
    orvessa::CapsRef videoCaps;  // the caps last set on each appsrc
    orvessa::CapsRef audioCaps;
    guint64 base = none;
    bool waitingForKey = true;
    bool started = false;        // the first key frame went in
    guint64 lastPicture = none;  // tick of the last picture that went in
    guint64 audioFrom = none;    // sound earlier than this tick is not sent
    int unkeyed = 0;             // pictures since the start or the last ask, none a key
    bool askAgain = false;
    std::deque<orvessa::SampleRef> held;
    guint64 endTick = none;
    bool ended = false;
};
