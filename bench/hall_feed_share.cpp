// The hall feed's share of a service in the real window at 1080p30: phase A
// streams to a loopback nginx RTMP server and records (WebM) with the hall
// feed off; phase B, as long, does the same with "Enviar Pantallas de sala a
// otras salas" on and one receiver connected (a gst-launch-1.0 process of
// its own, calling the feed's listener and writing what arrives to a file).
// The hall screens show the camera scene; a take with the fade every 5 s in
// both phases. Reports per phase the CPU seconds per second of the whole
// process, the frames composed and the frames each output lost; for B the
// hall feed's own threads (HallFeed::cpuSeconds) and the figure the window
// shows the operator; the ratio B / A; the threads whose CPU grew from A to
// B (what the hall feed really costs, wherever it runs); and the pictures
// the receiver got against those sent to it.
//
//   taskset -c 7-10 scripts/test-session.sh build/bench/bench_hall_feed_share [seconds per phase=60]
//       [--pattern NAME] [--scroll PIXELS]
//
// --pattern sets the camera's test picture (videotestsrc's pattern, e.g.
// ball) instead of the bars; --scroll moves it sideways by that many pixels
// a frame, so every encoder sees the whole picture move (a camera panning).
// Children (nginx, the receiver) share the cores the bench is given; their
// CPU is not in the figures (the receiver's is printed).
#include "StudioService.h"
#include "WindowBench.h"
#include "media/Media.h"
#include "output/HallFeed.h"
#include "tests/output/RtmpServer.h"
#include "tests/output/SrtReceiver.h"
#include "tests/output/StreamProbe.h"
#include "window/StudioWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// CPU ticks of each thread of this process now, by thread id, with its name.
struct ThreadTime {
    QByteArray name;
    long long ticks = 0;
};
using ThreadTimes = std::map<QByteArray, ThreadTime>;

// The name and utime + stime of one /proc/.../stat line.
ThreadTime parseStat(const QByteArray& line) {
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open) return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() <= 12) return {};
    return {line.mid(open + 1, close - open - 1), fields[11].toLongLong() + fields[12].toLongLong()};
}

ThreadTimes threadTimes() {
    ThreadTimes times;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/self/task/" + task + "/stat");
        if (stat.open(QIODevice::ReadOnly)) times[task.toUtf8()] = parseStat(stat.readAll());
    }
    return times;
}

// CPU seconds per thread name between two readings (a thread born between
// them counts whole; one that ended is missing).
std::map<QByteArray, double> byName(const ThreadTimes& before, const ThreadTimes& after) {
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::map<QByteArray, double> seconds;
    for (const auto& [id, now] : after) {
        const auto was = before.find(id);
        const long long start = was != before.end() && was->second.name == now.name ? was->second.ticks : 0;
        seconds[now.name] += double(now.ticks - start) / tick;
    }
    return seconds;
}

// CPU seconds of another process so far, from /proc.
double processSeconds(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    return double(parseStat(stat.readAll()).ticks) / double(sysconf(_SC_CLK_TCK));
}

// What one phase measured.
struct Phase {
    int seconds = 0;
    int composed = 0;
    double cpu = 0;          // the whole process
    double hallThreads = 0;  // HallFeed::cpuSeconds
    guint64 streamLost = 0, recordingLost = 0;
    std::vector<double> shownShares;  // the window's figure each second, in %
    std::map<QByteArray, double> threads;
};

guint64 dropped(const Output* output) {
    return output ? output->droppedFrames() : 0;
}

