// Live sources delivered at the size they are drawn at: every video, screen
// and camera source is asked for the largest size at which a current scene
// (either Program's scene list, and the two Programs on air) draws it, so
// that its own pipeline scales the pictures off the GUI thread and the
// compositor blits them. Hidden layers count too: showing one must not
// start from a small picture.
#include "window/StudioWindow.h"

#include "media/Media.h"
#include "scene/drawLayer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Wanted {
    Media* media;
    Media::Size size;
};

// The size at which `layer` draws a picture of `media`'s studio size in an
// output of `output` pixels, at most the studio size.
Media::Size drawnAt(const Media& media, const Layer& layer, QSize output) {
    const Media::Size full = media.studioSize();
    const QSizeF rect(layer.rect.width() * output.width(), layer.rect.height() * output.height());
    const QSizeF drawn = layer_paint::drawnSize(QSizeF(full.width, full.height), rect, layer.cover);
    const auto side = [](double v, int most) {
        return std::isfinite(v) ? int(std::clamp(std::round(v), 1.0, double(most))) : most;
    };
    return {side(drawn.width(), full.width), side(drawn.height(), full.height)};
}

void grow(std::vector<Wanted>& wanted, Media* media, Media::Size size) {
    auto it = std::find_if(wanted.begin(), wanted.end(), [media](const Wanted& w) { return w.media == media; });
    if (it == wanted.end()) {
        wanted.push_back({media, size});
        return;
    }
    it->size.width = std::max(it->size.width, size.width);
    it->size.height = std::max(it->size.height, size.height);
}

}  // namespace

void StudioWindow::sizeSources() {
    std::vector<Wanted> wanted;
    const auto visit = [&](const SceneDef& scene, QSize output) {
        for (const Layer& layer : scene.layers) {
            if (layer.kind != Layer::Camera && layer.kind != Layer::Video && layer.kind != Layer::Screen) continue;
            Media* media = layer.kind == Layer::Camera ? camera.get() : layer.media.get();
            if (media) grow(wanted, media, drawnAt(*media, layer, output));
        }
    };
    for (const SceneDef& s : scenes[0]) visit(s, format);
    for (const SceneDef& s : scenes[1]) visit(s, hallSize);
    visit(streamProgram, format);
    visit(hallProgram, hallSize);
    // A camera that no scene shows stays ready at the studio size.
    const auto shown = [&](const Media* media) {
        return std::any_of(wanted.begin(), wanted.end(), [media](const Wanted& w) { return w.media == media; });
    };
    if (camera && !shown(camera.get())) wanted.push_back({camera.get(), camera->studioSize()});
    for (const Wanted& w : wanted) w.media->requestSize(w.size);
}
