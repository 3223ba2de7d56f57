// A long service in the real window, on the machine as it is, to find what
// grows or degrades with time: 1080p30 streamed to a loopback nginx RTMP
// server and recorded; a take with fade every 10 s; captions from a local
// fake AI service; a network camera (a loopback RTMP publisher) that dies
// and comes back every 5 minutes; a video source added and deleted every
// minute; the RTMP server restarted every 30 minutes; a verse looked up
// every 2 minutes. Every 30 s one line: resident memory, the heap in use, descriptors,
// threads, the worst tick since the line before and the frames each output
// lost. At the end: the recording decoded (errors, stated duration, frames
// against 30 per second), the stream's publishing sessions the server kept,
// and the log's lines by kind. Settings and the log go to a throw-away folder.
//
//   bench/soak.sh [seconds=10800] [folder to keep the recording in]
#include "ResidentMemory.h"
#include "StudioService.h"
#include "WindowBench.h"
#include "ai/ServiceConfig.h"
#include "media/Media.h"
#include "output/Output.h"
#include "tests/ai/FakeAiService.h"
#include "tests/media/MediaFixtures.h"
#include "tests/output/OutputTestKit.h"
#include "tests/output/RtmpServer.h"
#include "tests/output/StreamProbe.h"
#include "ui/Canvas.h"
#include "window/StudioWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// What malloc has handed out and not had back, in KiB: against the resident
// memory it tells a structure that grows from memory the allocator keeps.
long heapInUseKiB() {
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
}

int entriesIn(const char* folder) {
    return int(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// The scene taken every 10 s: the camera, the network camera in a corner
// and a verse; the other one: a colour, a text and the captions.
void buildScenes(StudioWindow& w, const QString& cameraUrl) {
    w.scene()->layers.front().name = "Cámara";
    w.addVideoLayer(cameraUrl);
    w.scene()->layers.back().rect = QRectF(0.66, 0.04, 0.3, 0.3);
    w.scenes[0].push_back(announcementsScene(0.2));
    w.current[0] = 1;
    w.refreshSceneList();
    w.addSubtitleLayer();
    w.current[0] = 0;
    w.refreshSceneList();
    w.titleEdit->setText("Culto dominical");
}

// The log's lines since `offset`, counted by what they are about: the text
// before the first colon, numbers taken out.
QMap<QString, int> logKinds(qint64 offset) {
    QFile log(StudioWindow::logPath());
    QMap<QString, int> kinds;
    if (!log.open(QIODevice::ReadOnly)) return kinds;
    log.seek(offset);
    static const QRegularExpression stamp("^\\S+ \\S+\\s+");  // the date and time at the start
    static const QRegularExpression digits("\\d+");
    for (const QByteArray& raw : log.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw).remove(stamp);
        if (line.isEmpty()) continue;
        const QString kind = line.section(':', 0, 0).replace(digits, "#").left(60);
        ++kinds[kind];
    }
    return kinds;
}

struct Sample {
    qint64 worstTickUs = 0;
};

}  // namespace

