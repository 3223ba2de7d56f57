#include "output/Output.h"

#include "log/Log.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <gst/app/gstappsrc.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace {

constexpr int audioRate = 48000;

[[noreturn]] void fail(const char* text) {
    throw std::runtime_error(text);
}

orvessa::CapsRef caps(const char* text) {
    return orvessa::CapsRef::adopt(gst_caps_from_string(text));
}

void setCaps(GstElement* element, const char* property, const orvessa::CapsRef& value) {
    g_object_set(element, property, value.get(), nullptr);
}

// The properties both appsrcs share: live, time format, never blocking, at
// most 0.5 s queued, the oldest buffers dropped when full.
void configureSource(GstElement* source, const orvessa::CapsRef& format, guint64 maxBuffers) {
    setCaps(source, "caps", format);
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "block", FALSE, "max-buffers", maxBuffers,
                 "max-bytes", guint64(0), "max-time", guint64(500000000), nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
}

const char* videoCaps(Output::PixelOrder order) {
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
    const char* native = "BGRx";
#else
    const char* native = "xRGB";
#endif
    return order == Output::PixelOrder::Rgba ? "RGBA" : native;
}

QImage::Format imageFormat(Output::PixelOrder order) {
    return order == Output::PixelOrder::Rgba ? QImage::Format_RGBA8888 : QImage::Format_RGB32;
}

// mfaacenc is the platform's own encoder on Windows; elsewhere voaacenc.
const char* aacFactory() {
#ifdef Q_OS_WIN
    if (orvessa::GstRef<GstElementFactory>::adopt(gst_element_factory_find("mfaacenc"))) return "mfaacenc";
#endif
    return "voaacenc";
}

void linkChain(std::initializer_list<GstElement*> chain) {
    GstElement* previous = nullptr;
    for (GstElement* element : chain) {
        if (previous && !gst_element_link(previous, element)) fail("No se pudieron enlazar codecs/salida");
        previous = element;
    }
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

GstElement* Output::make(const char* factory) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element) throw std::runtime_error(std::string("Componente no disponible: ") + factory);
    return element;
}

Output::Output(int w, int h, bool stream, const std::string& location, int bitrate, PixelOrder order)
    : width(w), height(h), isStream(stream), pixelOrder(order) {
    if (w < 1 || w > 4096 || h < 1 || h > 4096 || bitrate < 500000 || bitrate > 20000000)
        fail("Perfil de salida invalido");
    try {
        build(stream, location, bitrate, order);
        start();
    } catch (...) {
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        bus.reset();
        pipeline.reset();
        videoSource = audioSource = nullptr;
        throw;
    }
}

