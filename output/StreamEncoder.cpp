#include "output/StreamEncoder.h"

#include "output/PipelineParts.h"

#include <QString>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <algorithm>

using namespace output_parts;

namespace {

// The AAC encoder follows the pushed time stamps once they move this far
// from its sample count (a gap in the ticks, or the tick clock's drift).
constexpr gint64 audioToleranceNs = 10000000;

// mfaacenc is the platform's own encoder on Windows; elsewhere voaacenc.
const char* aacFactory() {
#ifdef Q_OS_WIN
    if (orvessa::GstRef<GstElementFactory>::adopt(gst_element_factory_find("mfaacenc"))) return "mfaacenc";
#endif
    return "voaacenc";
}

// How far the AAC encoder's sound lags its time stamps as a player decodes
// it, measured with voaacenc (mfaacenc's is not measured here):
// the codec's 1,024 samples of priming and 576 of its filter bank. A tone
// that starts with a picture plays 1,600 samples (33 ms) after it in every
// player unless the packets are stamped earlier by as much.
constexpr guint64 aacDelayNs = 1600ull * GST_SECOND / 48000;

// aacparse's source pad, on the audio streaming thread: each packet is
// stamped with the time of the sound it decodes to. The first packets
// would fall before the encoder's first tick and go; they hold its
// priming and the first few milliseconds of sound.
GstPadProbeReturn takeOutAacDelay(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
    if (GST_BUFFER_PTS(buffer) < aacDelayNs) return GST_PAD_PROBE_DROP;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) -= aacDelayNs;
    if (GST_BUFFER_DTS_IS_VALID(buffer))
        GST_BUFFER_DTS(buffer) = GST_BUFFER_DTS(buffer) > aacDelayNs ? GST_BUFFER_DTS(buffer) - aacDelayNs : 0;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

void stampAacAsHeard(GstElement* aacParse) {
    orvessa::PadRef pad = orvessa::PadRef::adopt(gst_element_get_static_pad(aacParse, "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &takeOutAacDelay, nullptr, nullptr);
}

GstElement* encodedSink(GstElement* pipeline, GstFlowReturn (*callback)(GstElement*, gpointer), gpointer self) {
    GstElement* sink = add(pipeline, "appsink");
    g_object_set(sink, "sync", FALSE, "qos", FALSE, "enable-last-sample", FALSE, "emit-signals", TRUE, "max-buffers",
                 1u, nullptr);
    g_signal_connect(sink, "new-sample", G_CALLBACK(callback), self);
    return sink;
}

}  // namespace

StreamEncoder::StreamEncoder(int rate, std::shared_ptr<PictureConverter> shared)
    : converter(std::move(shared)), bitrate(rate) {
    pipeline = orvessa::ElementRef::adopt(gst_pipeline_new("orvessa-encoder"));
    try {
        videoSource = add(pipeline.get(), "appsrc");
        audioSource = add(pipeline.get(), "appsrc");
        const QByteArray video = QString("video/x-raw,format=I420,width=%1,height=%2,framerate=30/1")
                                     .arg(converter->width)
                                     .arg(converter->height)
                                     .toUtf8();
        configureSource(videoSource, caps(video.constData()), encoderInputPictures);
        configureSource(audioSource, caps("audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved"), 32);
        GstElement* h264 = add(pipeline.get(), "openh264enc");
        g_object_set(h264, "bitrate", guint(bitrate), "gop-size", guint(60), "multi-thread", guint(2), nullptr);
        gst_util_set_object_arg(G_OBJECT(h264), "rate-control", "bitrate");
        gst_util_set_object_arg(G_OBJECT(h264), "complexity", "low");
        GstElement* parse = add(pipeline.get(), "h264parse");
        GstElement* avc = add(pipeline.get(), "capsfilter");
        setCaps(avc, "caps", caps("video/x-h264,stream-format=avc,alignment=au"));
        videoSink = encodedSink(pipeline.get(), &StreamEncoder::encodedVideo, this);
        GstElement* audioConvert = add(pipeline.get(), "audioconvert");
        GstElement* audioResample = add(pipeline.get(), "audioresample");
        GstElement* aac = add(pipeline.get(), aacFactory());
        g_object_set(aac, "bitrate", 160000, "tolerance", audioToleranceNs, nullptr);
        GstElement* aacParse = add(pipeline.get(), "aacparse");
        stampAacAsHeard(aacParse);
        GstElement* audioSink = encodedSink(pipeline.get(), &StreamEncoder::encodedAudio, this);
        linkChain({videoSource, h264, parse, avc, videoSink});
        linkChain({audioSource, audioConvert, audioResample, aac, aacParse, audioSink});
        startPipeline(pipeline.get(), bus);
    } catch (...) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        throw;
    }
    pictures = std::make_shared<PictureInput>(videoSource);
    pictures->start(0);  // the encoder keeps the tick clock
    converter->subscribe(pictures);
}

// The signals hold `this` (transfer none): nothing is delivered once the
// pipeline is NULL, before the members go.
StreamEncoder::~StreamEncoder() {
    if (pictures) converter->unsubscribe(pictures);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

bool StreamEncoder::feedPicture(const QImage& picture, guint64 tickNs) {
    return converter->feed(picture, tickNs);
}

bool StreamEncoder::feedPicture(const orvessa::Frame& picture, guint64 tickNs) {
    return converter->feed(picture, tickNs);
}

bool StreamEncoder::feedAudio(const std::vector<float>& audio, guint64 tickNs) {
    if (lastAudioTick != PictureInput::none && tickNs <= lastAudioTick) return true;
    lastAudioTick = tickNs;
    return pushAudio(audioSource, audio, tickNs);
}

void StreamEncoder::subscribe(const std::shared_ptr<StreamBranch>& branch) {
    std::lock_guard lock(mutex);
    branches.push_back(branch);
}

// Upstream from the appsink through h264parse to the encoder. The pictures'
// running time is their tick (the appsrc's segment starts at 0), so the key
// frame falls on that tick even when earlier pictures are still queued.
// The encoder counts a request for a tick at or before its last forced key
// frame as served by that one. Once the picture of `tickNs` has been handed
// out, the branch asking could not take it (it started after), so it asks
// for the next picture instead.
void StreamEncoder::requestKeyFrame(guint64 tickNs) {
    guint64 at = tickNs;
    {
        std::lock_guard lock(mutex);
        if (lastPicture != PictureInput::none && lastPicture >= tickNs) at = GST_CLOCK_TIME_NONE;
    }
    gst_element_send_event(videoSink, gst_video_event_new_upstream_force_key_unit(at, TRUE, 0));
}

void StreamEncoder::unsubscribe(const std::shared_ptr<StreamBranch>& branch) {
    std::lock_guard lock(mutex);
    branches.erase(std::remove(branches.begin(), branches.end(), branch), branches.end());
}

GstFlowReturn StreamEncoder::encodedVideo(GstElement* sink, gpointer self) {
    return static_cast<StreamEncoder*>(self)->handOut(sink, &StreamBranch::takeVideo);
}

GstFlowReturn StreamEncoder::encodedAudio(GstElement* sink, gpointer self) {
    return static_cast<StreamEncoder*>(self)->handOut(sink, &StreamBranch::takeAudio);
}

// Streaming thread of `sink`: every branch gets the same sample by reference.
GstFlowReturn StreamEncoder::handOut(GstElement* sink, void (StreamBranch::*take)(GstSample*)) {
    orvessa::SampleRef sample = orvessa::SampleRef::adopt(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
    if (!sample) return GST_FLOW_OK;
    std::lock_guard lock(mutex);
    const bool video = sink == videoSink;
    if (video) lastPicture = GST_BUFFER_PTS(gst_sample_get_buffer(sample.get()));
    for (const auto& branch : branches) {
        (branch.get()->*take)(sample.get());
        if (video && branch->keyFrameMissing()) keyFrameWanted = true;
    }
    return GST_FLOW_OK;
}

guint64 StreamEncoder::queued() const {
    return converter->queued() + gst_app_src_get_current_level_buffers(GST_APP_SRC(videoSource));
}

// A branch still without a key frame some pictures after its start asks
// again, whatever kept its request from being served: the regular key
// frame may be two seconds away. Asking again costs one more key frame,
// only while a branch waits for its first. The streaming thread sets the
// flag; the tick only reads it.
GstMessage* StreamEncoder::poll() {
    if (keyFrameWanted.exchange(false)) requestKeyFrame(GST_CLOCK_TIME_NONE);  // the next picture encoded
    if (!failure) failure = orvessa::popMessage(bus.get(), GST_MESSAGE_ERROR);
    if (failure) return failure.get();
    return converter->poll();
}
