// The phones' caption server under a full hall: N event-stream clients on
// loopback (two thirds on the translation, one third on the original
// speech). The server runs in a child process of its own, so its memory is
// its own; the clients are one epoll loop here. Reports each client's
// completeness and order, the delivery latency from push to client (p50,
// p99, max) and the server's resident memory before the phones connect,
// with them all connected, and at the end.
//
// Standalone: a bare CaptionServer gets a phrase in both languages every
// `--every` ms, stamped with the push's monotonic µs.
//
// `--studio`: the server side is the real window, streaming 1080p30 to a
// loopback nginx RTMP server and recording a WebM, the phones' captions
// turned on by its own controls, captions made by its translation engine
// from the test tone with a local fake AI service answering ("frase N"
// heard, "caption frase N" translated). Push is the moment the window hands
// a caption to the server (the caption's own "at", wall ms); the translated
// captions are also timed from the tick that composed them on the screens.
// The studio reports its tick (worst, frames it missed), the frames each
// output lost (its own counters, then the server's copy of the stream and
// the recording probed) and its memory every minute.
//
//   bench_phone_load [--clients 1000] [--duration 150] [--every 2000]
//   bench_phone_load --studio [--clients 1000] [--duration 600]
//                    [--studio-cpus 2-4] [--client-cpus 5]
#include "ResidentMemory.h"
#include "WindowBench.h"
#include "ai/ServiceConfig.h"
#include "output/Output.h"
#include "phone/CaptionServer.h"
#include "tests/ai/FakeAiService.h"
#include "tests/output/OutputTestKit.h"
#include "tests/output/RtmpServer.h"
#include "tests/output/StreamProbe.h"
#include "window/FramePacing.h"
#include "window/StudioWindow.h"

#include <QElapsedTimer>
#include <QSpinBox>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    int clients = 1000;
    int seconds = 150;
    int everyMs = 2000;
    bool studio = false;
    std::string studioCpus, clientCpus;  // "2-4", "5,6"; empty: as started
};

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The wall clock in µs, the clock of a caption's "at" (ms).
int64_t wallUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + strlen(field));
    return -1;
}

void raiseOpenFiles() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Pins this process (and the threads it starts later) to a list like "2-4,6".
void pinTo(const std::string& cpus) {
    if (cpus.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const char* at = cpus.c_str(); *at;) {
        char* end = nullptr;
        const long first = std::strtol(at, &end, 10);
        const long last = *end == '-' ? std::strtol(end + 1, &end, 10) : first;
        for (long cpu = first; cpu <= last; ++cpu) CPU_SET(int(cpu), &set);
        at = *end == ',' ? end + 1 : end + std::strlen(end);
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0) perror("sched_setaffinity");
}

