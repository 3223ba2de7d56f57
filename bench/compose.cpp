// Cost of one studio frame: Preview, the stream Program and the hall-screens
// Program of a typical service at 1920 x 1080, plus the Program's RGBA copy
// for the outputs. Run on one core:
//   taskset -c 0 ./bench_compose [frames] [--literal | --rgba-copy | --layers [--unchanged]]
// --literal paints the same pictures the plain way (new RGBA pictures,
// drawLayer for every layer, text laid out every frame) for comparison.
// --rgba-copy adds the Program's copy into an RGBA frame; the studio itself
// hands the painter-order picture to the outputs and makes no such copy.
// --layers measures how a frame (Preview and the stream Program of the same
// scene) grows with the layers: a camera under 0 to 31 layers of mixed kinds,
// with the layers unchanged or all changing every frame, and what one more
// layer of each kind adds above a camera; --unchanged leaves out the
// changing scenes. Cameras and videos hand over opaque BGRx pictures, as
// the studio's sources do.
#include "DemoScene.h"
#include "media/Media.h"
#include "scene/Compositor.h"
#include "scene/copyToFrame.h"
#include "tests/scene/PlainComposition.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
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

// A camera or video picture as the sources hand it over: opaque BGRx words
// in a buffer the frame borrows. touch() changes a pixel, as the next
// picture of a live source would.
struct LivePicture {
    std::shared_ptr<std::vector<uint8_t>> pixels;
    std::shared_ptr<orvessa::Frame> frame;

    LivePicture(int w, int h, int seed) : pixels(std::make_shared<std::vector<uint8_t>>(size_t(w) * h * 4)) {
        const auto rgba = gradient(w, h, seed);
        for (size_t i = 0; i < pixels->size(); i += 4) {
            (*pixels)[i] = rgba->data[i + 2];
            (*pixels)[i + 1] = rgba->data[i + 1];
            (*pixels)[i + 2] = rgba->data[i];
            (*pixels)[i + 3] = 255;
        }
        frame = std::make_shared<orvessa::Frame>(
            orvessa::Frame::borrow(w, h, orvessa::Frame::Format::Rgb32, pixels->data(), w * 4, pixels));
    }
    void touch(int i) { (*pixels)[size_t(i) * 4 % pixels->size()] ^= 1; }
};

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

