/*
 * Runs a device or a test tone through conversion into an appsink, which the caller's poll drains.
 * Each pull checks the format and size of the buffer, applies gain and mute, copies the peaks for
 * the meters and passes the block to onBlock. A failure at any of these steps ends in close, which
 * records the reason, clears ok and gives the pipeline away to be stopped. From then on poll
 * returns at once, so a failed capture has to be replaced by a new object.
 */
#include "media/AudioCapture.h"

#include "log/Log.h"
#include "media/BusFailure.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using orvessa::CapsRef;
using orvessa::ElementRef;
using orvessa::SampleRef;

namespace {

// Equal to the appsink's max-buffers, so one poll can empty a full queue.
constexpr int buffersPerPoll = 8;
constexpr gint64 meterHoldUs = 2'000'000;
// The text that poll gives for a stall states this limit as 5 seconds; change both together.
constexpr gint64 stallUs = 5'000'000;

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

GstElement* makeInput(GstDevice* device) {
    if (device) return gst_device_create_element(device, "audio-input");
    GstElement* tone = gst_element_factory_make("audiotestsrc", "audio-input");
    // The appsink does not sync to the clock, so the tone has to be live or it would be produced
    // as fast as the pipeline can run.
    if (tone) g_object_set(tone, "is-live", TRUE, "volume", 0.25, "samplesperbuffer", 1024, nullptr);
    return tone;
}

// take reads the mapped bytes as pairs of native floats, which holds only for exactly this format.
bool isProgramFormat(GstCaps* caps) {
    GstAudioInfo info;
    return caps && gst_audio_info_from_caps(&info, caps) && GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32LE &&
           GST_AUDIO_INFO_CHANNELS(&info) == 2 && GST_AUDIO_INFO_RATE(&info) == 48000 &&
           GST_AUDIO_INFO_LAYOUT(&info) == GST_AUDIO_LAYOUT_INTERLEAVED;
}

}  // namespace

AudioCapture::AudioCapture(GstDevice* device) {
    pipeline = ElementRef::adopt(gst_pipeline_new("orvessa-audio"));
    try {
        build(device);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the pipeline is stopped here,
        // before its last reference goes.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        pipeline.reset();
        bus.reset();
        throw;
    }
    ok = true;
    lastBuffer = now();
}

AudioCapture::~AudioCapture() {
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    pipeline.reset();
    bus.reset();
}

void AudioCapture::build(GstDevice* device) {
    ElementRef input = ElementRef::adopt(makeInput(device));
    ElementRef convert = ElementRef::adopt(gst_element_factory_make("audioconvert", nullptr));
    ElementRef resample = ElementRef::adopt(gst_element_factory_make("audioresample", nullptr));
    ElementRef filter = ElementRef::adopt(gst_element_factory_make("capsfilter", nullptr));
    ElementRef appsink = ElementRef::adopt(gst_element_factory_make("appsink", "audio-blocks"));
    if (!input || !convert || !resample || !filter || !appsink) fail("Faltan componentes de captura de audio");
    // The bin takes references of its own, so the local owners may go at the end of build and sink
    // stays valid as long as the pipeline does.
    gst_bin_add_many(GST_BIN(pipeline.get()), input.get(), convert.get(), resample.get(), filter.get(), appsink.get(),
                     nullptr);
    sink = appsink.get();

    CapsRef caps = CapsRef::adopt(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
                                                      G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, 48000,
                                                      "channels", G_TYPE_INT, 2, nullptr));
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    // When polls come late the oldest buffers are dropped, leaving the newest eight.
    g_object_set(sink, "max-buffers", 8u, "drop", TRUE, "sync", FALSE, nullptr);
    if (!gst_element_link_many(input.get(), convert.get(), resample.get(), filter.get(), sink, nullptr))
        fail("No se pudo enlazar el dispositivo de audio");

    bus = orvessa::BusRef::adopt(gst_element_get_bus(pipeline.get()));
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The reason is read before fail, because the constructor's handler discards the bus.
        orvessa::logLine("Audio: no se pudo iniciar: " + orvessa::takeBusFailure(bus ? bus.get() : nullptr));
        fail("No se pudo iniciar audio");
    }
}