Output::~Output() {
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

GstElement* Output::add(const char* factory) {
    GstElement* element = make(factory);
    gst_bin_add(GST_BIN(pipeline.get()), element);  // the bin sinks the floating reference
    return element;
}

// Borrowed elements (transfer none: the pipeline owns them).
struct Output::Chain {
    GstElement* convert = nullptr;
    GstElement* i420 = nullptr;
    GstElement* encoder = nullptr;
    GstElement* videoQueue = nullptr;
    GstElement* audioConvert = nullptr;
    GstElement* audioResample = nullptr;
};

void Output::build(bool stream, const std::string& location, int bitrate, PixelOrder order) {
    pipeline = orvessa::ElementRef::adopt(gst_pipeline_new("orvessa-output"));
    videoSource = add("appsrc");
    audioSource = add("appsrc");
    const QByteArray video = QString("video/x-raw,format=%1,width=%2,height=%3,framerate=30/1")
                                 .arg(videoCaps(order))
                                 .arg(width)
                                 .arg(height)
                                 .toUtf8();
    configureSource(videoSource, caps(video.constData()), 3);
    configureSource(audioSource, caps("audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved"), 32);

    Chain chain;
    chain.convert = add("videoconvert");
    chain.i420 = add("capsfilter");
    setCaps(chain.i420, "caps", caps("video/x-raw,format=I420"));
    if (stream) {
        chain.encoder = add("openh264enc");
        g_object_set(chain.encoder, "bitrate", guint(bitrate), "gop-size", guint(60), "multi-thread", guint(2),
                     nullptr);
        gst_util_set_object_arg(G_OBJECT(chain.encoder), "rate-control", "bitrate");
        gst_util_set_object_arg(G_OBJECT(chain.encoder), "complexity", "low");
    } else {
        chain.encoder = add("vp8enc");
        // One encoder thread: with two, 1080p30 falls behind real time on a
        // two-core machine that also streams (see bench/output_load.cpp).
        g_object_set(chain.encoder, "deadline", gint64(1), "cpu-used", 8, "target-bitrate", bitrate, "threads", 1,
                     nullptr);
    }
    chain.videoQueue = add("queue");
    g_object_set(chain.videoQueue, "max-size-time", guint64(1000000000), nullptr);
    chain.audioConvert = add("audioconvert");
    chain.audioResample = add("audioresample");
    if (stream)
        buildStream(chain, location);
    else
        buildRecording(chain, location);
}

void Output::buildRecording(const Chain& chain, const std::string& location) {
    GstElement* vorbis = add("vorbisenc");
    GstElement* audioQueue = add("queue");
    GstElement* mux = add("webmmux");
    sink = add("filesink");
    if (location.empty()) fail("Selecciona archivo de grabacion");
    g_object_set(sink, "location", location.c_str(), "sync", FALSE, nullptr);
    linkChain({videoSource, chain.convert, chain.i420, chain.encoder, chain.videoQueue, mux});
    linkChain({audioSource, chain.audioConvert, chain.audioResample, vorbis, audioQueue, mux});
    linkChain({mux, sink});
    watchCounters(mux);
}

void Output::buildStream(const Chain& chain, const std::string& location) {
    GstElement* aac = add(aacFactory());
    g_object_set(aac, "bitrate", 160000, "tolerance", audioToleranceNs, nullptr);
    GstElement* audioQueue = add("queue");
    GstElement* mux = add("flvmux");
    sink = add("rtmp2sink");
    if (!startsWith(location, "rtmps://") && !startsWith(location, "rtmp://")) fail("Destino debe usar RTMP o RTMPS");
    hideInLog(QString::fromStdString(location).section('/', -1));
    g_object_set(mux, "streamable", TRUE, "latency", muxLatencyNs, nullptr);
    g_object_set(sink, "location", location.c_str(), "sync", FALSE, "async-connect", FALSE, nullptr);
    GstElement* parse = add("h264parse");
    GstElement* h264 = add("capsfilter");
    setCaps(h264, "caps", caps("video/x-h264,stream-format=avc,alignment=au"));
    linkChain({videoSource, chain.convert, chain.i420, chain.encoder, parse, h264, chain.videoQueue, mux});
    GstElement* aacParse = add("aacparse");
    linkChain({audioSource, chain.audioConvert, chain.audioResample, aac, aacParse, audioQueue, mux});
    linkChain({mux, sink});
    watchCounters(mux);
}

// The probes hold `this` (transfer none): the pipeline, and with it every
// probe, stops in the destructor before the counters go.
void Output::watchCounters(GstElement* mux) {
    orvessa::PadRef video = orvessa::PadRef::adopt(gst_element_get_static_pad(videoSource, "src"));
    orvessa::PadRef muxed = orvessa::PadRef::adopt(gst_element_get_static_pad(mux, "src"));
    const auto kinds = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
    if (video) gst_pad_add_probe(video.get(), kinds, &Output::countVideo, this, nullptr);
    if (muxed) gst_pad_add_probe(muxed.get(), kinds, &Output::countBytes, this, nullptr);
}

GstPadProbeReturn Output::countVideo(GstPad*, GstPadProbeInfo* info, gpointer self) {
    guint n = 1;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        n = gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    static_cast<Output*>(self)->videoLeft.fetch_add(n, std::memory_order_relaxed);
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

// Read in this order (the queue first), a picture that leaves between the
// two reads counts twice for a moment, so the figure is never too high; it
// is exact once the appsrc is empty.
guint64 Output::droppedFrames() const {
    if (!videoSource) return skippedFrames;
    const guint64 queued = gst_app_src_get_current_level_buffers(GST_APP_SRC(videoSource));
    const guint64 left = videoLeft.load(std::memory_order_relaxed);
    const guint64 accounted = left + queued;
    return skippedFrames + (pushedFrames > accounted ? pushedFrames - accounted : 0);
}

// A start that fails at once (filesink cannot open its file) says why when
// the bus knows: "No se puede escribir en la carpeta de la grabación".
void Output::start() {
    bus = orvessa::BusRef::adopt(gst_element_get_bus(pipeline.get()));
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
    const gsize size = picture.data.size();
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    gst_buffer_fill(buffer, 0, picture.data.data(), size);
    pushVideo(buffer);
    if (ok) pushAudio(audio);
}

void Output::feed(const QImage& image, const std::vector<float>& audio, guint64 tickNs) {
    if (!beginFeed(image.width(), image.height(), tickNs)) return;
    const QImage::Format wanted = imageFormat(pixelOrder);
    // RGB32 and opaque ARGB32_Premultiplied share their byte layout.
    const bool native = image.format() == wanted ||
                        (wanted == QImage::Format_RGB32 && image.format() == QImage::Format_ARGB32_Premultiplied);
    const QImage converted = native ? QImage() : image.convertToFormat(wanted);
    const QImage& source = native ? image : converted;
    const gsize row = gsize(width) * 4;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, row * height, nullptr);
    if (gsize(source.bytesPerLine()) == row) {
        gst_buffer_fill(buffer, 0, source.constBits(), row * height);
    } else {
        for (int y = 0; y < height; ++y) gst_buffer_fill(buffer, row * y, source.constScanLine(y), row);
    }
    pushVideo(buffer);
    if (ok) pushAudio(audio);
}

void Output::pushVideo(GstBuffer* buffer) {
    if (pushed && videoTime > lastPts + frameDurationNs)
        skippedFrames += (videoTime - lastPts + frameDurationNs / 2) / frameDurationNs - 1;
    ++pushedFrames;
    pushed = true;
    lastPts = videoTime;
    GST_BUFFER_PTS(buffer) = videoTime;
    GST_BUFFER_DURATION(buffer) = frameDurationNs;
    videoTime += frameDurationNs;
    // transfer full: the appsrc takes the buffer whatever the result
    if (gst_app_src_push_buffer(GST_APP_SRC(videoSource), buffer) == GST_FLOW_OK) return;
    error = "No se pudo enviar video a salida";
    ok = false;
}

void Output::pushAudio(const std::vector<float>& audio) {
    const gsize bytes = audio.size() * sizeof(float);
    const guint64 duration = guint64(audio.size() / 2) * 1000000000ull / audioRate;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, audio.data(), bytes);
    GST_BUFFER_PTS(buffer) = audioTime;
    GST_BUFFER_DURATION(buffer) = duration;
    audioTime += duration;
    if (gst_app_src_push_buffer(GST_APP_SRC(audioSource), buffer) == GST_FLOW_OK) return;
    error = "No se pudo enviar audio a salida";
    ok = false;
}

