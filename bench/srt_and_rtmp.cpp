// One encode for an RTMP and an SRT destination at once, at the studio size:
// a loopback nginx RTMP server keeps what it receives as a file, and an SRT
// receiver in a process of its own (srtsrc listening) writes what arrives to
// another. Fed live at 30 frames per second by a 5 ms timer as the main tick
// does; every 2 s the picture flashes white and the sound clicks on the same
// tick, so each received file tells how far its sound is from its picture.
//
//   taskset -c 0,1 bench_srt_and_rtmp [frames=1800]
//
// Reports the frames fed, the H.264 encoders made (one is the shared
// encode), the frames each receiver got, and for each the largest distance
// between a flash and its click (decoded back).
#include "media/GstRef.h"
#include "output/Destination.h"
#include "output/SharedEncoding.h"
#include "tests/output/OutputTestKit.h"
#include "tests/output/RtmpServer.h"
#include "tests/output/SrtReceiver.h"
#include "tests/output/StreamProbe.h"
#include "window/FramePacing.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int width = 1920, height = 1080;
constexpr int markEvery = 60;  // frames between flashes (2 s)

bool marked(int frame) {
    return frame % markEvery == markEvery / 2;
}

// The times (ns) of the flashes and of the clicks of a received file.
struct Marks {
    std::vector<guint64> flashes;
    std::vector<guint64> clicks;
};

Marks findMarks(const QString& path) {
    Marks marks;
    const QByteArray description =
        "filesrc location=\"" + path.toUtf8() +
        "\" ! decodebin name=d d. ! video/x-raw ! queue ! videoconvert ! videoscale ! "
        "video/x-raw,format=GRAY8,width=16,height=9 ! appsink name=v sync=false "
        "d. ! audio/x-raw ! queue ! audioconvert ! audio/x-raw,format=F32LE,channels=1,rate=48000 ! "
        "appsink name=a sync=false";
    orvessa::ErrorRef error;
    orvessa::ElementRef pipeline = orvessa::ElementRef::adopt(gst_parse_launch(description.constData(), error.out()));
    if (!pipeline || error) return marks;
    orvessa::ElementRef video = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "v"));
    orvessa::ElementRef audio = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "a"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    bool bright = false, loud = false, videoDone = false, audioDone = false;
    while (!videoDone || !audioDone) {
        if (!videoDone) {
            orvessa::SampleRef s =
                orvessa::SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(video.get()), 10 * GST_MSECOND));
            if (s) {
                GstBuffer* b = gst_sample_get_buffer(s.get());
                orvessa::BufferMap map(b);
                const bool now = map.size() > 0 && map.data()[map.size() / 2] > 128;
                if (now && !bright) marks.flashes.push_back(GST_BUFFER_PTS(b));
                bright = now;
            } else {
                videoDone = gst_app_sink_is_eos(GST_APP_SINK(video.get()));
            }
        }
        if (!audioDone) {
            orvessa::SampleRef s =
                orvessa::SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(audio.get()), 10 * GST_MSECOND));
            if (s) {
                GstBuffer* b = gst_sample_get_buffer(s.get());
                orvessa::BufferMap map(b);
                const float* f = reinterpret_cast<const float*>(map.data());
                const size_t n = map.size() / sizeof(float);
                for (size_t i = 0; i < n; ++i) {
                    const bool now = std::abs(f[i]) > 0.2f;
                    if (now && !loud) marks.clicks.push_back(GST_BUFFER_PTS(b) + guint64(i) * 1000000000ull / 48000);
                    if (now) loud = true;
                }
                // Quiet again once a whole buffer stays low.
                if (std::all_of(f, f + n, [](float v) { return std::abs(v) < 0.05f; })) loud = false;
            } else {
                audioDone = gst_app_sink_is_eos(GST_APP_SINK(audio.get()));
            }
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return marks;
}

// The largest distance (ms) between each flash and the click nearest to it;
// -1 when there is none.
double worstOffsetMs(const Marks& marks, int* pairs) {
    double worst = -1;
    *pairs = 0;
    for (guint64 flash : marks.flashes) {
        double nearest = 1e9;
        for (guint64 click : marks.clicks) nearest = std::min(nearest, std::abs(double(click) - double(flash)) / 1e6);
        if (nearest > 500) continue;
        ++*pairs;
        worst = std::max(worst, nearest);
    }
    return worst;
}