void AudioCapture::clearPeaks() {
    inputPeak[0] = inputPeak[1] = 0;
    outputPeak[0] = outputPeak[1] = 0;
}

// Stopping can block while the device and the framework's threads wind down,
// a stalled or wedged input most of all, so it never happens in the tick.
void AudioCapture::close(std::string why) {
    error = std::move(why);
    ok = false;
    clearPeaks();
    bus.reset();
    sink = nullptr;
    // A future from std::async waits when it is destroyed or replaced. poll does nothing once ok
    // is false, so this assignment does not meet an earlier task that is still running.
    stopping = std::async(std::launch::async, [closed = std::move(pipeline)]() mutable {
        // Dropped here: the task's callable may be destroyed by whichever
        // thread releases the future.
        ElementRef stopped = std::move(closed);
        if (stopped) gst_element_set_state(stopped.get(), GST_STATE_NULL);
    });
}

orvessa::AudioBlock AudioCapture::process(const float* values, size_t count, const orvessa::AudioState& state) {
    orvessa::AudioBlock block;
    block.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t c = i % 2;
        const double x = std::isfinite(values[i]) ? double(values[i]) : 0.0;
        // Measured before gain and mute, so the input meter still moves while the output is muted.
        block.inputPeak[c] = std::max(block.inputPeak[c], std::abs(x));
        if (state.muted) continue;  // samples are already zero
        // A sample of 0.8 at gain 1.5 gives 1.2 and is clamped to 1.0; the input peak sees 0.8 and
        // the output peak 1.0.
        const double y = std::clamp(x * state.gain, -1.0, 1.0);
        block.samples[i] = float(y);
        block.outputPeak[c] = std::max(block.outputPeak[c], std::abs(y));
    }
    return block;
}

bool AudioCapture::take(GstSample* sample, const orvessa::AudioState& state) {
    if (!isProgramFormat(gst_sample_get_caps(sample))) {
        close("Formato de audio inesperado");
        return false;
    }
    orvessa::BufferMap map(gst_sample_get_buffer(sample));
    if (!map.ok()) {
        close("No se pudo leer audio");
        return false;
    }
    // One stereo frame is two 4-byte floats, 8 bytes. A block of 8192 bytes is 1024 frames, or
    // 2048 values for process.
    if (map.size() == 0 || map.size() % 8 != 0) {
        close("Bloque de audio invalido");
        return false;
    }
    const orvessa::AudioBlock block =
        process(reinterpret_cast<const float*>(map.data()), map.size() / sizeof(float), state);
    std::copy(block.inputPeak, block.inputPeak + 2, inputPeak);
    std::copy(block.outputPeak, block.outputPeak + 2, outputPeak);
    if (onBlock) onBlock(block);
    return true;
}

void AudioCapture::poll(const orvessa::AudioState& state) {
    if (!ok) return;
    // A waiting error or end wins over buffers still queued, which are then not delivered.
    orvessa::MessageRef message = orvessa::popMessage(bus.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message) {
        const orvessa::BusError e = orvessa::parseError(message.get());
        close(e.message.isEmpty() ? std::string("La entrada de audio termino") : e.message.toStdString());
        return;
    }
    for (int i = 0; i < buffersPerPoll; ++i) {
        SampleRef sample = SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0));
        if (!sample) break;
        // After a failed take the sink pointer is null, so neither the loop nor the stall check
        // may go on.
        if (!take(sample.get(), state)) return;
        sample.reset();
        lastBuffer = now();
    }
    const gint64 waited = now() - lastBuffer;
    if (waited > meterHoldUs) clearPeaks();
    if (waited > stallUs) close("Sin buffers de audio durante 5 segundos");
}