void Output::poll() {
    if (!bus) return;
    if (isStream && !connected && ok) connected = sinkConnected();
    orvessa::MessageRef message = orvessa::popMessage(bus.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) return;
    ok = false;
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) {
        finished = true;
        return;
    }
    noteError(message.get());
}

// Keeps the fixed failure text in `error`, the reason in `failure`, and logs
// the framework's own texts with the stream's key taken out.
void Output::noteError(GstMessage* message) {
    ok = false;
    orvessa::ErrorRef failed;
    gchar* debug = nullptr;
    gst_message_parse_error(message, failed.out(), &debug);
    const QString debugText = QString::fromUtf8(debug ? debug : "");
    g_free(debug);
    error = failed ? "Fallo de salida (codigo " + std::to_string(failed->code) + "). Revisa destino, permisos y codecs."
                   : "Fallo de salida";
    failure = failed ? classifyFailure(isStream, failed->domain, failed->code, debugText) : OutputFailure::Unknown;
    const char* element = GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "?";
    QString line = QString("Salida: fallo en %1").arg(QString::fromUtf8(element));
    if (failed) {
        line += QString(" (%1 %2): %3")
                    .arg(QString::fromUtf8(g_quark_to_string(failed->domain)))
                    .arg(failed->code)
                    .arg(QString::fromUtf8(failed->message));
    }
    if (!debugText.isEmpty()) line += " [" + debugText + "]";
    orvessa::logLine(redacted(line));
}

void Output::hideInLog(const QString& text) {
    if (text.isEmpty()) return;
    secrets << text;
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(text));
    if (encoded != text) secrets << encoded;
}

// A stream's texts may quote its location, and the location ends with the key.
QString Output::redacted(QString text) const {
    for (const QString& secret : secrets) text.replace(secret, "***");
    return text;
}

// rtmp2sink's statistics come from its connection once the server accepted
// the stream; before that they hold only two chunk sizes.
bool Output::sinkConnected() const {
    if (!sink) return false;
    GstStructure* stats = nullptr;
    g_object_get(sink, "stats", &stats, nullptr);
    if (!stats) return false;
    guint64 sent = 0;
    const bool known = gst_structure_get_uint64(stats, "out-bytes-total", &sent);
    gst_structure_free(stats);
    return known && sent > 0;
}

void Output::finish() {
    if (!ok || finishing) return;
    finishing = true;
    gst_app_src_end_of_stream(GST_APP_SRC(videoSource));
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
