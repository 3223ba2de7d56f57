// The live output load at the studio size: one stream to a loopback nginx
// RTMP server and a recording at once, fed at 30 frames per second by a 5 ms
// timer as the main tick does, for a duration given on the command line.
//
//   taskset -c 0,1 bench_output_load [seconds=60] [--bgrx] [--vp8-threads N]
//
// Reports the frames fed against the frames in the file and in the stream
// received back (dropped frames), the CPU seconds spent per second of video,
// late ticks, and the growth of resident memory after the first 10 s.
#include "media/GstRef.h"
#include "output/Destination.h"
#include "output/ProgramAudio.h"
#include "tests/output/RtmpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <gst/app/gstappsink.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int width = 1920, height = 1080;
constexpr qint64 framePeriodUs = 33333;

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
    Picture() : base(width, height) {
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
        const int bar = (n * 24) % width;
        for (int y = 0; y < height; ++y)
            std::memset(&current.data[(size_t(y) * width + bar) * 4], 255, size_t(std::min(120, width - bar)) * 4);
        const int bx = (n * 7) % (width - 400), by = (n * 5) % (height - 300);
        for (int y = by; y < by + 300; ++y)
            for (int x = bx; x < bx + 400; ++x) current.data[(size_t(y) * width + x) * 4] = uint8_t((x ^ y ^ n) * 37);
        return current;
    }
    // The same bytes seen as the painter's native order (colours swapped,
    // which does not change the load): no conversion in the bench itself.
    QImage image(int n) {
        const orvessa::Frame& f = frame(n);
        return QImage(f.data.data(), width, height, width * 4, QImage::Format_RGB32);
    }

private:
    orvessa::Frame base;
    orvessa::Frame current;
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

void setVp8Threads(Output& recording, int threads) {
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(recording.pipeline.get()));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* e = GST_ELEMENT(g_value_get_object(&item));
        if (std::strcmp(GST_OBJECT_NAME(gst_element_get_factory(e)), "vp8enc") == 0)
            g_object_set(e, "threads", threads, nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

}  // namespace

// Everything the run holds is gone when this returns, before gst_deinit.
int run(QCoreApplication& app) {
    int seconds = 60, vp8Threads = 0;
    bool bgrx = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--bgrx")
            bgrx = true;
        else if (args[i] == "--vp8-threads" && i + 1 < args.size())
            vp8Threads = args[++i].toInt();
        else
            seconds = std::max(1, args[i].toInt());
    }
    const QString conf = QFileInfo(QString(__FILE__)).absolutePath() + "/../tests/output/nginx-rtmp.conf.in";
    output_test::RtmpServer server(conf);
    if (!server.started()) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(server.log()));
        return 1;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("load.webm");
    const Output::PixelOrder order = bgrx ? Output::PixelOrder::Bgrx : Output::PixelOrder::Rgba;
    // The player waits on the server before the stream begins, so that it
    // sees the stream from its first frame.
    output_test::RtmpReader reader(server.url() + "/bench", false);
    g_usleep(300000);
    auto stream = Destination::startStream("Otro RTMP", server.url(), "bench", width, height, order);
    auto recording = Destination::startRecording(path, width, height, order);
    if (vp8Threads > 0) setVp8Threads(*recording, vp8Threads);

    Picture picture;
    std::deque<float> input, voice;
    const qint64 start = g_get_monotonic_time();
    qint64 nextFrame = start;
    int fed = 0, late = 0, frame = 0;
    const int total = seconds * 30;
    double cpuStart = cpuSeconds(), cpuAt10 = 0;
    long rssAt10 = 0, rssPeak = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        reader.drain();
        const qint64 now = g_get_monotonic_time();
        if (now < nextFrame) return;
        qint64 t = nextFrame;
        nextFrame = t + framePeriodUs;
        if (now - nextFrame > 250000) {
            t = now;
            nextFrame = now + framePeriodUs;
            ++late;
        }
        for (int i = 0; i < programAudioValues; ++i) input.push_back(0.2f * float(std::sin(i * 0.13)));
        const std::vector<float> sound = mixProgramAudio(input, voice, nullptr, {}, 100, 100);
        const guint64 tick = guint64(t - start) * 1000;
        if (bgrx) {
            const QImage image = picture.image(frame);
            stream->feed(image, sound, tick);
            recording->feed(image, sound, tick);
        } else {
            const orvessa::Frame& f = picture.frame(frame);
            stream->feed(f, sound, tick);
            recording->feed(f, sound, tick);
        }
        stream->poll();
        recording->poll();
        ++fed;
        ++frame;
        rssPeak = std::max(rssPeak, residentKiB());
        if (fed == 300) {
            cpuAt10 = cpuSeconds();
            rssAt10 = residentKiB();
        }
        if (fed >= total || !stream->ok || !recording->ok) app.quit();
    });
    QElapsedTimer wall;
    wall.start();
    timer.start();
    app.exec();
    const double elapsed = wall.elapsed() / 1000.0;
    const double cpuEnd = cpuSeconds();
    const long rssEnd = residentKiB();
    if (!stream->ok || !recording->ok)
        std::printf("output stopped: stream '%s' recording '%s'\n", stream->error.c_str(), recording->error.c_str());
    timer.stop();

    recording->finish();
    recording->awaitEnd(10000000);
    // Trailing stream data still on its way to the reader.
    for (int i = 0; i < 200 && reader.videoBuffers() < fed; ++i) {
        reader.drain();
        g_usleep(10000);
    }
    stream.reset();
    const int inFile = framesInFile(path);
    const double video = fed / 30.0;
    std::printf("output_load %dx%d %s, vp8enc threads %s, %d s\n", width, height, bgrx ? "BGRx" : "RGBA",
                vp8Threads > 0 ? qPrintable(QString::number(vp8Threads)) : "as built", seconds);
    std::printf("frames fed           %d in %.1f s wall (%d pacing restarts)\n", fed, elapsed, late);
    std::printf("frames in recording  %d (dropped %d), finished %s\n", inFile, fed - inFile,
                recording->finished ? "yes" : "no");
    std::printf("frames received      %d (dropped %d)\n", reader.videoBuffers(), fed - reader.videoBuffers());
    std::printf("cpu                  %.2f s per s of video (%.2f after the first 10 s)\n", (cpuEnd - cpuStart) / video,
                fed > 300 ? (cpuEnd - cpuAt10) / ((fed - 300) / 30.0) : 0.0);
    std::printf("memory               %ld KiB at 10 s, %ld KiB at end (growth %ld KiB), peak %ld KiB\n", rssAt10,
                rssEnd, rssEnd - rssAt10, rssPeak);
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const int rc = run(app);
    gst_deinit();
    return rc;
}
