// The live output load at the studio size: a recording and 0 to 4 streams to
// a loopback nginx RTMP server at once, all sharing one conversion and one
// stream encoder as in the window, fed at 30 frames per second by a 5 ms
// timer as the main tick does, for a duration given on the command line.
//
//   taskset -c 0,1 bench_output_load [seconds=60] [--destinations N=1]
//       [--sweep] [--bgrx] [--vp8-threads N] [--vp8-speed N] [--mkv] [--glass]
//
// --mkv records Matroska from the destinations' H.264 encode (with no
// destination, the encode runs for the recording alone) instead of WebM.
// --sweep runs 0, 1, 2, 3 and 4 destinations one after another and prints
// what each added. Reports the frames fed against the frames in the file and
// in each stream the server received (it keeps them as files, so no player
// runs in this process), the CPU seconds spent per second of video and per
// frame that reached the file (the per-second figure hides the real demand
// when frames are dropped), late ticks, and the growth of resident memory
// after the first 10 s.
//
// --glass also measures the time from a picture entering the tick to its
// arrival at the loopback server: each picture carries its number in a row
// of black and white blocks, a player in this process reads the first
// stream back from the server, and the arrival of each H.264 picture (on
// the player's first pad, before decoding) is matched, through the number
// decoded from it, with the monotonic time it was fed. The player's decoding
// counts in this run's CPU figures.
#include "media/GstRef.h"
#include "output/Destination.h"
#include "output/ProgramAudio.h"
#include "output/SharedEncoding.h"
#include "tests/output/ElementSettings.h"
#include "tests/output/RtmpServer.h"
#include "tests/output/StreamProbe.h"
#include "window/FramePacing.h"

#include "GlassClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <QTimer>
#include <gst/app/gstappsink.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int width = 1920, height = 1080;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long residentKiB() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A Program-like picture that changes every frame: a gradient with a moving
// bar and a moving block of fine detail, so the encoders do real work.
class Picture {
public:
    // `numbered`: each picture carries its number (glass::drawNumber).
    explicit Picture(bool numbered = false) : base(width, height), numbered(numbered) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &base.data[(size_t(y) * width + x) * 4];
                p[0] = uint8_t(x * 255 / width);
                p[1] = uint8_t(y * 255 / height);
                p[2] = uint8_t(128 + 64 * std::sin(x / 60.0));
            }
    }
    const orvessa::Frame& frame(int n) {
        current = base;
        paint(current.data.data(), n);
        if (numbered) glass::drawNumber(current.data.data(), width, n);
        return current;
    }
    // The same bytes seen as the painter's native order (colours swapped,
    // which does not change the load): no conversion in the bench itself.
    // Like the studio's painter, each tick paints an image no output holds
    // any more (writing detaches one still held), and only what changed
    // since that image's last picture: the outputs, not the stand-in for
    // the compositor, are what this measures.
    QImage image(int n) {
        Painted& next = images[n % 2];
        if (next.image.isNull()) {
            next.image = QImage(width, height, QImage::Format_RGB32);
            std::memcpy(next.image.bits(), base.data.data(), base.data.size());
        } else {
            for (const QRect& r : next.changed) restore(next.image.bits(), r);
        }
        next.changed = paint(next.image.bits(), n);
        if (numbered) next.changed.push_back(glass::drawNumber(next.image.bits(), width, n));
        return next.image;
    }

