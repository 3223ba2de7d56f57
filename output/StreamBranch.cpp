#include "output/StreamBranch.h"

#include <gst/app/gstappsrc.h>

#include <cstdlib>
#include <utility>

StreamBranch::StreamBranch(GstElement* videoSource, GstElement* audioSource)
    : video(orvessa::ElementRef::add(videoSource)), audio(orvessa::ElementRef::add(audioSource)) {}

void StreamBranch::start(guint64 tick) {
    std::lock_guard lock(mutex);
    if (base == none) base = tick;
}

void StreamBranch::endAfter(guint64 lastTick) {
    std::lock_guard lock(mutex);
    endTick = lastTick;
    if (!started || lastTick == none || (lastPicture != none && lastPicture >= lastTick)) end();
}

void StreamBranch::end() {
    if (ended) return;
    ended = true;
    held.clear();
    gst_app_src_end_of_stream(GST_APP_SRC(video.get()));
    gst_app_src_end_of_stream(GST_APP_SRC(audio.get()));
}

// A new buffer over the same memory, stamped in this branch's time; the
// caps (with the codec data) are set before the first buffer and whenever
// the encoder's change.
void StreamBranch::push(GstElement* source, GstBuffer* buffer, GstCaps* caps, orvessa::CapsRef& sent) {
    if (caps && (!sent || !gst_caps_is_equal(caps, sent.get()))) {
        gst_app_src_set_caps(GST_APP_SRC(source), caps);
        sent = orvessa::CapsRef::add(caps);
    }
    GstBuffer* mine = gst_buffer_copy(buffer);
    GST_BUFFER_PTS(mine) = GST_BUFFER_PTS(buffer) - base;
    // A decoding time can lie before the base, where the unsigned subtraction would wrap: base 100
    // and DTS 90 give 0.
    if (GST_BUFFER_DTS_IS_VALID(buffer))
        GST_BUFFER_DTS(mine) = GST_BUFFER_DTS(buffer) > base ? GST_BUFFER_DTS(buffer) - base : 0;
    gst_app_src_push_buffer(GST_APP_SRC(source), mine);  // transfer full
}

void StreamBranch::takeVideo(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    std::lock_guard lock(mutex);
    const guint64 tick = GST_BUFFER_PTS(buffer);
    if (ended || base == none || !GST_BUFFER_PTS_IS_VALID(buffer) || tick < base) return;
    if (endTick != none && tick > endTick) {
        end();
        return;
    }
    const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    if (gst_app_src_get_current_level_buffers(GST_APP_SRC(video.get())) >= videoLimit) waitingForKey = true;
    if (!started && !key && ++unkeyed >= unkeyedBeforeAsking) {
        unkeyed = 0;
        askAgain = true;
    }
    if (waitingForKey && !key) {
        // A branch behind at its end drops its last pictures too; nothing
        // later may come (a recording alone stops feeding the encoder).
        if (endTick != none && tick >= endTick) end();
        return;
    }
    waitingForKey = false;
    if (!started) {
        started = true;
        releaseHeldAudio(tick);
    }
    push(video.get(), buffer, gst_sample_get_caps(sample), videoCaps);
    lastPicture = tick;
    if (endTick != none && tick >= endTick) end();
}

bool StreamBranch::keyFrameMissing() {
    std::lock_guard lock(mutex);
    return std::exchange(askAgain, false);
}

void StreamBranch::takeAudio(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    std::lock_guard lock(mutex);
    const guint64 tick = GST_BUFFER_PTS(buffer);
    if (ended || base == none || !GST_BUFFER_PTS_IS_VALID(buffer) || tick < base) return;
    if (!started) {
        held.push_back(orvessa::SampleRef::add(sample));
        // The oldest block goes first, as the start will be near the newest ones.
        if (held.size() > heldAudio) held.pop_front();
        return;
    }
    if (tick < audioFrom) return;
    if (gst_app_src_get_current_level_buffers(GST_APP_SRC(audio.get())) >= audioLimit) return;
    push(audio.get(), buffer, gst_sample_get_caps(sample), audioCaps);
}

// The sound starts with the block whose start is nearest to the first
// picture, so both begin together within half a block.
void StreamBranch::releaseHeldAudio(guint64 keyTick) {
    // With a key tick of 100 and blocks at 60, 81, 102 and 123, the loop drops 60 and 81 and stops
    // at 102, because 123 is farther away. On a tie the later block wins, and the last one is
    // never dropped.
    auto distance = [keyTick](const orvessa::SampleRef& s) {
        const guint64 t = GST_BUFFER_PTS(gst_sample_get_buffer(s.get()));
        return t > keyTick ? t - keyTick : keyTick - t;
    };
    while (held.size() > 1 && distance(held[1]) <= distance(held[0])) held.pop_front();
    // With nothing held, sound starts at the first block not earlier than the picture.
    audioFrom = held.empty() ? keyTick : GST_BUFFER_PTS(gst_sample_get_buffer(held.front().get()));
    for (const orvessa::SampleRef& s : held)
        push(audio.get(), gst_sample_get_buffer(s.get()), gst_sample_get_caps(s.get()), audioCaps);
    held.clear();
}
