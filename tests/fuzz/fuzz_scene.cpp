// Layer and scene JSON through the compositor: the first byte chooses the
// composition's rules, the rest is a scene object as a project holds it.
// Every picture kind gets a picture (the camera a live frame, pictures a
// small decoded one), so the shortcuts of the compositor are all reached.
// Caches change nothing but the rounding of flattened layers.
#include "FuzzInput.h"
#include "scene/Compositor.h"

#include <QJsonDocument>

namespace {

std::shared_ptr<orvessa::Frame> pattern(int width, int height, uint8_t alpha) {
    auto frame = std::make_shared<orvessa::Frame>(width, height);
    for (size_t i = 0; i < frame->data.size(); i += 4) {
        frame->data[i] = uint8_t(i / 4 % 251);
        frame->data[i + 1] = uint8_t(i / 16 % 253);
        frame->data[i + 2] = 90;
        frame->data[i + 3] = alpha;
    }
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_input::prepareProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Compositor compositor;
    static const auto camera = pattern(64, 36, 255), translucent = pattern(64, 36, 128);
    static const auto logo = pattern(16, 9, 255), odd = pattern(7, 13, 200);
    const uint8_t rules = data[0];
    SceneDef scene = SceneDef::fromJson(QJsonDocument::fromJson(fuzz_input::bytes(data + 1, size - 1)).object());
    int n = 0;
    for (Layer& layer : scene.layers)
        if (layer.kind == Layer::Image) layer.image = (n++ % 2) ? odd : logo;
    Composition c;
    c.width = rules & 1 ? 36 : 64;
    c.height = rules & 1 ? 64 : 36;
    c.band = rules & 2;
    c.title = rules & 4 ? QString::fromUtf8("Pastor Juan 🙏") : QString();
    c.hall = rules & 8;
    c.preview = rules & 16;
    c.camera = rules & 32 ? translucent.get() : camera.get();
    c.captions.text = QString::fromUtf8("Uno dos tres");
    c.captions.lines = {"Uno", "dos", "tres"};
    c.captions.separator = rules & 64 ? "\n" : " ";
    // The first tick paints every layer; the second flattens those that did
    // not change (a level or three of rounding); the third reuses that.
    compositor.beginTick();
    const QImage first = compositor.compose(scene, c).convertToFormat(QImage::Format_RGB32);
    compositor.beginTick();
    const QImage second = compositor.compose(scene, c);
    compositor.beginTick();
    if (compositor.compose(scene, c) != second) FUZZ_FAIL();
    const QImage flat = second.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y), q = flat.pixel(x, y);
            if (std::max({qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))}) > 3)
                FUZZ_FAIL();
        }
    return 0;
}