private:
    // The bar and the block of frame `n` into `data`; their rectangles.
    static std::vector<QRect> paint(uint8_t* data, int n) {
        const int bar = (n * 24) % width, barWidth = std::min(120, width - bar);
        for (int y = 0; y < height; ++y) std::memset(&data[(size_t(y) * width + bar) * 4], 255, size_t(barWidth) * 4);
        const int bx = (n * 7) % (width - 400), by = (n * 5) % (height - 300);
        for (int y = by; y < by + 300; ++y)
            for (int x = bx; x < bx + 400; ++x) data[(size_t(y) * width + x) * 4] = uint8_t((x ^ y ^ n) * 37);
        return {QRect(bar, 0, barWidth, height), QRect(bx, by, 400, 300)};
    }
    void restore(uint8_t* data, const QRect& r) const {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const size_t at = (size_t(y) * width + r.left()) * 4;
            std::memcpy(&data[at], &base.data[at], size_t(r.width()) * 4);
        }
    }

    struct Painted {
        QImage image;
        std::vector<QRect> changed;
    };
    orvessa::Frame base;
    orvessa::Frame current;
    Painted images[2];
    bool numbered = false;
};

// Video buffers in a WebM file, counted without decoding.
int framesInFile(const QString& path) {
    const QByteArray description =
        "filesrc location=\"" + path.toUtf8() + "\" ! matroskademux name=d d.video_0 ! appsink name=v sync=false";
    orvessa::ErrorRef error;
    orvessa::ElementRef pipeline = orvessa::ElementRef::adopt(gst_parse_launch(description.constData(), error.out()));
    if (!pipeline || error) return -1;
    orvessa::ElementRef sink = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "v"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    int count = 0;
    while (true) {
        orvessa::SampleRef s =
            orvessa::SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), GST_SECOND));
        if (!s) break;
        ++count;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return count;
}

void setVp8(Output& recording, const char* property, int value) {
    output_test::setOnElements(recording, "vp8enc", property, QByteArray::number(value).constData());
}

struct Options {
    int seconds = 60;
    int destinations = 1;
    bool sweep = false;
    bool bgrx = false;
    int vp8Threads = 0;   // 0: as built
    int vp8Speed = -100;  // as built
    bool mkv = false;
    bool glass = false;
};

struct Result {
    int fed = 0, late = 0, inFile = 0;
    std::vector<int> received;
    double wall = 0, cpuPerSecond = 0, cpuAfter10 = 0, cpuPerFrameMs = 0;
    long rssAt10 = 0, rssEnd = 0, rssPeak = 0;
    bool finished = false;
    std::string failure;
    std::vector<qint64> glassUs;  // --glass: tick to server, one per picture read back
    size_t glassDecoded = 0;
    double warnedAt = -1;  // s into the run of the recording's loss warning; -1: none
    int firstLossAt = -1;  // picture fed when the recording first lacked one; -1: none
};

}  // namespace

