// A service as an operator runs it, in the real window: the test bars and the
// test tone connected, one stream to a loopback nginx RTMP server and a
// recording, scenes taken with fades every few seconds, then both stopped.
// Reports the frames composed while sending against the frames in the file
// and in the stream the server received (it keeps it as a file, so no player
// runs in this process), the recording's sound against its picture, CPU
// seconds per second of video and per frame that reached the file (the
// per-second figure hides the real demand when frames are dropped) and
// resident memory growth.
//
//   taskset -c 0,1 bench_service [seconds=60]
#include "ResidentMemory.h"
#include "WindowBench.h"
#include "media/Media.h"
#include "output/Output.h"
#include "tests/output/OutputTestKit.h"
#include "tests/output/RtmpServer.h"
#include "tests/output/StreamProbe.h"
#include "window/StudioWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Two scenes to alternate: the camera with a title, and a colour with text.
void buildScenes(StudioWindow& w) {
    w.scene()->layers.front().name = "Cámara";
    SceneDef second;
    second.name = "Anuncios";
    Layer colour;
    colour.kind = Layer::Color;
    second.layers.push_back(colour);
    Layer text;
    text.kind = Layer::Text;
    text.text = "Bienvenidos";
    text.rect = QRectF(0.08, 0.72, 0.84, 0.2);
    second.layers.push_back(text);
    w.scenes[0].push_back(second);
    w.titleEdit->setText("Culto dominical");
}

// Frames composed at each level of the outputs' backlog (OutputBacklog).
int framesAtLevel[3] = {0, 0, 0};

// Runs the event loop for `ms`, counting the frames the tick composes.
int runCounting(StudioWindow& w, int ms) {
    QElapsedTimer t;
    t.start();
    int frames = 0;
    qint64 last = w.nextFrame;
    while (t.elapsed() < ms) {
        // Waits as the program's own event loop does: a loop that polls
        // without waiting would count its own spinning as the studio's CPU.
        // The tick's 5 ms timer wakes it.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (w.nextFrame != last) {
            framesAtLevel[int(w.backlog.level())] += int((w.nextFrame - last + 16666) / 33333);
            frames += int((w.nextFrame - last + 16666) / 33333);
            last = w.nextFrame;
        }
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    const WindowBench bench(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    QTemporaryDir folder;
    const QString recordingPath = folder.filePath("culto.webm");
    {
        output_test::RtmpServer server(QStringLiteral(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in");
        if (!server.started()) {
            std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(server.log()));
            return 1;
        }
        StudioWindow w;
        WindowBench::skipWizard(w.dialogs);
        buildScenes(w);
        w.audioBox->setCurrentIndex(1);  // the test tone
        w.connectSources();
        Destination& d = w.destinations[3];
        d.server->setText(server.url("rec"));  // the server keeps what it receives
        d.key->setText("culto");
        w.destination(3);
        w.recording = Destination::startRecording(recordingPath, 1920, 1080, Output::PixelOrder::Bgrx, &w.encoding);
        w.lockFormat();

        const double cpu0 = cpuSeconds();
        int composed = runCounting(w, 5000);
        const long rss0 = residentKiB();
        for (int elapsed = 5; elapsed < seconds; elapsed += 5) {
            w.current[0] = (elapsed / 5) % 2;
            w.take();  // with the fade
            composed += runCounting(w, 5000);
            std::printf("t=%3d s  resident %ld KiB\n", elapsed + 5, residentKiB());
        }
        const double cpu = cpuSeconds() - cpu0;
        const long rss1 = residentKiB();
        const int fedStream = int(d.output ? d.output->videoTime / Output::frameDurationNs : 0);
        // What the late frames left out, as the status bar counts it (its last minute).
        const qint64 end = w.monotonicClock();
        const quint64 previewKept = w.previewKept.total(end), hallKept = w.hallKept.total(end);
        const quint64 missed = w.missedLastMinute(end);
        w.recording->finish();
        while (w.recording) runCounting(w, 50);
        w.stopStreams();
        for (int i = 0; i < 200 && !w.retiring.empty(); ++i) runCounting(w, 50);  // the stream's teardown
        int received = -1;
        for (int attempt = 0; attempt < 50; ++attempt) {  // the server may still be writing
            const QStringList files = server.recordings("culto");
            std::vector<output_test::Packet> packets;
            if (files.size() == 1) packets = output_test::probePackets(files.front());
            const int now = int(std::count_if(packets.begin(), packets.end(), [](const auto& p) { return p.video; }));
            if (now > 0 && now == received) break;
            received = now;
            g_usleep(200000);
        }

        const output_test::Decoded file = output_test::decodeRecording(recordingPath);
        const double videoSeconds = file.frames.size() / 30.0;
        const double soundSeconds = file.sound.size() / 2.0 / 48000.0;
        std::printf("run                      %d s, 1920 x 1080, 30 fps, one stream + recording, a take every 5 s\n",
                    seconds);
        std::printf("frames composed          %d\n", composed);
        std::printf("frames fed to the stream %d\n", fedStream);
        std::printf("last minute: Preview kept %llu, hall kept %llu, frames missed %llu\n",
                    (unsigned long long)previewKept, (unsigned long long)hallKept, (unsigned long long)missed);
        std::printf("outputs' backlog         frames with nothing reduced %d, Preview reduced %d, "
                    "Preview and hall reduced %d\n",
                    framesAtLevel[0], framesAtLevel[1], framesAtLevel[2]);
        std::printf("frames in the recording  %zu (complete: %s)\n", file.frames.size(), file.complete ? "yes" : "no");
        std::printf("pictures received        %d\n", received);
        std::printf("recording sound          %.2f s for %.2f s of picture\n", soundSeconds, videoSeconds);
        std::printf("CPU per second of video  %.3f s\n", cpu / (seconds - 0.0));
        std::printf("CPU per recorded frame   %.2f ms\n",
                    file.frames.empty() ? 0.0 : cpu * 1000.0 / file.frames.size());
        std::printf("resident memory          %ld KiB after 5 s, %ld KiB at the end (%+ld KiB)\n", rss0, rss1,
                    rss1 - rss0);
    }
    return 0;
}