bool writeLine(int fd, const std::string& line) {
    const std::string out = line + '\n';
    return write(fd, out.data(), out.size()) == ssize_t(out.size());
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// The phrase numbers of one caption text ("caption frase 7"; two phrases
// translated together give two), as both sides of the studio mode read them.
std::vector<long> phraseNumbers(const std::string& text) {
    std::vector<long> out;
    for (size_t at = text.find("frase "); at != std::string::npos; at = text.find("frase ", at + 6))
        out.push_back(std::atol(text.c_str() + at + 6));
    return out;
}

int64_t percentile(std::vector<int64_t>& v, double p) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

// ---- the standalone server ------------------------------------------------

// Starts, says its port and memory, waits for "go", pushes at the pace, says
// how many it pushed and its memory, waits for "quit".
int serve(int toParent, int fromParent, const Options& o) {
    CaptionServer server;
    CaptionServer::Settings settings;
    settings.address = "127.0.0.1";
    settings.port = 0;
    settings.maxConnections = o.clients + 10;
    if (!server.start(settings)) {
        fprintf(stderr, "server: %s\n", server.error.toUtf8().constData());
        return 1;
    }
    writeLine(toParent, std::to_string(server.port()) + ' ' + std::to_string(statusKb("VmRSS:")));
    if (readLine(fromParent) != "go") return 1;
    const long rssConnected = statusKb("VmRSS:");
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const QString filler = QStringLiteral("y la palabra de esta mañana nos recuerda que la gracia alcanza a todos");
    int pushed = 0;
    const int64_t start = nowUs(), end = start + int64_t(o.seconds) * 1000000;
    for (int64_t next = start; next < end; next += int64_t(o.everyMs) * 1000) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(next)));
        const QString stamp = QStringLiteral(" t=%1 ").arg(nowUs());
        server.push({"original", "Español", QString::number(pushed) + stamp + filler, 0});
        server.push({"en", "English",
                     QString::number(pushed) + QStringLiteral(" t=%1 ").arg(nowUs()) +
                         QStringLiteral("and this morning's word reminds us that grace reaches all"),
                     0});
        ++pushed;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double cpu =
        (after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
        (after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    // Give the last captions time to leave before memory and phones are read.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::string numbers;
    for (int i = 0; i < pushed; ++i) numbers += ' ' + std::to_string(i);
    writeLine(toParent, "original" + numbers);
    writeLine(toParent, "en" + numbers);
    writeLine(toParent, "rss " + std::to_string(rssConnected) + ' ' + std::to_string(statusKb("VmRSS:")) + ' ' +
                            std::to_string(statusKb("VmHWM:")) + ' ' + std::to_string(server.connectedPhones()) + ' ' +
                            std::to_string(cpu));
    writeLine(toParent, "phones");
    readLine(fromParent);
    writeLine(toParent, "end");
    readLine(fromParent);
    return 0;
}

// ---- the studio -------------------------------------------------------------

// The tick, timed: the worst tick (over the run and since the last look),
// the ticks longer than a frame, and the frames composed against the frames
// due over the same span (the difference is what the pacing dropped).
struct TickWatch {
    qint64 worstUs = 0, worstSinceUs = 0;
    long overFrame = 0, composed = 0;
    qint64 firstDue = 0, lastDue = 0;
    // Wall µs each translated caption's phrase number first reached the screens.
    std::map<long, int64_t> shown;

    void around(StudioWindow& w) {
        std::vector<long> waiting;
        for (const auto& caption : w.released)
            for (long n : phraseNumbers(caption.text.toStdString())) waiting.push_back(n);
        const qint64 due = w.nextFrame;
        QElapsedTimer t;
        t.start();
        w.tick();
        const qint64 us = t.nsecsElapsed() / 1000;
        worstUs = std::max(worstUs, us);
        worstSinceUs = std::max(worstSinceUs, us);
        overFrame += us > FramePacing::period;
        if (w.nextFrame == due) return;
        if (firstDue == 0) firstDue = due;
        lastDue = w.nextFrame;
        ++composed;
        if (w.released.empty())
            for (long n : waiting) shown.emplace(n, wallUs());
    }
    long missed() const { return firstDue ? long((lastDue - firstDue) / FramePacing::period) - composed : 0; }
};

// What the window handed to the phones, in order, by language: wrapped
// around the window's own callbacks, after them (they push).
struct Handed {
    std::vector<long> heard, translated;

    void watch(StudioWindow& w) {
        auto heardBefore = w.translation.heard;
        w.translation.heard = [this, heardBefore](QString text) {
            heardBefore(text);
            if (text.startsWith(QStringLiteral("frase ")))
                for (long n : phraseNumbers(text.toStdString())) heard.push_back(n);
        };
        auto captionBefore = w.translation.caption;
        w.translation.caption = [this, captionBefore](QString text) {
            captionBefore(text);
            for (long n : phraseNumbers(text.toStdString())) translated.push_back(n);
        };
    }
};

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Turns the phones' captions on by the window's controls, as the operator does.
bool servePhones(StudioWindow& w) {
    w.phoneAddressBox->setCurrentIndex(w.phoneAddressBox->findData("127.0.0.1"));
    w.phonePortBox->setValue(freePort());
    emit w.phonePortBox->editingFinished();
    w.phoneBox->setChecked(true);
    return w.phoneServer != nullptr;
}

void runFor(qint64 ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

std::string numberList(const char* name, const std::vector<long>& numbers) {
    std::string line = name;
    for (long n : numbers) line += ' ' + std::to_string(n);
    return line;
}

std::string shownList(const TickWatch& ticks) {
    std::string line = "shown";
    for (const auto& [n, us] : ticks.shown) line += ' ' + std::to_string(n) + ':' + std::to_string(us);
    return line;
}

// The pictures the RTMP server kept of the stream `key`: how many, how
// many are missing between its first and its last (by their time stamps),
// and the seconds of the last one.
struct Kept {
    long long pictures = -1, inside = 0;
    double lastPts = 0;
};

Kept streamKept(const output_test::RtmpServer& server, const QString& key) {
    std::vector<double> pts, before;
    for (int attempt = 0; attempt < 50; ++attempt) {  // the server may still be writing
        before.swap(pts);
        pts.clear();
        for (const QString& file : server.recordings(key))
            for (const auto& packet : output_test::probePackets(file))
                if (packet.video) pts.push_back(packet.pts);
        if (!pts.empty() && pts.size() == before.size()) break;
        g_usleep(200000);
    }
    Kept kept;
    kept.pictures = (long long)pts.size();
    std::sort(pts.begin(), pts.end());
    for (size_t i = 1; i < pts.size(); ++i) kept.inside += std::llround((pts[i] - pts[i - 1]) * 30.0) - 1;
    if (!pts.empty()) kept.lastPts = pts.back();
    return kept;
}

// Scenes as a service has them: the camera (test bars) with the title and
// the captions on the stream's and the hall's Program.
void buildScene(StudioWindow& w) {
    w.scene()->layers.front().name = "Cámara";
    w.addSubtitleLayer();
    w.titleEdit->setText("Culto dominical");
    w.take();
}

// The studio's side of the pipes: the same lines as serve(), plus one line
// of its own every minute on stdout and the outputs' figures at the end.
int serveStudio(int argc, char** argv, int toParent, int fromParent, const Options& o) {
    WindowBench::privateFolders();
    const WindowBench bench(argc, argv);
    QTemporaryDir folder;
    const QString recordingPath = folder.filePath("culto.webm");
    FakeAiService ai;
    int phrases = 0;
    ai.handler = [&phrases](const FakeRequest& request) {
        if (request.path == "/v1/audio/transcriptions")
            return FakeReply::transcript(QString("frase %1").arg(++phrases)).delayed(300);
        if (request.path == "/v1/responses") return FakeReply::response({"caption " + request.newText()}).delayed(300);
        return FakeReply();
    };
    setAiServiceOrigin(ai.origin());
    output_test::RtmpServer rtmp(QStringLiteral(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in");
    if (!rtmp.started()) {
        fprintf(stderr, "nginx did not start: %s\n", qPrintable(rtmp.log()));
        return 1;
    }
    TickWatch ticks;
    Handed handed;
    long rssStart = 0, rssConnected = 0, rssEnd = 0, phonesConnected = 0, phonesAtEnd = 0;
    guint64 lostStream = 0, lostRecording = 0, fedStream = 0, fedRecording = 0;
    Kept keptStream;
    long long recorded = 0;
    QString decodeErrors;
    {
        StudioWindow w;
        WindowBench::skipWizard(w.dialogs);
        w.audioBox->setCurrentIndex(1);  // the test tone
        w.connectSources();
        buildScene(w);
        QObject::disconnect(&w.timer, &QTimer::timeout, nullptr, nullptr);
        QObject::connect(&w.timer, &QTimer::timeout, &w, [&] { ticks.around(w); });
        handed.watch(w);
        Destination& d = w.destinations[3];
        d.server->setText(rtmp.url("rec"));  // the server keeps what it receives
        d.key->setText("culto");
        w.destination(3);
        w.recording = Destination::startRecording(recordingPath, 1920, 1080, Output::PixelOrder::Bgrx, &w.encoding);
        w.lockFormat();
        if (!servePhones(w)) {
            fprintf(stderr, "the phones' captions did not start\n");
            return 1;
        }
        runFor(5000);
        rssStart = residentKiB();
        writeLine(toParent, std::to_string(w.phoneServer->port()) + ' ' + std::to_string(rssStart));
        // The phones connect while the studio runs on; nothing here waits.
        while (!readable(fromParent)) runFor(20);
        if (readLine(fromParent) != "go") return 1;
        rssConnected = residentKiB();
        phonesConnected = w.phoneServer->connectedPhones();
        w.translation.liveDisabled = true;
        w.translation.start("sk-bench", "English", false, "es");
        printf("studio:  t s   RSS KiB  phones  worst tick ms  frames missed  lost stream  lost recording\n");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < o.seconds * 1000LL) {
            runFor(std::min<qint64>(60000, o.seconds * 1000LL - clock.elapsed()));
            printf("studio: %4lld  %8ld  %6d  %13.1f  %13ld  %11llu  %14llu\n", clock.elapsed() / 1000, residentKiB(),
                   w.phoneServer->connectedPhones(), ticks.worstSinceUs / 1000.0, ticks.missed(),
                   (unsigned long long)(d.output ? d.output->droppedFrames() : 0),
                   (unsigned long long)(w.recording ? w.recording->droppedFrames() : 0));
            fflush(stdout);
            ticks.worstSinceUs = 0;
            // The fake service keeps every request it answered (a phrase's
            // sound each): its record is not the studio's memory.
            ai.requests.clear();
        }
        w.translation.stop();
        runFor(3000);  // the last captions leave; nothing is pushed after this
        rssEnd = residentKiB();
        phonesAtEnd = w.phoneServer->connectedPhones();
        // What the phones got is read while they are all still connected.
        writeLine(toParent, numberList("original", handed.heard));
        writeLine(toParent, numberList("en", handed.translated));
        writeLine(toParent, shownList(ticks));
        writeLine(toParent, "rss " + std::to_string(rssConnected) + ' ' + std::to_string(rssEnd) + ' ' +
                                std::to_string(statusKb("VmHWM:")) + ' ' + std::to_string(phonesAtEnd) + " 0 " +
                                std::to_string(phonesConnected));
        writeLine(toParent, "phones");
        while (!readable(fromParent)) runFor(20);
        readLine(fromParent);
        // Each output's own figures just before it is stopped: nothing is fed after.
        lostRecording = w.recording ? w.recording->droppedFrames() : 0;
        fedRecording = w.recording ? w.recording->pushedFrames : 0;
        if (w.recording) w.recording->finish();
        QElapsedTimer ending;
        ending.start();
        while (w.recording && ending.elapsed() < 30000) runFor(50);
        lostStream = d.output ? d.output->droppedFrames() : 0;
        fedStream = d.output ? d.output->pushedFrames : 0;
        w.stopStreams();
        for (int i = 0; i < 200 && !w.retiring.empty(); ++i) runFor(50);
    }
    keptStream = streamKept(rtmp, "culto");
    recorded = output_test::videoPackets(recordingPath);
    decodeErrors = output_test::decodeErrors(recordingPath, 600000);

    printf("studio: tick: %ld frames composed, %ld missed, worst %.1f ms, %ld ticks over one frame\n", ticks.composed,
           ticks.missed(), ticks.worstUs / 1000.0, ticks.overFrame);
    // The stop of a live stream does not wait for the pictures still in its
    // encoder: those are not lost while streaming, and are told apart.
    const long long tail = (long long)fedStream - keptStream.pictures - keptStream.inside;
    printf("studio: stream: %llu pictures fed, %llu lost by its counter, %lld kept by the server: %lld missing "
           "between its first and last, %lld fed after its last (at %.3f s) cut by the stop\n",
           (unsigned long long)fedStream, (unsigned long long)lostStream, keptStream.pictures, keptStream.inside, tail,
           keptStream.lastPts);
    printf("studio: recording: %llu pictures fed, %llu lost by its counter, %lld in the file, decode errors: %s\n",
           (unsigned long long)fedRecording, (unsigned long long)lostRecording, recorded,
           decodeErrors.isEmpty() ? "none" : qPrintable(decodeErrors.left(300)));
    fflush(stdout);
    const long lost = ticks.missed() + long(lostStream + lostRecording) + long(keptStream.inside) +
                      (keptStream.pictures > 0 ? 0 : 1) +
                      long(std::max<long long>(0, (long long)fedRecording - recorded));
    writeLine(toParent, "lost " + std::to_string(lost) + (decodeErrors.isEmpty() ? " 0" : " 1"));
    writeLine(toParent, "end");
    readLine(fromParent);
    return 0;
}

// ---- the phones -------------------------------------------------------------

// One phone: HTTP head, then chunked body, then events; only what the
// numbers need is kept.
struct Client {
    int fd = -1;
    bool english = false;
    bool headDone = false;
    bool ok = false;            // status 200
    std::string raw;            // bytes not yet unchunked
    std::string text;           // event text not yet parsed
    std::vector<long> numbers;  // of the captions received, in order
    bool closed = false;
};

// What the phones measured, all together.
struct Received {
    bool studio = false;
    std::vector<int64_t> latencies;               // push -> client, µs
    std::map<long, std::vector<int64_t>> atWall;  // translated phrase -> wall µs each phone got it
};

void parseEvents(Client& c, Received& r) {
    for (size_t end = c.text.find("\n\n"); end != std::string::npos; end = c.text.find("\n\n")) {
        const std::string block = c.text.substr(0, end);
        c.text.erase(0, end + 2);
        const size_t data = block.find("data: ");
        if (block.find("event:") != std::string::npos || data == std::string::npos) continue;
        const size_t text = block.find("\"text\":\"", data);
        if (text == std::string::npos) continue;
        const size_t textEnd = block.find('"', text + 8);
        const std::string caption = block.substr(text + 8, textEnd - text - 8);
        if (!r.studio) {
            c.numbers.push_back(std::atol(caption.c_str()));
            const size_t t = caption.find(" t=");
            if (t != std::string::npos) r.latencies.push_back(nowUs() - std::atoll(caption.c_str() + t + 3));
            continue;
        }
        const int64_t got = wallUs();
        const size_t at = block.find("\"at\":", data);
        if (at != std::string::npos) r.latencies.push_back(got - std::atoll(block.c_str() + at + 5) * 1000);
        for (long n : phraseNumbers(caption)) {
            c.numbers.push_back(n);
            if (c.english) r.atWall[n].push_back(got);
        }
    }
}

void take(Client& c, const char* bytes, size_t n, Received& r) {
    c.raw.append(bytes, n);
    if (!c.headDone) {
        const size_t end = c.raw.find("\r\n\r\n");
        if (end == std::string::npos) return;
        c.ok = c.raw.compare(0, 12, "HTTP/1.1 200") == 0;
        c.headDone = true;
        c.raw.erase(0, end + 4);
    }
    while (true) {
        const size_t line = c.raw.find("\r\n");
        if (line == std::string::npos) break;
        const size_t size = std::strtoul(c.raw.c_str(), nullptr, 16);
        if (c.raw.size() < line + 2 + size + 2) break;
        c.text.append(c.raw, line + 2, size);
        c.raw.erase(0, line + 2 + size + 2);
    }
    parseEvents(c, r);
}

std::vector<long> numbersOf(const std::string& line) {
    std::vector<long> out;
    const char* at = strchr(line.c_str(), ' ');
    while (at && *at) {
        char* end = nullptr;
        const long n = std::strtol(at, &end, 10);
        if (end == at) break;
        out.push_back(n);
        at = end;
    }
    return out;
}

// The server's closing lines, up to "end".
struct Report {
    std::vector<long> original, en;
    std::map<long, int64_t> shown;
    long rssConnected = 0, rssEnd = 0, rssPeak = 0, phonesAtEnd = 0, phonesConnected = -1;
    double cpu = 0;
    long lost = 0, decodeFailed = 0;
};

// Reads the server's lines into `r` up to `last`.
void readReport(int fd, Report& r, const std::string& last) {
    for (std::string line = readLine(fd); !line.empty() && line != last; line = readLine(fd)) {
        const std::string word = line.substr(0, line.find(' '));
        if (word == "original") r.original = numbersOf(line);
        if (word == "en") r.en = numbersOf(line);
        if (word == "rss")
            sscanf(line.c_str(), "rss %ld %ld %ld %ld %lf %ld", &r.rssConnected, &r.rssEnd, &r.rssPeak, &r.phonesAtEnd,
                   &r.cpu, &r.phonesConnected);
        if (word == "lost") sscanf(line.c_str(), "lost %ld %ld", &r.lost, &r.decodeFailed);
        if (word != "shown") continue;
        for (const char* at = strchr(line.c_str(), ' '); at; at = strchr(at + 1, ' ')) {
            char* colon = nullptr;
            const long n = std::strtol(at + 1, &colon, 10);
            if (*colon == ':') r.shown[n] = std::atoll(colon + 1);
        }
    }
}

// The phones' delivery measured from the screens: the tick that composed a
// translated caption -> each phone's receipt (negative: before the screens).
void printFromScreens(const Received& received, const Report& report) {
    std::vector<int64_t> fromScreens;
    for (const auto& [n, times] : received.atWall) {
        const auto shown = report.shown.find(n);
        if (shown == report.shown.end()) continue;
        for (int64_t t : times) fromScreens.push_back(t - shown->second);
    }
    if (fromScreens.empty()) return;
    const int64_t least = *std::min_element(fromScreens.begin(), fromScreens.end());
    const int64_t worst = *std::max_element(fromScreens.begin(), fromScreens.end());
    const size_t samples = fromScreens.size();
    const int64_t p50 = percentile(fromScreens, 0.50), p99 = percentile(fromScreens, 0.99);
    printf("translated captions, screens composed -> client over %zu (%zu of %zu phrases seen composed): p50 %.2f "
           "ms, p99 %.2f ms, max %.2f ms (least %.2f ms)\n",
           samples, report.shown.size(), report.en.size(), p50 / 1000.0, p99 / 1000.0, worst / 1000.0, least / 1000.0);
}

Options parse(int argc, char** argv) {
    Options o;
    bool duration = false;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (!strcmp(argv[i], "--studio")) o.studio = true;
        if (!value) continue;
        if (!strcmp(argv[i], "--clients")) o.clients = std::atoi(argv[i + 1]);
        if (!strcmp(argv[i], "--duration")) o.seconds = std::atoi(argv[i + 1]), duration = true;
        if (!strcmp(argv[i], "--every")) o.everyMs = std::max(10, std::atoi(argv[i + 1]));
        if (!strcmp(argv[i], "--studio-cpus")) o.studioCpus = argv[i + 1];
        if (!strcmp(argv[i], "--client-cpus")) o.clientCpus = argv[i + 1];
    }
    if (o.studio && !duration) o.seconds = 600;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const int clients = o.clients;
    raiseOpenFiles();
    signal(SIGPIPE, SIG_IGN);
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        pinTo(o.studioCpus);
        _exit(o.studio ? serveStudio(argc, argv, up[1], down[0], o) : serve(up[1], down[0], o));
    }
    pinTo(o.clientCpus);
    close(up[1]);
    close(down[0]);
    long port = 0, rssBefore = 0;
    sscanf(readLine(up[0]).c_str(), "%ld %ld", &port, &rssBefore);
    if (port <= 0) return 1;

    const int poller = epoll_create1(0);
    std::vector<Client> phones(static_cast<size_t>(clients));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < clients; ++i) {
        Client& c = phones[size_t(i)];
        c.english = i % 3 != 0;
        c.fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            fprintf(stderr, "connect %d: %s\n", i, strerror(errno));
            return 1;
        }
        const std::string ask =
            std::string("GET /events?lang=") + (c.english ? "en" : "original") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(c.fd, ask.data(), ask.size()) != ssize_t(ask.size())) return 1;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = uint32_t(i);
        epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &e);
    }
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u32 = uint32_t(clients);  // the server's report
    epoll_ctl(poller, EPOLL_CTL_ADD, up[0], &e);

    Received received;
    received.studio = o.studio;
    std::vector<epoll_event> ready(256);
    char buffer[65536];
    const auto pump = [&](int timeoutMs) {
        const int n = epoll_wait(poller, ready.data(), int(ready.size()), timeoutMs);
        bool report = false;
        for (int k = 0; k < n; ++k) {
            const uint32_t i = ready[size_t(k)].data.u32;
            if (i == uint32_t(clients)) {
                report = true;
                continue;
            }
            Client& c = phones[i];
            const ssize_t got = read(c.fd, buffer, sizeof buffer);
            if (got <= 0) {
                c.closed = true;
                epoll_ctl(poller, EPOLL_CTL_DEL, c.fd, nullptr);
                continue;
            }
            take(c, buffer, size_t(got), received);
        }
        return report;
    };
    // Every phone answered before the first caption.
    const int64_t deadline = nowUs() + 60'000'000;
    while (nowUs() < deadline && std::count_if(phones.begin(), phones.end(),
                                               [](const Client& c) { return c.headDone || c.closed; }) < clients)
        pump(100);
    const long answered = std::count_if(phones.begin(), phones.end(), [](const Client& c) { return c.ok; });
    if (o.studio)
        printf("phone_load: %d clients (%ld answered 200), %d s against the studio streaming and recording\n", clients,
               answered, o.seconds);
    else
        printf("phone_load: %d clients (%ld answered 200), %d s, a phrase in 2 languages every %d ms\n", clients,
               answered, o.seconds, o.everyMs);
    fflush(stdout);
    writeLine(down[1], "go");
    while (!pump(1000)) {
    }
    Report report;
    readReport(up[0], report, "phones");
    for (int k = 0; k < 20; ++k) pump(50);  // anything still in flight

    long complete = 0, closedEarly = 0, fewest = long(std::max(report.original.size(), report.en.size()));
    for (const Client& c : phones) {
        complete += c.numbers == (c.english ? report.en : report.original);
        closedEarly += c.closed;
        fewest = std::min<long>(fewest, long(c.numbers.size()));
    }
    writeLine(down[1], "ack");
    readReport(up[0], report, "end");  // the studio's outputs, once stopped
    const size_t samples = received.latencies.size();
    const int64_t p50 = percentile(received.latencies, 0.50), p99 = percentile(received.latencies, 0.99);
    const int64_t worst =
        received.latencies.empty() ? 0 : *std::max_element(received.latencies.begin(), received.latencies.end());
    printf("captions pushed: original %zu, en %zu; clients with every caption in order: %ld/%d (closed %ld, fewest "
           "received %ld)\n",
           report.original.size(), report.en.size(), complete, clients, closedEarly, fewest);
    printf("delivery push -> client over %zu captions: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", samples, p50 / 1000.0,
           p99 / 1000.0, worst / 1000.0);
    if (o.studio) printFromScreens(received, report);
    printf("server: RSS %ld KB before the phones, %ld KB with %ld connected, %ld KB at the end with %ld connected, "
           "peak %ld KB",
           rssBefore, report.rssConnected, report.phonesConnected < 0 ? long(answered) : report.phonesConnected,
           report.rssEnd, report.phonesAtEnd, report.rssPeak);
    if (!o.studio) printf("; CPU %.2f s over the run", report.cpu);
    printf("\n");
    writeLine(down[1], "quit");
    for (Client& c : phones) close(c.fd);
    int status = 0;
    waitpid(child, &status, 0);
    const bool met = complete == clients && report.lost == 0 && report.decodeFailed == 0 &&
                     (!o.studio || (p99 <= 250000 && !report.original.empty() && !report.en.empty()));
    return met ? 0 : 2;
}
