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
#include "StudioService.h"
#include "WindowBench.h"
#include "media/Media.h"
#include "output/Output.h"
#include "tests/output/OutputTestKit.h"
#include "tests/output/RtmpServer.h"
#include "tests/output/StreamProbe.h"
#include "window/StudioWindow.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Frames composed at each level of the outputs' backlog (OutputBacklog).
int framesAtLevel[3] = {0, 0, 0};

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
        Destination& d = startService(w, server, recordingPath);

        const double cpu0 = processCpuSeconds();
        int composed = runCounting(w, 5000, framesAtLevel);
        const long rss0 = residentKiB();
        for (int elapsed = 5; elapsed < seconds; elapsed += 5) {
            w.current[0] = (elapsed / 5) % 2;
            w.take();  // with the fade
            composed += runCounting(w, 5000, framesAtLevel);
            std::printf("t=%3d s  resident %ld KiB\n", elapsed + 5, residentKiB());
        }
        const double cpu = processCpuSeconds() - cpu0;
        const long rss1 = residentKiB();
        const int fedStream = int(d.output ? d.output->videoTime / Output::frameDurationNs : 0);
        // What the late frames left out, as the status bar counts it (its last minute).
        const qint64 end = w.monotonicClock();
        const quint64 previewKept = w.previewKept.total(end), hallKept = w.hallKept.total(end);
        const quint64 missed = w.missedLastMinute(end);
        stopService(w);
        const int received = picturesReceived(server, "culto");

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
