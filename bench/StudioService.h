#pragma once
// What the benchmarks of a service in the real window share: the process's
// CPU, the studio set up as an operator runs a service (two scenes to take,
// the test bars and the test tone, one stream to a loopback server and a
// WebM recording) and an event loop that counts the frames the tick composes.
#include "WindowBench.h"
#include "output/Destination.h"
#include "output/Output.h"
#include "tests/output/RtmpServer.h"
#include "tests/output/StreamProbe.h"
#include "window/StudioWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <sys/resource.h>

#include <algorithm>

// CPU seconds used so far by every thread of this process.
inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The announcements scene: a colour with a welcome whose box starts
// `textTop` (a fraction of the height) down.
inline SceneDef announcementsScene(double textTop) {
    SceneDef scene;
    scene.name = "Anuncios";
    Layer colour;
    colour.kind = Layer::Color;
    scene.layers.push_back(colour);
    Layer text;
    text.kind = Layer::Text;
    text.text = "Bienvenidos";
    text.rect = QRectF(0.08, textTop, 0.84, 0.2);
    scene.layers.push_back(text);
    return scene;
}

// Two scenes to alternate: the camera with a title, and a colour with text.
inline void buildServiceScenes(StudioWindow& w) {
    w.scene()->layers.front().name = "Cámara";
    w.scenes[0].push_back(announcementsScene(0.72));
    w.titleEdit->setText("Culto dominical");
}

// The wizard skipped, the sources connected, the last destination streaming to `server` (its
// application "rec" keeps what it receives) and the recording started at
// `recordingPath`; the destination that streams.
inline Destination& startService(StudioWindow& w, output_test::RtmpServer& server, const QString& recordingPath) {
    WindowBench::skipWizard(w.dialogs);
    buildServiceScenes(w);
    w.audioBox->setCurrentIndex(1);  // the test tone
    w.connectSources();
    Destination& d = w.destinations[3];
    d.server->setText(server.url("rec"));
    d.key->setText("culto");
    w.destination(3);
    w.recording = Destination::startRecording(recordingPath, 1920, 1080, Output::PixelOrder::Bgrx, &w.encoding);
    w.lockFormat();
    return d;
}

// Runs the event loop for `ms`; the frames the tick composed meanwhile,
// each also counted in `atLevel` at the outputs' backlog level it was
// composed at (OutputBacklog), when given.
inline int runCounting(StudioWindow& w, int ms, int* atLevel = nullptr) {
    QElapsedTimer t;
    t.start();
    int frames = 0;
    qint64 last = w.nextFrame;
    while (t.elapsed() < ms) {
        // Waits as the program's own event loop does: a loop that polls
        // without waiting would count its own spinning as the studio's CPU.
        // The tick's 5 ms timer wakes it.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (w.nextFrame == last) continue;
        const int composed = int((w.nextFrame - last + 16666) / 33333);
        if (atLevel) atLevel[int(w.backlog.level())] += composed;
        frames += composed;
        last = w.nextFrame;
    }
    return frames;
}

// Ends the recording (awaiting its end of stream) and the streams (awaiting
// their teardown), the event loop running meanwhile.
inline void stopService(StudioWindow& w) {
    if (w.recording) w.recording->finish();
    while (w.recording) runCounting(w, 50);
    w.stopStreams();
    for (int i = 0; i < 200 && !w.retiring.empty(); ++i) runCounting(w, 50);
}

// The pictures in the one stream `server` kept under `key`, once the count
// stops growing (the server may still be writing); -1 without a stream.
inline int picturesReceived(const output_test::RtmpServer& server, const QString& key) {
    int received = -1;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const QStringList files = server.recordings(key);
        std::vector<output_test::Packet> packets;
        if (files.size() == 1) packets = output_test::probePackets(files.front());
        const int now = int(std::count_if(packets.begin(), packets.end(), [](const auto& p) { return p.video; }));
        if (now > 0 && now == received) break;
        received = now;
        g_usleep(200000);
    }
    return received;
}