// The share the window shows in "… CPU de la señal: N %", or -1.
double shownShare(const StudioWindow& w) {
    static const QRegularExpression figure(QStringLiteral("(\\d+) %$"));
    const QRegularExpressionMatch m = figure.match(w.hallFeedFigure->text());
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// `seconds` of the service, a take every 5 s, reading the window's hall
// figure once a second.
Phase runPhase(StudioWindow& w, const Destination& d, int seconds) {
    Phase p;
    p.seconds = seconds;
    const guint64 stream0 = dropped(d.output.get()), recording0 = dropped(w.recording.get());
    const ThreadTimes threads0 = threadTimes();
    const double hall0 = HallFeed::cpuSeconds(), cpu0 = processCpuSeconds();
    for (int elapsed = 0; elapsed < seconds; ++elapsed) {
        if (elapsed % 5 == 0) {
            w.current[0] = (elapsed / 5) % 2;
            w.take();
        }
        p.composed += runCounting(w, 1000);
        if (w.hallFeed) p.shownShares.push_back(shownShare(w));
    }
    p.cpu = (processCpuSeconds() - cpu0) / seconds;
    p.hallThreads = (HallFeed::cpuSeconds() - hall0) / seconds;
    p.threads = byName(threads0, threadTimes());
    for (auto& [name, s] : p.threads) s /= seconds;
    p.streamLost = dropped(d.output.get()) - stream0;
    p.recordingLost = dropped(w.recording.get()) - recording0;
    return p;
}

// Runs the event loop until `done` or `ms` passed; whether it came.
bool runUntil(StudioWindow& w, const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms && !done(); waited += 50) runCounting(w, 50);
    return done();
}

// The hall feed on, with `receiver` connected and its pictures flowing.
bool connectReceiver(StudioWindow& w, output_test::SrtReceiverProcess& receiver) {
    w.hallFeedCheck->setChecked(true);
    if (!runUntil(
            w, [&] { return w.hallFeed != nullptr || !w.hallFeedCheck->isChecked(); }, 20000) ||
        !w.hallFeed)
        return false;
    if (!receiver.start()) return false;
    return runUntil(
        w, [&] { return w.hallFeed && w.hallFeed->receivers() == 1 && w.hallFeed->encodedFrames > 0; }, 20000);
}

// The pictures in the receiver's file.
int picturesIn(const QString& path) {
    const std::vector<output_test::Packet> packets = output_test::probePackets(path);
    return int(std::count_if(packets.begin(), packets.end(), [](const auto& p) { return p.video; }));
}

// The camera's test picture: videotestsrc's `pattern` (when given) and
// `horizontal-speed` (pixels a frame).
void setPicture(StudioWindow& w, const char* pattern, int scroll) {
    if (!w.camera || !w.camera->source) return;
    if (pattern) gst_util_set_object_arg(G_OBJECT(w.camera->source), "pattern", pattern);
    g_object_set(w.camera->source, "horizontal-speed", gint(scroll), nullptr);
}

void printPhase(const char* title, const Phase& p) {
    std::printf("%s\n", title);
    std::printf("  CPU, whole process       %.3f s per s\n", p.cpu);
    std::printf("  hall feed's threads      %.3f s per s (HallFeed::cpuSeconds)\n", p.hallThreads);
    std::printf("  frames composed          %d of %d due\n", p.composed, p.seconds * 30);
    std::printf("  frames lost              stream %llu, recording %llu\n", (unsigned long long)p.streamLost,
                (unsigned long long)p.recordingLost);
}

void printShown(const Phase& a, const Phase& b) {
    std::vector<double> shown;
    for (double s : b.shownShares)
        if (s >= 0) shown.push_back(s);
    if (shown.empty()) {
        std::printf("  window's figure          none shown\n");
        return;
    }
    double sum = 0;
    for (double s : shown) sum += s;
    const auto [low, high] = std::minmax_element(shown.begin(), shown.end());
    std::printf("  window's figure          mean %.1f %% of a core (%.0f ... %.0f %%, %zu readings) for %.1f %% "
                "added (B - A)\n",
                sum / shown.size(), *low, *high, shown.size(), (b.cpu - a.cpu) * 100);
}

// A thread of phase B that phase A had not and HallFeed::cpuSeconds leaves out.
bool uncountedInB(const QByteArray& name, const Phase& a) {
    return !name.startsWith("hall-") && !a.threads.count(name);
}

const char* kindOf(const QByteArray& name, const Phase& a) {
    if (name.startsWith("hall-")) return "  (hall feed's, counted)";
    return uncountedInB(name, a) ? "  (only in B, not counted)" : "";
}

