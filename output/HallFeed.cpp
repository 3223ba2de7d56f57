#include "output/HallFeed.h"

#include "output/PipelineParts.h"
#include "output/SrtAddress.h"
#include "output/SrtListener.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <cstring>
#include <stdexcept>

#include <unistd.h>

using namespace output_parts;

namespace {

constexpr guint64 frameNs = 33333333;

}  // namespace

HallFeed::HallFeed(int w, int h, int port, const QString& passphrase) : width(w), height(h) {
    if (w < 1 || w > 4096 || h < 1 || h > 4096) throw std::runtime_error("Perfil de salida invalido");
    // The address rules of a destination: the port, and the passphrase's length.
    SrtAddress::check(QString("srt://127.0.0.1:%1").arg(port), passphrase);
    listener = std::make_unique<SrtListener>(SrtListener::Settings{port, maxReceivers, SrtAddress::defaultLatencyMs,
                                                                   passphrase.trimmed().toStdString(), "hall-srt"});
    pipeline = orvessa::ElementRef::adopt(gst_pipeline_new("orvessa-hall-feed"));
    try {
        build();
        startPipeline(pipeline.get(), bus);
    } catch (...) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        throw;
    }
    ok = true;
}

// The appsink's callback holds `this` (transfer none): nothing is delivered
// once the pipeline is NULL, before the listener goes.
HallFeed::~HallFeed() {
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

// The elements that start streaming threads are named "hall-..." (see cpuSeconds).
GstElement* HallFeed::addNamed(const char* factory, const char* name) {
    GstElement* element = make(factory);
    gst_object_set_name(GST_OBJECT(element), name);  // no parent yet
    gst_bin_add(GST_BIN(pipeline.get()), element);   // the bin sinks the floating reference
    return element;
}

void HallFeed::build() {
    videoSource = addNamed("appsrc", "hall-video");
    audioSource = addNamed("appsrc", "hall-audio");
    const QByteArray video =
        QString("video/x-raw,format=RGBA,width=%1,height=%2,framerate=30/1").arg(width).arg(height).toUtf8();
    configureSource(videoSource, caps(video.constData()), 3);
    configureSource(audioSource, caps("audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved"), 32);
    GstElement* convert = add(pipeline.get(), "videoconvert");
    GstElement* i420 = add(pipeline.get(), "capsfilter");
    setCaps(i420, "caps", caps("video/x-raw,format=I420"));
    GstElement* h264 = add(pipeline.get(), "openh264enc");
    g_object_set(h264, "bitrate", guint(bitrate), "gop-size", guint(60), "multi-thread", guint(2), nullptr);
    gst_util_set_object_arg(G_OBJECT(h264), "rate-control", "bitrate");
    gst_util_set_object_arg(G_OBJECT(h264), "complexity", "low");
    GstElement* parse = add(pipeline.get(), "h264parse");
    g_object_set(parse, "config-interval", -1, nullptr);
    GstElement* byteStream = add(pipeline.get(), "capsfilter");
    setCaps(byteStream, "caps", caps("video/x-h264,stream-format=byte-stream,alignment=au"));
    videoQueue = addNamed("queue", "hall-vq");
    GstElement* audioConvert = add(pipeline.get(), "audioconvert");
    GstElement* audioResample = add(pipeline.get(), "audioresample");
    GstElement* aac = add(pipeline.get(), "voaacenc");
    g_object_set(aac, "bitrate", 160000, nullptr);
    GstElement* aacParse = add(pipeline.get(), "aacparse");
    GstElement* audioQueue = addNamed("queue", "hall-aq");
    GstElement* mux = addNamed("mpegtsmux", "hall-mux");  // its thread sends to the receivers
    g_object_set(mux, "alignment", 7, nullptr);           // SRT's 1316-byte payloads
    GstElement* sink = add(pipeline.get(), "appsink");
    g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &HallFeed::sendSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    linkChain({videoSource, convert, i420, h264, parse, byteStream, videoQueue});
    linkToMux(videoQueue, mux, "sink_%d");
    linkChain({audioSource, audioConvert, audioResample, aac, aacParse, audioQueue});
    linkToMux(audioQueue, mux, "sink_%d");
    linkChain({mux, sink});
}

// The muxer's streaming thread: the MPEG-TS to every receiver, without waiting.
GstFlowReturn HallFeed::sendSample(GstAppSink* sink, gpointer self) {
    orvessa::SampleRef sample = orvessa::SampleRef::adopt(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_FLUSHING;
    orvessa::BufferMap map(gst_sample_get_buffer(sample.get()));
    static_cast<HallFeed*>(self)->listener->send(map.data(), map.size());
    return GST_FLOW_OK;
}

int HallFeed::receivers() const {
    return listener->callers();
}

// A tick after an idle stretch follows the last one fed by one picture.
bool HallFeed::beginPicture(int w, int h, guint64 tickNs) {
    const bool wanted = ok && encoding();
    if (!wanted || (encodedFrames > 0 && tickNs <= lastTick)) {
        fedLastTick = false;
        return false;
    }
    if (w != width || h != height) {
        error = "El formato cambio durante salida";
        ok = false;
        return false;
    }
    if (encodedFrames > 0) streamTime += fedLastTick ? tickNs - lastTick : frameNs;
    lastTick = tickNs;
    fedLastTick = true;
    return true;
}

void HallFeed::pushPicture(GstBuffer* picture, const char* format, const std::vector<float>& audio) {
    if (pixelFormat != format) {
        pixelFormat = format;
        const QByteArray video = QString("video/x-raw,format=%1,width=%2,height=%3,framerate=30/1")
                                     .arg(format)
                                     .arg(width)
                                     .arg(height)
                                     .toUtf8();
        gst_app_src_set_caps(GST_APP_SRC(videoSource), caps(video.constData()).get());
    }
    GST_BUFFER_PTS(picture) = streamTime;
    GST_BUFFER_DURATION(picture) = frameNs;
    const bool pictureIn = gst_app_src_push_buffer(GST_APP_SRC(videoSource), picture) == GST_FLOW_OK;
    const bool soundIn = pushAudio(audioSource, audio, streamTime);
    ++encodedFrames;
    if (pictureIn && soundIn) return;
    error = "No se pudo enviar video a salida";
    ok = false;
}

void HallFeed::feed(const orvessa::Frame& hall, const std::vector<float>& audio, guint64 tickNs) {
    if (!beginPicture(hall.width, hall.height, tickNs)) return;
    GstBuffer* picture = gst_buffer_new_allocate(nullptr, hall.data.size(), nullptr);
    gst_buffer_fill(picture, 0, hall.data.data(), hall.data.size());
    pushPicture(picture, "RGBA", audio);
}

// The buffer holds a shallow copy of the image (its pixels are shared, not
// copied); the painter's next write to `hall` detaches its own.
void HallFeed::feed(const QImage& hall, const std::vector<float>& audio, guint64 tickNs) {
    if (!beginPicture(hall.width(), hall.height(), tickNs)) return;
    const bool words = hall.format() == QImage::Format_RGB32 || hall.format() == QImage::Format_ARGB32_Premultiplied;
    auto* kept = new QImage(
        words || hall.format() == QImage::Format_RGBA8888 ? hall : hall.convertToFormat(QImage::Format_RGBA8888));
    GstBuffer* picture = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uchar*>(kept->constBits()),
                                                     size_t(kept->sizeInBytes()), 0, size_t(kept->sizeInBytes()), kept,
                                                     [](gpointer image) { delete static_cast<QImage*>(image); });
    pushPicture(picture, words ? "BGRx" : "RGBA", audio);
}

// Every thread of this feed carries a name beginning "hall-": GStreamer
// names a streaming thread after its element and pad, the encoder's own
// threads inherit the name of the thread that started them, and the
// listener names its own thread and libsrt's workers for its port.
double HallFeed::cpuSeconds() {
    double seconds = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/self/task/" + task + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open || !line.mid(open + 1, close - open - 1).startsWith("hall-")) continue;
        // After the name: state, then fields 4 ... ; utime and stime are the 14th and 15th.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 12) seconds += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks);
    }
    return seconds;
}

void HallFeed::poll() {
    if (listener->takeJoined())
        gst_element_send_event(videoQueue, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    orvessa::MessageRef message = orvessa::popMessage(bus.get(), GST_MESSAGE_ERROR);
    if (!message || !ok) return;
    ok = false;
    error = "Fallo de salida";
}