// One run: the recording and `destinations` streams for `o.seconds`.
Result runOnce(QCoreApplication& app, output_test::RtmpServer& server, const Options& o, int destinations,
               int runIndex) {
    Result r;
    QTemporaryDir dir;
    const QString path = dir.filePath(o.mkv ? "load.mkv" : "load.webm");
    const Output::PixelOrder order = o.bgrx ? Output::PixelOrder::Bgrx : Output::PixelOrder::Rgba;
    SharedEncoding encoding;
    std::vector<std::unique_ptr<Output>> streams;
    QStringList keys;
    for (int i = 0; i < destinations; ++i) {
        keys << QString("bench%1-%2").arg(runIndex).arg(i);
        streams.push_back(
            Destination::startStream("Otro RTMP", server.url("rec"), keys.back(), width, height, order, &encoding));
    }
    auto recording = Destination::startRecording(path, width, height, order, &encoding,
                                                 o.mkv ? RecordingFormat::Mkv : RecordingFormat::Webm);
    if (o.vp8Threads > 0) setVp8(*recording, "threads", o.vp8Threads);
    if (o.vp8Speed > -100) setVp8(*recording, "cpu-used", o.vp8Speed);

    Picture picture(o.glass);
    std::unique_ptr<glass::Player> player;
    if (o.glass && !keys.isEmpty()) player = std::make_unique<glass::Player>(server.url("rec") + "/" + keys.front());
    std::vector<qint64> fedAtUs(size_t(o.seconds) * 30, 0);
    std::deque<float> input, voice;
    // Paced as the studio's tick is.
    const qint64 start = FramePacing::atOrBefore(g_get_monotonic_time());
    qint64 nextFrame = start, dropped = 0;
    int frame = 0;
    const int total = o.seconds * 30;
    double cpuStart = cpuSeconds(), cpuAt10 = 0;
    auto allOk = [&] {
        for (auto& s : streams)
            if (!s->ok) return false;
        return recording->ok;
    };
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = g_get_monotonic_time();
        const qint64 droppedBefore = dropped;
        qint64 t = 0;
        if (!FramePacing::due(now, nextFrame, t, &dropped)) return;
        if (dropped != droppedBefore) ++r.late;
        for (int i = 0; i < programAudioValues; ++i) input.push_back(0.2f * float(std::sin(i * 0.13)));
        const std::vector<float> sound = mixProgramAudio(input, voice, nullptr, {}, 100, 100);
        const guint64 tick = guint64(t - start) * 1000;
        if (frame < int(fedAtUs.size())) fedAtUs[size_t(frame)] = now;
        std::vector<Output*> all{recording.get()};
        for (auto& s : streams) all.push_back(s.get());
        if (o.bgrx) {
            const QImage image = picture.image(frame);
            for (Output* out : all) out->feed(image, sound, tick);
        } else {
            const orvessa::Frame& f = picture.frame(frame);
            for (Output* out : all) out->feed(f, sound, tick);
        }
        for (Output* out : all) out->poll();
        if (player) player->drain();
        // The warning the window's status line would show, from the same watch.
        if (r.firstLossAt < 0 && recording->droppedFrames() > 0) r.firstLossAt = r.fed;
        if (r.warnedAt < 0 && !Destination::watchRecordingLoss(*recording, now).isEmpty())
            r.warnedAt = double(now - start) / 1e6;
        ++r.fed;
        ++frame;
        r.rssPeak = std::max(r.rssPeak, residentKiB());
        if (r.fed == 300) {
            cpuAt10 = cpuSeconds();
            r.rssAt10 = residentKiB();
        }
        if (r.fed >= total || !allOk()) app.quit();
    });
    QElapsedTimer wall;
    wall.start();
    timer.start();
    app.exec();
    timer.stop();
    r.wall = wall.elapsed() / 1000.0;
    const double cpuEnd = cpuSeconds();
    r.rssEnd = residentKiB();
    for (auto& s : streams)
        if (!s->ok) r.failure += "stream '" + s->error + "' ";
    if (!recording->ok) r.failure += "recording '" + recording->error + "'";

    if (player) {
        // The last pictures may still be on their way to the player.
        for (int i = 0; i < 20; ++i, g_usleep(50000)) player->drain();
        r.glassUs = player->delays(fedAtUs);
        r.glassDecoded = player->decoded();
        player.reset();
    }
    recording->finish();
    recording->awaitEnd(10000000);
    r.finished = recording->finished;
    streams.clear();  // the server closes its files when the streams end
    r.inFile = framesInFile(path);
    const double video = r.fed / 30.0;
    r.cpuPerSecond = (cpuEnd - cpuStart) / video;
    r.cpuAfter10 = r.fed > 300 ? (cpuEnd - cpuAt10) / ((r.fed - 300) / 30.0) : 0.0;
    r.cpuPerFrameMs = r.inFile > 0 ? (cpuEnd - cpuStart) * 1000.0 / r.inFile : 0.0;
    for (const QString& key : keys) {
        int count = -1;
        // The server may still be writing its last packets.
        for (int attempt = 0; attempt < 50; ++attempt) {
            const QStringList files = server.recordings(key);
            const int now = files.size() == 1 ? int(output_test::videoPackets(files.front())) : -1;
            if (now >= 0 && now == count) break;
            count = now;
            g_usleep(200000);
        }
        r.received.push_back(count);
    }
    return r;
}