void report(const char* name, const QString& path, int fed) {
    // Counted from the packets ffprobe lists: its packet count finds no
    // pictures in the SRT receiver's MPEG-TS.
    const std::vector<output_test::Packet> packets = output_test::probePackets(path);
    const int frames =
        int(std::count_if(packets.begin(), packets.end(), [](const output_test::Packet& p) { return p.video; }));
    if (qEnvironmentVariableIsSet("SRT_BENCH_KEEP")) QFile::copy(path, QString("/tmp/bench-%1").arg(name));
    int pairs = 0;
    const double worst = worstOffsetMs(findMarks(path), &pairs);
    std::printf("%-5s frames received %d/%d, sound to picture at %d marks: worst %.1f ms\n", name, frames, fed, pairs,
                worst);
}

int run(QCoreApplication& app) {
    const int total = app.arguments().size() > 1 ? std::max(60, app.arguments()[1].toInt()) : 1800;
    const QString conf = QString(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in";
    output_test::RtmpServer server(conf);
    QTemporaryDir dir;
    output_test::SrtReceiverProcess receiver(dir.path());
    if (!server.started() || !receiver.start()) {
        std::fprintf(stderr, "a receiver did not start: %s\n", qPrintable(server.log()));
        return 1;
    }
    g_usleep(300000);  // the receiver's listener is up before the caller calls
    SharedEncoding encoding;
    const int encoders = output_test::nextH264EncoderNumber();
    auto rtmp = Destination::startStream("Twitch", server.url("rec"), "bench-srt", width, height,
                                         Output::PixelOrder::Rgba, &encoding);
    auto srt =
        Destination::startStream("Otro RTMP", receiver.url(), "", width, height, Output::PixelOrder::Rgba, &encoding);
    const int made = output_test::nextH264EncoderNumber() - encoders - 1;
    const orvessa::Frame dark = output_test::solidFrame(width, height, 30, 30, 60);
    const orvessa::Frame flash = output_test::solidFrame(width, height, 255, 255, 255);
    const std::vector<float> quiet(programAudioValues, 0.0f), click = output_test::toneBlock(0.6f);
    int fed = 0, restarts = 0;
    // Paced as the studio's tick is.
    const qint64 start = FramePacing::atOrBefore(g_get_monotonic_time());
    qint64 next = start, dropped = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 droppedBefore = dropped;
        qint64 t = 0;
        if (!FramePacing::due(g_get_monotonic_time(), next, t, &dropped)) return;
        if (dropped != droppedBefore) ++restarts;
        for (Output* out : {rtmp.get(), srt.get()}) {
            out->feed(marked(fed) ? flash : dark, marked(fed) ? click : quiet, guint64(t - start) * 1000);
            out->poll();
        }
        ++fed;
        if (fed >= total || !rtmp->ok || !srt->ok) app.quit();
    });
    timer.start();
    app.exec();
    timer.stop();
    const SrtStats stats = srt->srtStats();
    std::printf("srt_and_rtmp %dx%d, %d frames fed (%d pacing restarts), H.264 encoders made: %d\n", width, height, fed,
                restarts, made);
    if (!rtmp->ok || !srt->ok) std::printf("stopped: rtmp '%s' srt '%s'\n", rtmp->error.c_str(), srt->error.c_str());
    std::printf("srt   rtt %.2f ms, lost %lld, resent %lld\n", stats.rttMs, (long long)stats.lost,
                (long long)stats.retransmitted);
    std::fflush(stdout);
    // Ended cleanly, so that the pictures still in the encoder go out too.
    for (Output* out : {rtmp.get(), srt.get()}) out->finish();
    for (Output* out : {rtmp.get(), srt.get()}) out->awaitEnd(10000000);
    std::printf("ended: rtmp %s, srt %s\n", rtmp->finished ? "finished" : rtmp->error.c_str(),
                srt->finished ? "finished" : srt->error.c_str());
    // SRT closes without lingering in live mode and the receiver drops what
    // it still holds for its latency: the connection stays up until the
    // last packets have been delivered.
    g_usleep(1000000);
    rtmp.reset();
    srt.reset();
    g_usleep(1000000);  // the receivers write their last packets
    receiver.kill();
    const QStringList flv = server.recordings("bench-srt");
    report("rtmp", flv.value(0), fed);
    report("srt", receiver.files.value(0), fed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const int rc = run(app);
    gst_deinit();
    return rc;
}
