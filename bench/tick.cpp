// Cost of the main tick on the GUI thread, in the real window: a run with
// no frame due (polling only) and a run that composes, shows and mixes one
// frame of a typical service scene at 1920 x 1080 (test-bar camera, a
// picture in a corner, a text layer, the band, three caption phrases).
// Two more runs give the share of single sources: the same scene without
// the camera input, and with a playing 1280 x 720 video as a picture in
// picture (a third of the frame, bottom right) on Preview and the Program.
// The window ticks in real time (every 5 ms, a frame every 33 ms) so that
// each frame meets the pictures delivered since the last one, and every tick
// is timed on the clock (what it costs in real time) and on the GUI thread's
// own CPU clock (without the media threads or other programs that share the
// core). A source's share is counted over all ticks of a frame: a picture is
// taken in whichever tick finds it.
// Run on one core:  taskset -c 0 ./bench_tick [frames]
#include "DemoScene.h"
#include "WindowBench.h"
#include "media/Media.h"
#include "tests/media/MediaFixtures.h"
#include "window/StudioWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const double p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    std::printf("  %-30s median %7.3f ms   p95 %7.3f ms   (%zu runs)\n", what, median(samples), p95, samples.size());
}

enum class Variant { Service, NoCamera, VideoInPicture };

// A 1280 x 720 VP8 file of a moving ball, long enough to keep playing
// through a run.
bool makeVideo(const QString& path, int frames) {
    const QString line = QString("videotestsrc num-buffers=%1 pattern=ball ! "
                                 "video/x-raw,width=1280,height=720,framerate=30/1 ! "
                                 "vp8enc deadline=1 cpu-used=16 ! webmmux ! filesink location=\"%2\"")
                             .arg(frames)
                             .arg(path);
    return media_fixtures::runToEnd(line, 120);
}

void buildServiceScene(StudioWindow& w, Variant variant, const QString& video) {
    SceneDef& s = *w.scene();
    auto logo = std::make_shared<orvessa::Frame>(400, 400);
    std::fill(logo->data.begin(), logo->data.end(), uint8_t(200));
    for (Layer& layer : bench::serviceLayers(logo)) s.layers.push_back(std::move(layer));
    if (variant == Variant::VideoInPicture) {
        Layer pip;
        pip.kind = Layer::Video;
        pip.uri = video;
        pip.sound = false;
        pip.rect = QRectF(0.65, 0.65, 0.3, 0.3);
        pip.media = w.openMedia(video);
        s.layers.insert(s.layers.begin() + 1, pip);
    }
    w.captionLines = bench::captionPhrases();
    w.captionText = w.captionLines.join("\n");
    w.titleEdit->setText("Juan 3:16");
    w.bandCheck->setChecked(true);
    w.fadeBox->setChecked(false);
    w.take();
    if (variant == Variant::NoCamera) w.camera.reset();
}

// Ticks until every source of the scene has delivered a few pictures.
void warmUp(StudioWindow& w) {
    auto ready = [&] {
        if (w.camera && w.camera->frames < 3) return false;
        for (const Layer& layer : w.scene()->layers)
            if (layer.media && layer.media->frames < 3) return false;
        return true;
    };
    for (int i = 0; i < 300 && !ready(); ++i) {
        QCoreApplication::processEvents();
        g_usleep(10000);
        w.tick();
    }
}

struct Figures {
    double wall = 0;
    double cpu = 0;
};

// Ticks every 5 ms in real time, as the window's timer does, so every
// frame meets the pictures its sources delivered since the last one.
Figures run(const char* title, Variant variant, const QString& video, int frames) {
    StudioWindow w;
    WindowBench::skipWizard(w.dialogs);
    w.timer.stop();
    buildServiceScene(w, variant, video);
    warmUp(w);
    std::vector<double> idle, composed, composedCpu, perFrame, perFrameCpu;
    double frameWall = 0, frameCpu = 0;
    while (int(composed.size()) < frames) {
        const qint64 due = w.nextFrame;
        const double c0 = threadMs();
        const auto t0 = Clock::now();
        w.tick();
        const double wall = ms(Clock::now() - t0), cpu = threadMs() - c0;
        frameWall += wall;
        frameCpu += cpu;
        if (w.nextFrame != due) {
            composed.push_back(wall);
            composedCpu.push_back(cpu);
            perFrame.push_back(frameWall);
            perFrameCpu.push_back(frameCpu);
            frameWall = frameCpu = 0;
        } else {
            idle.push_back(wall);
        }
        QCoreApplication::processEvents();
        g_usleep(5000);
    }
    for (const Layer& layer : w.scene()->layers)
        if (layer.media && layer.media->frames < frames / 2)
            std::printf("  (a video delivered only %d pictures)\n", layer.media->frames);
    std::printf("%s\n", title);
    report("tick, no frame due", idle);
    report("tick, one frame composed", composed);
    report("  its GUI thread CPU", composedCpu);
    report("all ticks of one frame", perFrame);
    report("  their GUI thread CPU", perFrameCpu);
    return {median(perFrame), median(perFrameCpu)};
}

}  // namespace

int main(int argc, char** argv) {
    const WindowBench bench(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    QTemporaryDir dir;
    const QString file = dir.filePath("pip.webm");
    // Played in real time while the runs tick faster: twice the frames is ample.
    if (!makeVideo(file, std::max(300, frames * 2))) return 1;
    const QString video = QUrl::fromLocalFile(file).toString();
    const Figures service = run("service scene (camera, picture, text, band):", Variant::Service, video, frames);
    const Figures bare = run("the same without the camera input:", Variant::NoCamera, video, frames);
    const Figures pip =
        run("the same with a 1280x720 video in a third of the frame:", Variant::VideoInPicture, video, frames);
    std::printf("per frame, all ticks: camera's share: %.3f ms (GUI thread CPU %.3f ms)\n", service.wall - bare.wall,
                service.cpu - bare.cpu);
    std::printf("video picture in picture adds: %.3f ms (GUI thread CPU %.3f ms)\n", pip.wall - service.wall,
                pip.cpu - service.cpu);
    return 0;
}
