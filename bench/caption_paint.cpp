// Cost of the frame that first shows a new caption: Preview, the stream
// Program and the hall-screens Program of a typical service at 1920 x 1080,
// each composed once with three caption lines none of the caches has seen.
// The frames after it (the same caption) are measured for comparison. Run on
// one core:
//   taskset -c 0 ./bench_caption_paint [captions, default 60]
#include "DemoScene.h"
#include "scene/Compositor.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The n-th caption: the phrases the service scene shows, each made new by
// its number, the way a live caption's three lines differ from the last ones.
Captions caption(int n) {
    Captions captions;
    for (const QString& phrase : bench::captionPhrases()) captions.lines << QString("%1 %2").arg(phrase).arg(n);
    captions.text = captions.lines.join(" ");
    captions.separator = "\n";
    return captions;
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-16s median %7.2f ms   worst %7.2f ms\n", what, ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int captions = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 60;

    auto camera = std::make_shared<orvessa::Frame>(1920, 1080);
    SceneDef scene;
    scene.layers.push_back(Layer());  // the camera
    for (Layer& layer : bench::serviceLayers(std::make_shared<orvessa::Frame>(800, 600)))
        scene.layers.push_back(std::move(layer));
    const SceneDef hall = defaultScene(1);

    Compositor compositor;
    QImage previewImage, programImage, hallImage;
    std::vector<double> first[4], next[4];
    for (int i = 0; i < captions; ++i) {
        Composition preview{1920, 1080, "Pastor Juan Pérez", true, false, true, camera.get(), caption(i)};
        Composition program = preview;
        program.preview = false;
        Composition hallScreens{1920, 1080, QString(), false, true, false, camera.get(), caption(i)};
        for (std::vector<double>* ms : {first, next}) {
            compositor.beginTick();
            const double t0 = nowMs();
            compositor.compose(previewImage, scene, preview);
            const double t1 = nowMs();
            compositor.compose(programImage, scene, program);
            const double t2 = nowMs();
            compositor.compose(hallImage, hall, hallScreens);
            const double t3 = nowMs();
            for (auto [k, v] : {std::pair{0, t1 - t0}, {1, t2 - t1}, {2, t3 - t2}, {3, t3 - t0}}) ms[k].push_back(v);
        }
    }
    std::printf("%d new 3-line captions at 1920 x 1080 (budget of one tick: 33 ms, target <= 20 ms)\n", captions);
    const char* names[4] = {"Preview", "stream Program", "hall Program", "all three"};
    std::printf("first frame of a new caption:\n");
    for (int k = 0; k < 4; ++k) report(names[k], first[k]);
    std::printf("the next frame (same caption):\n");
    for (int k = 0; k < 4; ++k) report(names[k], next[k]);
    return 0;
}