// Threads whose CPU changed by at least 0.005 s per s from A to B, and the
// sum of those that only B has outside HallFeed::cpuSeconds.
void printThreadChanges(const Phase& a, const Phase& b) {
    std::map<QByteArray, std::pair<double, double>> rows;
    for (const auto& [name, s] : a.threads) rows[name].first = s;
    for (const auto& [name, s] : b.threads) rows[name].second = s;
    std::vector<std::pair<double, QByteArray>> changed;
    double rest = 0, uncounted = 0;
    for (const auto& [name, ab] : rows) {
        const double grew = ab.second - ab.first;
        if (uncountedInB(name, a)) uncounted += grew;
        if (std::abs(grew) >= 0.005)
            changed.emplace_back(grew, name);
        else
            rest += grew;
    }
    std::sort(changed.rbegin(), changed.rend());
    std::printf("threads by name, CPU s per s    A      B    B - A\n");
    for (const auto& [grew, name] : changed)
        std::printf("  %-28s %5.3f  %5.3f  %+6.3f%s\n", name.constData(), rows[name].first, rows[name].second, grew,
                    kindOf(name, a));
    std::printf("  %-28s               %+6.3f\n", "all others", rest);
    std::printf("threads only in B that HallFeed::cpuSeconds leaves out  %.3f s per s\n", uncounted);
}

}  // namespace

int main(int argc, char** argv) {
    const WindowBench bench(argc, argv);
    int seconds = 60;
    const char* pattern = nullptr;
    int scroll = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--pattern" && i + 1 < argc)
            pattern = argv[++i];
        else if (std::string(argv[i]) == "--scroll" && i + 1 < argc)
            scroll = std::atoi(argv[++i]);
        else
            seconds = std::max(5, std::atoi(argv[i]) / 5 * 5);
    }
    QTemporaryDir folder;
    output_test::RtmpServer server(QStringLiteral(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in");
    if (!server.started()) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(server.log()));
        return 1;
    }
    StudioWindow w;
    const Destination& d = startService(w, server, folder.filePath("culto.webm"));
    w.hallProgram = w.scenes[0][0];  // the hall screens show the camera
    const quint16 port = output_test::freeUdpPort();
    w.hallFeedPort->setValue(port);
    output_test::SrtReceiverProcess receiver(folder.path(), {}, port);

    runCounting(w, 1000);
    setPicture(w, pattern, scroll);
    runCounting(w, 4000);  // the outputs settle
    const Phase a = runPhase(w, d, seconds);
    if (!connectReceiver(w, receiver)) {
        std::fprintf(stderr, "the hall feed did not reach its receiver: %s\n", qPrintable(w.hallFeedAddress->text()));
        return 1;
    }
    runCounting(w, 3000);  // the receiver's first seconds
    const Phase b = runPhase(w, d, seconds);

    stopService(w);
    // The tick stops feeding the hall: what was sent arrives, then the receiver goes.
    w.timer.stop();
    g_usleep(2000000);
    const guint64 sent = w.hallFeed ? w.hallFeed->encodedFrames : 0;
    const double receiverCpu = processSeconds(receiver.pid());
    receiver.kill();
    w.timer.start();
    w.hallFeedCheck->setChecked(false);
    for (int i = 0; i < 200 && !w.retiring.empty(); ++i) runCounting(w, 50);

    std::printf("run                        %d s per phase, 1920 x 1080, 30 fps, one stream + WebM recording, "
                "hall screens on the camera (%s, scrolling %d pixels a frame), a take every 5 s\n",
                seconds, pattern ? pattern : "the test bars", scroll);
    printPhase("A: stream + recording", a);
    printPhase("B: stream + recording + hall feed with one receiver", b);
    printShown(a, b);
    std::printf("ratio B / A                %.3f (B - A = %.3f s per s)\n", b.cpu / a.cpu, b.cpu - a.cpu);
    printThreadChanges(a, b);
    std::printf("hall receiver              %d pictures received of %llu sent; its process %.2f CPU s\n",
                picturesIn(receiver.files.value(0)), (unsigned long long)sent, receiverCpu);
    return 0;
}