int main(int argc, char** argv) {
    WindowBench::privateFolders();
    const WindowBench bench(argc, argv);
    const int seconds = argc > 1 ? std::max(60, std::atoi(argv[1])) : 10800;
    QTemporaryDir folder;
    // The recording stays in a folder given after the seconds, to be looked
    // at after the run; otherwise it goes with the throw-away folder.
    const QString recordingPath = argc > 2 ? QDir(argv[2]).filePath("culto.webm") : folder.filePath("culto.webm");
    const QString videoPath = folder.filePath("anuncio.webm");
    if (!media_fixtures::makeWebm(videoPath, "smpte", "640x360", 900, 30.0)) {
        std::fprintf(stderr, "the video source could not be made\n");
        return 1;
    }
    // The fake service forgets what it was asked (a service of hours would
    // otherwise keep every phrase's sound here): the phrases count themselves.
    FakeAiService ai;
    int phrases = 0;
    ai.handler = [&ai, &phrases](const FakeRequest& request) {
        ai.requests.clear();
        if (request.path == "/v1/audio/transcriptions")
            return FakeReply::transcript(QString("frase %1").arg(++phrases)).delayed(300);
        if (request.path == "/v1/responses") return FakeReply::response({"caption " + request.newText()}).delayed(300);
        return FakeReply();
    };
    setAiServiceOrigin(ai.origin());

    output_test::RtmpServer server(QStringLiteral(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in");
    if (!server.started()) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(server.log()));
        return 1;
    }
    const QString cameraUrl = server.url("live") + "/camara";
    output_test::RtmpPublisher camera(cameraUrl);
    if (!camera.start()) {
        std::fprintf(stderr, "the network camera did not start\n");
        return 1;
    }
    qint64 fedToRecording = 0;
    const qint64 logStart = QFile(StudioWindow::logPath()).size();
    {
        StudioWindow w;
        WindowBench::skipWizard(w.dialogs);
        w.audioBox->setCurrentIndex(1);  // the test tone
        w.connectSources();
        buildScenes(w, cameraUrl);
        w.translation.liveDisabled = true;
        w.translation.start("sk-soak", "English", false, "es");
        Destination& d = w.destinations[3];
        d.server->setText(server.url("rec"));  // the server keeps what it receives
        d.key->setText("culto");
        w.destination(3);
        w.recording = Destination::startRecording(recordingPath, 1920, 1080, Output::PixelOrder::Bgrx, &w.encoding);
        w.lockFormat();

        // The tick, timed.
        Sample sample;
        QObject::disconnect(&w.timer, &QTimer::timeout, nullptr, nullptr);
        QObject::connect(&w.timer, &QTimer::timeout, &w, [&] {
            QElapsedTimer t;
            t.start();
            w.tick();
            sample.worstTickUs = std::max(sample.worstTickUs, t.nsecsElapsed() / 1000);
        });

        std::printf("  t s   RSS KiB  heap KiB  fds  threads  worst tick ms  lost stream  lost recording\n");
        QElapsedTimer clock;
        clock.start();
        int second = 0;
        bool cameraDown = false;
        const QStringList verses{"Juan 3:16", "Salmos 23", "1 Co 13:4-7", "Romanos 8:28"};
        // A real event loop, as the studio runs: only one deletes what the
        // window let go with deleteLater (the properties form's widgets,
        // rebuilt at every selection); bare processEvents calls never do.
        QEventLoop service;
        QTimer everySecond(&service);
        everySecond.setTimerType(Qt::PreciseTimer);
        everySecond.setInterval(50);
        QObject::connect(&everySecond, &QTimer::timeout, &service, [&] {
            if (clock.elapsed() < (second + 1) * 1000LL) return;
            ++second;
            if (second % 10 == 0) {
                w.current[0] = (second / 10) % 2;
                w.refreshSceneList();
                w.take();  // with the fade
            }
            if (second % 300 == 0) {  // the network camera dies, and comes back 30 s later
                camera.stop();
                cameraDown = true;
            } else if (cameraDown && second % 300 == 30) {
                camera.start();
                cameraDown = false;
            }
            if (second % 60 == 20) {  // a video source added to the other scene ...
                w.chooseScene(1);
                w.addVideoLayer(QUrl::fromLocalFile(videoPath).toString());
            } else if (second % 60 == 50) {  // ... and deleted 30 s later
                w.chooseScene(1);
                auto& layers = w.scene()->layers;
                for (int i = int(layers.size()) - 1; i >= 0; --i)
                    if (layers[size_t(i)].kind == Layer::Video) {
                        w.canvas->select(i);
                        w.deleteLayerButton->click();
                        break;
                    }
            }
            if (second % 1800 == 0) {  // the RTMP server restarted
                server.stop();
                server.start();
            }
            if (second % 120 == 60) {  // a verse looked up
                w.chooseScene(0);
                w.quickRefEdit->setText(verses[(second / 120) % verses.size()]);
                w.guarded([&] { w.quickReference(); });
            }
            if (second % 30 == 0) {
                std::printf("%5d  %8ld  %8ld  %4d  %7d  %13.1f  %11llu  %14llu\n", second, residentKiB(),
                            heapInUseKiB(), entriesIn("/proc/self/fd"), entriesIn("/proc/self/task"),
                            sample.worstTickUs / 1000.0, (unsigned long long)(d.output ? d.output->droppedFrames() : 0),
                            (unsigned long long)(w.recording ? w.recording->droppedFrames() : 0));
                std::fflush(stdout);
                sample = Sample();
            }
            if (second >= seconds) service.quit();
        });
        everySecond.start();
        service.exec();
        fedToRecording = w.recording ? qint64(w.recording->pushedFrames) : 0;
        if (w.recording) w.recording->finish();
        QElapsedTimer ending;
        ending.start();
        while (w.recording && ending.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        w.stopStreams();
        w.translation.stop();
        for (int i = 0; i < 200 && !w.retiring.empty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    const QString errors = output_test::decodeErrors(recordingPath, 3 * 3600 * 1000);
    const double stated = output_test::statedDuration(recordingPath);
    const long long pictures = output_test::videoPackets(recordingPath);
    const QStringList sessions = server.recordings("culto");
    std::printf("run                       %d s, 1920 x 1080, 30 fps, one stream + recording\n", seconds);
    std::printf("recording decode errors   %s\n", errors.isEmpty() ? "none" : qPrintable(errors.left(300)));
    std::printf("recording stated duration %.2f s\n", stated);
    std::printf("recording frames          %lld (%.1f%% of 30 per second over the stated duration), fed %lld\n",
                pictures, stated > 0 ? 100.0 * double(pictures) / (stated * 30.0) : 0.0, (long long)fedToRecording);
    std::printf("stream sessions kept      %lld\n", (long long)sessions.size());
    for (const QString& path : sessions) {
        const auto packets = output_test::probePackets(path);
        const auto video = std::count_if(packets.begin(), packets.end(), [](const auto& p) { return p.video; });
        std::printf("  %s: %lld pictures\n", qPrintable(QFileInfo(path).fileName()), (long long)video);
    }
    std::printf("log lines by kind\n");
    const QMap<QString, int> kinds = logKinds(logStart);
    for (auto it = kinds.begin(); it != kinds.end(); ++it) std::printf("  %6d  %s\n", it.value(), qPrintable(it.key()));
    return 0;
}