// The --layers measurements.
namespace growth {

// Live sources deliver their pictures at the size the scene draws them (the
// studio asks each source for it): the full-frame camera at 1920 x 1080, the
// picture-in-picture camera and the videos at 672 x 378 (0.35 of the frame).
struct Sources {
    LivePicture camera{1920, 1080, 0};
    LivePicture pipCamera{672, 378, 0};
    std::shared_ptr<orvessa::Frame> logo = gradient(800, 600, 40);
    std::shared_ptr<orvessa::Frame> photo = gradient(640, 360, 90);
    std::vector<std::shared_ptr<Media>> videos;  // pipelines stopped; frames written here
    std::vector<LivePicture> videoPictures;      // what they show
};

QRectF placeOf(int i) {
    return QRectF(0.02 + 0.07 * (i % 9), 0.03 + 0.11 * ((i / 3) % 7), 0.3, 0.18);
}

Layer layerOf(Layer::Kind kind, int i, Sources& sources) {
    Layer layer;
    layer.kind = kind;
    layer.rect = placeOf(i);
    switch (kind) {
    case Layer::Image:
        layer.image = i % 2 ? sources.logo : sources.photo;
        break;
    case Layer::Text:
        layer.text = QString("Anuncio %1: reunión de jóvenes el sábado").arg(i);
        layer.size = 40;
        break;
    case Layer::Verse:
        layer.text = "Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito";
        layer.reference = "Juan 3:16";
        layer.size = 36;
        layer.rect.setHeight(0.25);
        break;
    case Layer::Subtitle:
        layer.size = 36;
        layer.rect.setHeight(0.25);
        break;
    case Layer::Color:
        layer.fill = QColor(20 + 10 * (i % 8), 60, 120, 160);
        break;
    case Layer::Video: {
        layer.rect = QRectF(0.6 - 0.05 * (i % 4), 0.6 - 0.05 * (i % 4), 0.35, 0.35);
        auto video = std::make_shared<Media>(1920, 1080, nullptr, "", true, false);
        gst_element_set_state(video->pipeline.get(), GST_STATE_NULL);
        sources.videoPictures.emplace_back(672, 378, 7 * i);
        video->frame = *sources.videoPictures.back().frame;
        sources.videos.push_back(video);
        layer.media = video;
        break;
    }
    default:
        break;
    }
    return layer;
}

// `count` layers: a full-frame camera under layers of mixed kinds, or
// (`onTop`) a colour background and layers of mixed kinds under the camera
// as a picture-in-picture.
SceneDef mixed(int count, Sources& sources, bool onTop = false) {
    static const Layer::Kind kinds[] = {Layer::Image, Layer::Text, Layer::Color, Layer::Verse, Layer::Subtitle};
    SceneDef scene;
    Layer camera;
    if (onTop) camera.rect = QRectF(0.6, 0.6, 0.35, 0.35);
    if (!onTop) scene.layers.push_back(camera);
    for (int i = 1; i < count; ++i) {
        scene.layers.push_back(layerOf(kinds[(i - 1) % 5], i, sources));
        if (onTop && i == 1) scene.layers.back() = layerOf(Layer::Color, i, sources);
        if (onTop && i == 1) scene.layers.back().rect = QRectF(0, 0, 1, 1);
    }
    if (onTop) scene.layers.push_back(camera);
    return scene;
}

SceneDef ofKind(Layer::Kind kind, int count, Sources& sources) {
    SceneDef scene;
    scene.layers.push_back(Layer());
    for (int i = 1; i <= count; ++i) scene.layers.push_back(layerOf(kind, i, sources));
    return scene;
}

// Every layer shows something else than on the frame before.
void change(SceneDef& scene, Captions& captions, int frame) {
    for (Layer& layer : scene.layers) {
        if (layer.kind == Layer::Text || layer.kind == Layer::Verse)
            layer.text = layer.text.section(QChar(0x2009), 0, 0) + QChar(0x2009) + QString::number(frame);
        if (layer.kind == Layer::Color) layer.fill.setRed((layer.fill.red() + 1) % 256);
        if (layer.kind == Layer::Image) layer.rect.moveLeft(layer.rect.left() + (frame % 2 ? 0.001 : -0.001));
    }
    captions.lines.last() = bench::captionPhrases().last() + " " + QString::number(frame);
    captions.text = captions.lines.join(" ");
}

// Median ms of one frame: Preview and the stream Program of `scene`.
double frameCost(SceneDef scene, Sources& sources, bool changing, int frames) {
    Compositor compositor;
    Captions captions = threePhrases();
    const bool pip = std::any_of(scene.layers.begin(), scene.layers.end(), [](const Layer& l) {
        return l.kind == Layer::Camera && l.rect != QRectF(0, 0, 1, 1);
    });
    LivePicture& camera = pip ? sources.pipCamera : sources.camera;
    Composition program{1920, 1080, "Pastor Juan Pérez", true, false, false, camera.frame.get(), captions};
    QImage previewImage, programImage, shownPreview, shownProgram;
    std::vector<double> ms;
    for (int i = -5; i < frames; ++i) {
        camera.touch(i + 5);
        for (size_t v = 0; v < sources.videos.size(); ++v) {
            // A playing video: a new picture every tick.
            sources.videoPictures[v].touch(i + 5);
            ++sources.videos[v]->frames;
        }
        if (changing) change(scene, captions, i);
        program.captions = captions;
        Composition preview = program;
        preview.preview = true;
        const double t0 = nowMs();
        compositor.beginTick();
        compositor.compose(previewImage, scene, preview);
        compositor.compose(programImage, scene, program);
        const double t1 = nowMs();
        shownPreview = previewImage;
        shownProgram = programImage;
        if (i >= 0) ms.push_back(t1 - t0);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A column figure, "-" for one not measured.
std::string cell(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%14.2f", ms);
    return std::isnan(ms) ? std::string(13, ' ') + "-" : std::string(text);
}

// `unchanged`: only the scenes whose layers stay the same (the changing
// column shows "-"): quick enough to repeat for the static figures.
void run(int frames, bool unchangedOnly) {
    gst_init(nullptr, nullptr);
    Sources sources;
    const auto changing = [&](const SceneDef& scene) {
        return unchangedOnly ? std::nan("") : frameCost(scene, sources, true, frames);
    };
    std::printf("Preview + stream Program of one scene at 1920 x 1080, median of %d frames\n", frames);
    for (bool onTop : {false, true}) {
        std::printf("%s\n", onTop ? "camera as a picture-in-picture on top of the other layers"
                                  : "full-frame camera at the bottom");
        std::printf("%-8s %14s %14s\n", "layers", "unchanged ms", "changing ms");
        for (int count : {1, 4, 8, 16, 32}) {
            const SceneDef scene = mixed(count, sources, onTop);
            std::printf("%-8d %s %s\n", count, cell(frameCost(scene, sources, false, frames)).c_str(),
                        cell(changing(scene)).c_str());
        }
    }
    const double alone = frameCost(mixed(1, sources), sources, false, frames);
    std::printf("one more layer above a camera (camera + 4 of a kind, less the camera alone, / 4)\n");
    std::printf("%-8s %14s %14s\n", "kind", "unchanged ms", "changing ms");
    const std::pair<const char*, Layer::Kind> kinds[] = {{"colour", Layer::Color},      {"picture", Layer::Image},
                                                         {"text", Layer::Text},         {"verse", Layer::Verse},
                                                         {"subtitle", Layer::Subtitle}, {"video", Layer::Video}};
    for (const auto& [name, kind] : kinds) {
        const SceneDef scene = ofKind(kind, 4, sources);
        std::printf("%-8s %s %s\n", name, cell((frameCost(scene, sources, false, frames) - alone) / 4).c_str(),
                    cell((changing(scene) - alone) / 4).c_str());
        sources.videos.clear();
        sources.videoPictures.clear();
    }
}

}  // namespace growth

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int frames = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 300;
    const bool plain = argc > 2 && std::strcmp(argv[2], "--literal") == 0;
    const bool rgbaCopy = plain || (argc > 2 && std::strcmp(argv[2], "--rgba-copy") == 0);
    if (argc > 2 && std::strcmp(argv[2], "--layers") == 0) {
        growth::run(frames, argc > 3 && std::strcmp(argv[3], "--unchanged") == 0);
        return 0;
    }

    LivePicture cameraPicture(1920, 1080, 0);
    const orvessa::Frame* camera = cameraPicture.frame.get();
    const SceneDef scene = serviceScene(gradient(800, 600, 40));
    const SceneDef hall = defaultScene(1);
    Composition preview{1920, 1080, "Pastor Juan Pérez", true, false, true, camera, threePhrases()};
    Composition program = preview;
    program.preview = false;
    Composition hallScreens{1920, 1080, QString(), false, true, false, camera, threePhrases()};

    Compositor compositor;
    QImage previewImage, programImage, hallImage;
    QImage shownPreview, shownProgram, shownHall;  // what the monitors still hold
    orvessa::Frame out;
    std::vector<double> total, each[3];
    const double cpuStart = cpuMs(), wallStart = nowMs();
    for (int i = 0; i < frames; ++i) {
        cameraPicture.touch(i % 1000);  // the source's next picture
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
        if (rgbaCopy) copyToFrame(programImage, out);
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
