#include "output/Output.h"

#include "base/maskedMediaUrl.h"
#include "i18n/Text.h"
#include "log/Log.h"
#include "log/LogSecrets.h"
#include "output/MkvRecording.h"
#include "output/PipelineParts.h"
#include "output/SharedEncoding.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <gst/app/gstappsrc.h>

#include <stdexcept>

namespace {

constexpr int audioRate = 48000;

[[noreturn]] void fail(const char* text) {
    throw std::runtime_error(text);
}

QImage::Format imageFormat(Output::PixelOrder order) {
    return order == Output::PixelOrder::Rgba ? QImage::Format_RGBA8888 : QImage::Format_RGB32;
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

guint64 queuedIn(GstElement* source) {
    return source ? gst_app_src_get_current_level_buffers(GST_APP_SRC(source)) : 0;
}

}  // namespace

GstElement* Output::make(const char* factory) {
    return output_parts::make(factory);
}

Output::Output(int w, int h, bool stream, const std::string& location, int bitrate, PixelOrder order,
               SharedEncoding* shared, RecordingFormat format, Start when)
    : width(w), height(h), file(stream ? QString() : QString::fromStdString(location)), isStream(stream),
      recordingFormat(format), pixelOrder(order) {
    if (w < 1 || w > 4096 || h < 1 || h > 4096 || bitrate < 500000 || bitrate > 20000000)
        fail("Perfil de salida invalido");
    try {
        build(stream, location, bitrate, order);
        SharedEncoding own;
        share(stream, bitrate, shared ? *shared : own);
        if (when == Start::Now) start();
    } catch (...) {
        if (encoder && branch) encoder->unsubscribe(branch);
        if (converter && pictures) converter->unsubscribe(pictures);
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        reserve.reset();
        bus.reset();
        pipeline.reset();
        videoSource = audioSource = nullptr;
        for (const QString& secret : secrets) orvessa::removeLogSecret(secret);
        throw;
    }
}

// Leaves the shared stages first: once unsubscribed, no stage pushes into
// this pipeline. The last output of a stage takes it down here.
Output::~Output() {
    if (encoder && branch) encoder->unsubscribe(branch);
    if (converter && pictures) converter->unsubscribe(pictures);
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    reserve.reset();
    encoder.reset();
    converter.reset();
    for (const QString& secret : secrets) orvessa::removeLogSecret(secret);
}

GstElement* Output::add(const char* factory) {
    return output_parts::add(pipeline.get(), factory);
}

void Output::build(bool stream, const std::string& location, int bitrate, PixelOrder) {
    pipeline = orvessa::ElementRef::adopt(gst_pipeline_new("orvessa-output"));
    videoSource = add("appsrc");
    audioSource = add("appsrc");
    if (stream && isSrtLocation(location)) {
        isSrt = true;
        QString passphrase;
        watchCounters(buildSrtStream(pipeline.get(), videoSource, audioSource, location, sink, passphrase));
        hideInLog(passphrase);
    } else if (stream)
        buildStream(location);
    else if (recordingFormat == RecordingFormat::Mkv)
        watchCounters(buildMkvRecording(pipeline.get(), videoSource, audioSource, location, sink));
    else
        buildRecording(location, bitrate);
    output_parts::raiseThreads(pipeline.get());
}

// I420 pictures from the shared conversion into VP8, the program audio into
// Vorbis, both into WebM. Each appsrc's streaming thread runs its encoder;
// the queues before the muxer run it and the file on a thread of their own.
void Output::buildRecording(const std::string& location, int bitrate) {
    using namespace output_parts;
    const QByteArray video =
        QString("video/x-raw,format=I420,width=%1,height=%2,framerate=30/1").arg(width).arg(height).toUtf8();
    configureSource(videoSource, caps(video.constData()), encoderInputPictures);
    configureSource(audioSource, caps("audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved"), 32);
    GstElement* vp8 = add("vp8enc");
    g_object_set(vp8, "deadline", gint64(1), "cpu-used", vp8Speed, "target-bitrate", bitrate, "threads", vp8Threads,
                 nullptr);
    GstElement* videoQueue = add("queue");
    g_object_set(videoQueue, "max-size-time", guint64(1000000000), nullptr);
    GstElement* audioConvert = add("audioconvert");
    GstElement* audioResample = add("audioresample");
    GstElement* vorbis = add("vorbisenc");
    GstElement* audioQueue = add("queue");
    GstElement* mux = add("webmmux");
    sink = add("filesink");
    if (location.empty()) fail("Selecciona archivo de grabacion");
    g_object_set(sink, "location", location.c_str(), "sync", FALSE, nullptr);
    reserve = std::make_unique<DiskReserve>(sink, location);
    linkChain({videoSource, vp8, videoQueue, mux});
    linkChain({audioSource, audioConvert, audioResample, vorbis, audioQueue, mux});
    linkChain({mux, sink});
    watchCounters(mux);
}

// The destination's own branch: the shared encoder's H.264 and AAC (their
// caps, with the codec data, arrive with the first buffers) into FLV and
// the server. The appsrcs do not drop by themselves: the branch drops until
// a key frame when it falls behind.
void Output::buildStream(const std::string& location) {
    using namespace output_parts;
    configureSource(videoSource, caps("video/x-h264,stream-format=avc,alignment=au"), 0, false);
    configureSource(audioSource, caps("audio/mpeg,mpegversion=4,stream-format=raw"), 0, false);
    GstElement* mux = add("flvmux");
    sink = add("rtmp2sink");
    if (!startsWith(location, "rtmps://") && !startsWith(location, "rtmp://")) fail("Destino debe usar RTMP o RTMPS");
    hideInLog(QString::fromStdString(location).section('/', -1));
    g_object_set(mux, "streamable", TRUE, "latency", muxLatencyNs, nullptr);
    g_object_set(sink, "location", location.c_str(), "sync", FALSE, "async-connect", FALSE, nullptr);
    linkToMux(videoSource, mux, "video");
    linkToMux(audioSource, mux, "audio");
    linkChain({mux, sink});
    watchCounters(mux);
}

void Output::share(bool, int bitrate, SharedEncoding& shared) {
    if (branched()) {
        encoder = shared.streamEncoder(width, height, pixelOrder, bitrate);
        branch = std::make_shared<StreamBranch>(videoSource, audioSource);
        encoder->subscribe(branch);
    } else {
        converter = shared.converter(width, height, pixelOrder);
        pictures = std::make_shared<PictureInput>(videoSource);
        converter->subscribe(pictures);
    }
}

void Output::watchCounters(GstElement* mux) {
    orvessa::PadRef video = orvessa::PadRef::adopt(gst_element_get_static_pad(videoSource, "src"));
    orvessa::PadRef muxed = orvessa::PadRef::adopt(gst_element_get_static_pad(mux, "src"));
    const auto kinds = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
    if (video) gst_pad_add_probe(video.get(), kinds, &Output::countVideo, this, nullptr);
    if (muxed) gst_pad_add_probe(muxed.get(), kinds, &Output::countBytes, this, nullptr);
}

GstPadProbeReturn Output::countVideo(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* output = static_cast<Output*>(self);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        const guint n = gst_buffer_list_length(list);
        if (n > 0) output->lastLeftPts.store(GST_BUFFER_PTS(gst_buffer_list_get(list, n - 1)));
        output->videoLeft.fetch_add(n);
        return GST_PAD_PROBE_OK;
    }
    // The time first: a reader that sees the count sees this time or a later one.
    output->lastLeftPts.store(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
    output->videoLeft.fetch_add(1);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn Output::countBytes(GstPad*, GstPadProbeInfo* info, gpointer self) {
    gsize bytes = 0;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        bytes = gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    else
        bytes = gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
    static_cast<Output*>(self)->bytesSent.fetch_add(bytes, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

// The skipped ticks, and the pictures pushed up to the last one that
// arrived, less the pictures that arrived. Read in this order (the time,
// then the count), a picture that arrives between the two reads counts as
// arrived but not yet pushed: the figure is never too high.
guint64 Output::droppedFrames() const {
    if (!ok) {
        const guint64 arrived = videoLeft.load();
        return skippedFrames + (pushedFrames > arrived ? pushedFrames - arrived : 0);
    }
    const guint64 last = lastLeftPts.load();
    const guint64 arrived = videoLeft.load();
    if (last == unsetBase || pushedAt.empty()) return skippedFrames;
    // When the front fell off the window, what came before it is not known.
    guint64 pushedThen = pushedAt.front().pts <= last ? 0 : pushedAt.front().pushed - 1;
    for (const Pushed& p : pushedAt) {
        if (p.pts > last) break;
        pushedThen = p.pushed;
    }
    return skippedFrames + (pushedThen > arrived ? pushedThen - arrived : 0);
}

guint64 Output::queuedFrames() const {
    if (branched()) return (encoder ? encoder->queued() : 0) + queuedIn(videoSource);
    return (converter ? converter->queued() : 0) + queuedIn(videoSource);
}

// A start that fails at once (filesink cannot open its file) says why when
// the bus knows: "No se puede escribir en la carpeta de la grabación".
void Output::start() {
    bus = orvessa::BusRef::adopt(gst_element_get_bus(pipeline.get()));
    startedUs = g_get_monotonic_time();
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        ok = true;
        return;
    }
    orvessa::MessageRef message = orvessa::popMessage(bus.get(), GST_MESSAGE_ERROR);
    if (message) noteError(message.get());
    const char* reason = failureReason(failure);
    fail(reason ? reason : "No se pudo iniciar salida");
}

// Every picture carries a later time stamp than the one before: a tick
// that is not later (a clock that went back, a repeated tick) pushes
// nothing, and a tick skipped for lateness leaves a gap in both streams.
bool Output::beginFeed(int pictureWidth, int pictureHeight, guint64 tickNs) {
    if (base == unsetBase) base = tickNs;
    videoTime = audioTime = tickNs > base ? tickNs - base : 0;
    if (!ok || finishing) return false;
    if (pushed && videoTime <= lastPts) return false;
    if (pictureWidth == width && pictureHeight == height) return true;
    error = "El formato cambio durante salida";
    ok = false;
    return false;
}

void Output::feed(const orvessa::Frame& picture, const std::vector<float>& audio, guint64 tickNs) {
    if (pixelOrder != PixelOrder::Rgba && !picture.data.empty()) {
        // Borrowed view of the frame's bytes; feed(QImage) converts it.
        feed(QImage(picture.data.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGBA8888),
             audio, tickNs);
        return;
    }
    if (!beginFeed(picture.width, picture.height, tickNs)) return;
    pushVideo(nullptr, &picture);
    if (ok) pushAudio(audio);
}

void Output::feed(const QImage& image, const std::vector<float>& audio, guint64 tickNs) {
    if (!beginFeed(image.width(), image.height(), tickNs)) return;
    const QImage::Format wanted = imageFormat(pixelOrder);
    // RGB32 and opaque ARGB32_Premultiplied share their byte layout.
    const bool native = image.format() == wanted ||
                        (wanted == QImage::Format_RGB32 && image.format() == QImage::Format_ARGB32_Premultiplied);
    const QImage converted = native ? QImage() : image.convertToFormat(wanted);
    pushVideo(native ? &image : &converted, nullptr);
    if (ok) pushAudio(audio);
}

void Output::noteFed() {
    if (pushed && videoTime > lastPts + frameDurationNs)
        skippedFrames += (videoTime - lastPts + frameDurationNs / 2) / frameDurationNs - 1;
    ++pushedFrames;
    pushed = true;
    lastPts = videoTime;
    pushedAt.push_back({lastPts, pushedFrames});
    if (pushedAt.size() > maxPushedAt) pushedAt.pop_front();
}

// The picture goes to the shared stage with its tick; this output's input
// takes it from there restamped to this output's time.
void Output::pushVideo(const QImage* image, const orvessa::Frame* frame) {
    const bool first = !pushed;
    noteFed();
    const guint64 tick = base + videoTime;
    videoTime += frameDurationNs;
    bool accepted = false;
    if (branched()) {
        if (first) {
            branch->start(base);
            encoder->requestKeyFrame(base);
        }
        accepted = image ? encoder->feedPicture(*image, tick) : encoder->feedPicture(*frame, tick);
    } else {
        if (first) pictures->start(base);
        accepted = image ? converter->feed(*image, tick) : converter->feed(*frame, tick);
    }
    if (accepted) return;
    error = "No se pudo enviar video a salida";
    ok = false;
}

void Output::pushAudio(const std::vector<float>& audio) {
    const guint64 tick = base + audioTime;
    audioTime += guint64(audio.size() / 2) * 1000000000ull / audioRate;
    if (branched() ? encoder->feedAudio(audio, tick) : output_parts::pushAudio(audioSource, audio, tick - base)) return;
    error = "No se pudo enviar audio a salida";
    ok = false;
}

void Output::poll() {
    if (!bus) return;
    if (isStream && !connected && ok) connected = sinkConnected();
    const guint64 last = lastLeftPts.load();
    while (last != unsetBase && pushedAt.size() > 1 && pushedAt[1].pts <= last) pushedAt.pop_front();
    checkReserve();
    orvessa::MessageRef message = orvessa::popMessage(bus.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) {
        // A shared stage that failed stops every output it feeds.
        GstMessage* shared = branched() ? encoder->poll() : converter->poll();
        if (shared && ok && !endingSinceUs) {
            // The WebM recording still ends its file through its own muxer;
            // a branch of the shared encoder has no picture left to end on.
            if (branched())
                noteError(shared);
            else
                endAfterSharedFailure(shared);
        }
        if (endingSinceUs && g_get_monotonic_time() - endingSinceUs > endAfterFailureUs) ok = false;
        return;
    }
    ok = false;
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) {
        finished = !endingSinceUs;  // after a failure the file is whole, but the recording did not end as asked
        return;
    }
    noteError(message.get());
}

// A recording whose disk cannot give its file more room ends while the
// room kept ahead still takes the ending.
void Output::checkReserve() {
    if (!reserve || !reserve->lost() || !ok || finishing) return;
    orvessa::logLine("Grabación: el disco se llenó; se finaliza el archivo con el espacio reservado");
    disk.stoppedForSpace = true;
    finish();
}

// The conversion feeding a recording failed: no more pictures come, but
// the file is still ended by its own muxer, so it plays to its last
// picture. `ok` drops when that end arrives (or after endAfterFailureUs).
void Output::endAfterSharedFailure(GstMessage* failed) {
    noteError(failed);
    ok = true;  // until the file is ended
    finishing = true;
    endingSinceUs = g_get_monotonic_time();
    converter->unsubscribe(pictures);  // nothing more comes from it
    gst_app_src_end_of_stream(GST_APP_SRC(videoSource));
    gst_app_src_end_of_stream(GST_APP_SRC(audioSource));
}

// Keeps the fixed failure text in `error`, the reason in `failure`, and logs
// the framework's own texts with the stream's key taken out.
void Output::noteError(GstMessage* message) {
    ok = false;
    const orvessa::BusError failed = orvessa::parseError(message);
    error = failed.present
                ? "Fallo de salida (codigo " + std::to_string(failed.code) + "). Revisa destino, permisos y codecs."
                : "Fallo de salida";
    const bool fromSrtSink = isSrt && GST_MESSAGE_SRC(message) == GST_OBJECT(sink);
    if (failed.present && fromSrtSink)
        failure = classifySrtFailure(connected, g_get_monotonic_time() - startedUs);
    else
        failure = failed.present ? classifyFailure(isStream, failed.domain, failed.code, failed.debug, failed.message,
                                                   sinkIsSecure())
                                 : OutputFailure::Unknown;
    QString line = T("Salida: fallo en %1").arg(failed.element);
    if (failed.present) {
        line += QString(" (%1 %2): %3")
                    .arg(QString::fromUtf8(g_quark_to_string(failed.domain)))
                    .arg(failed.code)
                    .arg(failed.message);
    }
    if (!failed.debug.isEmpty()) line += " [" + failed.debug + "]";
    orvessa::logLine(redacted(line));
}

void Output::hideInLog(const QString& text) {
    if (text.isEmpty()) return;
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(text));
    for (const QString& form : encoded == text ? QStringList{text} : QStringList{text, encoded}) {
        secrets << form;
        orvessa::addLogSecret(form);  // the framework's lines too, until this output is gone
    }
}

// A stream's texts may quote its location, and the location ends with the key.
QString Output::redacted(QString text) const {
    return withoutSecrets(std::move(text), secrets);
}

// A stream to an rtmps:// location (the sink's own copy of it; GUI thread).
bool Output::sinkIsSecure() const {
    if (!isStream || !sink) return false;
    gchar* location = nullptr;
    g_object_get(sink, "location", &location, nullptr);
    const bool secure = location && g_str_has_prefix(location, "rtmps://");
    g_free(location);
    return secure;
}

// rtmp2sink's statistics come from its connection once the server accepted
// the stream; before that they hold only two chunk sizes.
bool Output::sinkConnected() const {
    if (!sink) return false;
    if (isSrt) return readSrtStats(sink).connected;
    GstStructure* stats = nullptr;
    g_object_get(sink, "stats", &stats, nullptr);
    if (!stats) return false;
    guint64 sent = 0;
    const bool known = gst_structure_get_uint64(stats, "out-bytes-total", &sent);
    gst_structure_free(stats);
    return known && sent > 0;
}

// The pictures fed before still go in: the end of stream follows the last
// of them through the shared stages.
void Output::finish() {
    if (!ok || finishing) return;
    finishing = true;
    const guint64 lastTick = pushed ? base + lastPts : PictureInput::none;
    if (branched()) {
        branch->endAfter(lastTick);
        return;
    }
    pictures->endAfter(lastTick);
    gst_app_src_end_of_stream(GST_APP_SRC(audioSource));
}

void Output::awaitEnd(gint64 limitUs, const std::function<void()>& betweenPolls) {
    const gint64 start = g_get_monotonic_time();
    while (ok && g_get_monotonic_time() - start < limitUs) {
        poll();
        if (!ok) return;
        if (betweenPolls) betweenPolls();
        g_usleep(10000);
    }
}