void report(const Options& o, int destinations, const Result& r) {
    std::printf("output_load %dx%d %s, %s recording + %d destination(s), vp8enc threads %s, %d s\n", width, height,
                o.bgrx ? "BGRx" : "RGBA", o.mkv ? "MKV" : "WebM", destinations,
                o.vp8Threads > 0 ? qPrintable(QString::number(o.vp8Threads)) : "as built", o.seconds);
    if (!r.failure.empty()) std::printf("output stopped: %s\n", r.failure.c_str());
    std::printf("frames fed           %d in %.1f s wall (%d pacing restarts)\n", r.fed, r.wall, r.late);
    std::printf("frames in recording  %d (dropped %d), finished %s\n", r.inFile, r.fed - r.inFile,
                r.finished ? "yes" : "no");
    for (size_t i = 0; i < r.received.size(); ++i)
        std::printf("frames received #%zu   %d (dropped %d)\n", i + 1, r.received[i], r.fed - r.received[i]);
    std::printf(
        "cpu                  %.3f s per s of video (%.3f after the first 10 s), %.2f ms per frame in the file\n",
        r.cpuPerSecond, r.cpuAfter10, r.cpuPerFrameMs);
    if (r.firstLossAt >= 0)
        std::printf("recording losses     first at picture %d (%.1f s); loss warning %s\n", r.firstLossAt,
                    r.firstLossAt / 30.0,
                    r.warnedAt < 0 ? "never" : qPrintable(QString("at %1 s").arg(r.warnedAt, 0, 'f', 1)));
    if (o.glass)
        std::printf("glass to glass       tick to server: median %.1f ms, 95th percentile %.1f ms, max %.1f ms "
                    "(%zu pictures read back, %zu decoded)\n",
                    glass::quantile(r.glassUs, 0.5) / 1000.0, glass::quantile(r.glassUs, 0.95) / 1000.0,
                    glass::quantile(r.glassUs, 1.0) / 1000.0, r.glassUs.size(), r.glassDecoded);
    std::printf("memory               %ld KiB at 10 s, %ld KiB at end (growth %ld KiB), peak %ld KiB\n", r.rssAt10,
                r.rssEnd, r.rssEnd - r.rssAt10, r.rssPeak);
    std::fflush(stdout);
}

// Everything the run holds is gone when this returns, before gst_deinit.
int run(QCoreApplication& app) {
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--bgrx")
            o.bgrx = true;
        else if (args[i] == "--mkv")
            o.mkv = true;
        else if (args[i] == "--glass")
            o.glass = true;
        else if (args[i] == "--sweep")
            o.sweep = true;
        else if (args[i] == "--vp8-threads" && i + 1 < args.size())
            o.vp8Threads = args[++i].toInt();
        else if (args[i] == "--vp8-speed" && i + 1 < args.size())
            o.vp8Speed = args[++i].toInt();
        else if (args[i] == "--destinations" && i + 1 < args.size())
            o.destinations = std::clamp(args[++i].toInt(), 0, 4);
        else
            o.seconds = std::max(1, args[i].toInt());
    }
    const QString conf = QStringLiteral(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in";
    output_test::RtmpServer server(conf);
    if (!server.started()) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(server.log()));
        return 1;
    }
    if (!o.sweep) {
        report(o, o.destinations, runOnce(app, server, o, o.destinations, 0));
        return 0;
    }
    std::vector<double> cpu;
    for (int n = 0; n <= 4; ++n) {
        const Result r = runOnce(app, server, o, n, n);
        report(o, n, r);
        cpu.push_back(r.cpuPerSecond);
    }
    std::printf("sweep: cpu s per s of video by destinations:");
    for (size_t n = 0; n < cpu.size(); ++n) std::printf(" %zu=%.3f", n, cpu[n]);
    std::printf("\nsweep: the fourth destination adds %.3f; four cost %.2f x one\n", cpu[4] - cpu[3],
                cpu[1] > 0 ? cpu[4] / cpu[1] : 0.0);
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const int rc = run(app);
    gst_deinit();
    return rc;
}
