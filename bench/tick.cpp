// Cost of the main tick on the GUI thread, in the real window: a run with
// no frame due (polling only) and a run that composes, shows and mixes one
// frame of a typical service scene at 1920 x 1080 (test-bar camera, a
// picture in a corner, a text layer, the band, three caption phrases).
// Run on one core:  taskset -c 0 ./bench_tick [frames]
#include "DemoScene.h"
#include "WindowBench.h"
#include "media/Media.h"
#include "window/StudioWindow.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    std::printf("%-28s median %7.3f ms   p95 %7.3f ms   (%zu runs)\n", what, median, p95, samples.size());
}

void buildServiceScene(StudioWindow& w) {
    SceneDef& s = *w.scene();
    auto logo = std::make_shared<orvessa::Frame>(400, 400);
    std::fill(logo->data.begin(), logo->data.end(), uint8_t(200));
    for (Layer& layer : bench::serviceLayers(logo)) s.layers.push_back(std::move(layer));
    w.captionLines = bench::captionPhrases();
    w.captionText = w.captionLines.join("\n");
    w.titleEdit->setText("Juan 3:16");
    w.bandCheck->setChecked(true);
    w.fadeBox->setChecked(false);
    w.take();
}

}  // namespace

int main(int argc, char** argv) {
    const WindowBench bench(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    {
        StudioWindow w;
        WindowBench::skipWizard(w.dialogs);
        w.timer.stop();
        qint64 now = g_get_monotonic_time();
        w.monotonicClock = [&] { return now; };
        w.nextFrame = now;
        buildServiceScene(w);
        // Let the test bars deliver their first pictures.
        for (int i = 0; i < 100 && w.camera->frames < 3; ++i) {
            QCoreApplication::processEvents();
            g_usleep(10000);
            w.camera->poll();
        }
        std::vector<double> idle, composed;
        for (int i = 0; i < frames; ++i) {
            now = w.nextFrame;  // a frame is due
            auto t0 = Clock::now();
            w.tick();
            composed.push_back(ms(Clock::now() - t0));
            for (int k = 0; k < 6; ++k) {  // the 5 ms calls before the next frame
                now += 5000;
                t0 = Clock::now();
                w.tick();
                idle.push_back(ms(Clock::now() - t0));
            }
            QCoreApplication::processEvents();
        }
        report("tick, no frame due", idle);
        report("tick, one frame composed", composed);
    }
    return 0;
}
