// Cost of one studio frame: Preview, the stream Program and the hall-screens
// Program of a typical service at 1920 x 1080, plus the Program's RGBA copy
// for the outputs. Run on one core:
//   taskset -c 0 ./bench_compose [frames] [--literal | --rgba-copy]
// --literal paints the same pictures the plain way (new RGBA pictures,
// drawLayer for every layer, text laid out every frame) for comparison.
// --rgba-copy adds the Program's copy into an RGBA frame; the studio itself
// hands the painter-order picture to the outputs and makes no such copy.
#include "DemoScene.h"
#include "scene/Compositor.h"
#include "tests/scene/PlainComposition.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

std::shared_ptr<orvessa::Frame> gradient(int w, int h, int seed) {
    auto frame = std::make_shared<orvessa::Frame>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = frame->data.data() + (size_t(y) * w + x) * 4;
            p[0] = uint8_t(x + seed);
            p[1] = uint8_t(y);
            p[2] = uint8_t((x + y) / 4);
        }
    return frame;
}

SceneDef serviceScene(const std::shared_ptr<orvessa::Frame>& logo) {
    SceneDef scene;
    scene.name = "Culto";
    scene.layers.push_back(Layer());  // the camera
    for (Layer& layer : bench::serviceLayers(logo)) scene.layers.push_back(std::move(layer));
    return scene;
}

Captions threePhrases() {
    Captions captions;
    captions.lines = bench::captionPhrases();
    captions.text = captions.lines.join(" ");
    captions.separator = "\n";
    return captions;
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s median %6.2f ms   p95 %6.2f ms\n", what, ms[ms.size() / 2], ms[ms.size() * 95 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int frames = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 300;
    const bool plain = argc > 2 && std::strcmp(argv[2], "--literal") == 0;
    const bool rgbaCopy = plain || (argc > 2 && std::strcmp(argv[2], "--rgba-copy") == 0);

    auto camera = gradient(1920, 1080, 0);
    const SceneDef scene = serviceScene(gradient(800, 600, 40));
    const SceneDef hall = defaultScene(1);
    Composition preview{1920, 1080, "Pastor Juan Pérez", true, false, true, camera.get(), threePhrases()};
    Composition program = preview;
    program.preview = false;
    Composition hallScreens{1920, 1080, QString(), false, true, false, camera.get(), threePhrases()};

    Compositor compositor;
    QImage previewImage, programImage, hallImage;
    QImage shownPreview, shownProgram, shownHall;  // what the monitors still hold
    orvessa::Frame out;
    std::vector<double> total, each[3];
    const double cpuStart = cpuMs(), wallStart = nowMs();
    for (int i = 0; i < frames; ++i) {
        camera->data[size_t(i % 1000) * 4] ^= 1;  // the source rewrites its frame between ticks
        const double t0 = nowMs();
        if (plain) {
            previewImage = plainComposition(scene, preview);
        } else {
            compositor.beginTick();
            compositor.compose(previewImage, scene, preview);
        }
        const double t1 = nowMs();
        if (plain)
            programImage = plainComposition(scene, program);
        else
            compositor.compose(programImage, scene, program);
        if (rgbaCopy) Compositor::copyToFrame(programImage, out);
        const double t2 = nowMs();
        if (plain)
            hallImage = plainComposition(hall, hallScreens);
        else
            compositor.compose(hallImage, hall, hallScreens);
        const double t3 = nowMs();
        if (!std::getenv("NOHOLD")) shownPreview = previewImage;
        shownProgram = programImage;
        shownHall = hallImage;
        each[0].push_back(t1 - t0);
        each[1].push_back(t2 - t1);
        each[2].push_back(t3 - t2);
        total.push_back(t3 - t0);
    }
    const double cpu = cpuMs() - cpuStart, wall = nowMs() - wallStart;
    std::printf("%d frames at 1920 x 1080, %s\n", frames, plain ? "painted plainly" : "compositor");
    report("Preview", each[0]);
    report(rgbaCopy ? "stream Program + RGBA copy" : "stream Program", each[1]);
    report("hall Program", each[2]);
    report("all three", total);
    std::printf("process CPU %.0f ms over %.0f ms wall (%.2f cores)\n", cpu, wall, cpu / wall);
    return 0;
}
