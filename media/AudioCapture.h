#pragma once
// The audio input ("orvessa-audio"): a capture device or the built-in test
// tone, converted to 48 kHz stereo F32, with the operator's gain and mute
// applied and per-channel peaks measured, one AudioBlock per buffer.
//
// Threads: construction, poll(), the processing and the onBlock call all run
// on the GUI thread inside the main tick; the media framework's threads only
// fill the appsink. A failure seen by poll() hands the pipeline to a worker
// thread that stops it; a capture still running is destroyed on a worker
// thread (retireSource, media/Retire.h).
#include "base/AudioBlock.h"
#include "media/GstRef.h"

#include <functional>
#include <future>
#include <string>

#include <gst/gst.h>

class AudioCapture {
public:
    // `device` null selects the test tone (transfer none). Throws
    // std::runtime_error with a Spanish text; a throw leaves nothing running.
    explicit AudioCapture(GstDevice* device);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Never blocks: handles up to 8 buffers (one onBlock call each), drops the
    // meters after 2 s without audio and stops after 5 s, or on end, bus
    // error or a malformed buffer. `state.gain` is finite and within 0..2.
    void poll(const orvessa::AudioState& state);

    // One buffer of `count` interleaved stereo values through gain, mute and
    // clamping, with its peaks. Values that are not finite count as 0.
    static orvessa::AudioBlock process(const float* values, size_t count, const orvessa::AudioState& state);

    orvessa::ElementRef pipeline;  // "orvessa-audio"
    GstElement* sink = nullptr;    // appsink "audio-blocks" (owned by the pipeline)
    orvessa::BusRef bus;           // the pipeline's bus
    gint64 lastBuffer = 0;         // monotonic µs of start or of the last buffer taken
    // Receives every block, on the GUI thread inside poll(); may be empty.
    std::function<void(const orvessa::AudioBlock&)> onBlock;
    bool ok = false;               // true while capturing; false for good after a failure
    std::string error;             // why the capture stopped (UTF-8)
    double inputPeak[2] = {0, 0};  // peaks of the last block, read by the meters
    double outputPeak[2] = {0, 0};

    // Monotonic clock in microseconds used for the stall limits; tests
    // replace it to jump ahead.
    std::function<gint64()> now = [] { return g_get_monotonic_time(); };

private:
    void build(GstDevice* device);
    // Returns false after closing with `error` set.
    bool take(GstSample* sample, const orvessa::AudioState& state);
    void close(std::string why);
    void clearPeaks();
    // The pipeline a failure closed, being stopped on a worker thread; the
    // destructor waits for it.
    std::future<void> stopping;
};
