#include "scene/Compositor.h"

#include "media/Media.h"
#include "scene/Overlay.h"
#include "scene/drawLayer.h"

#include <QPainter>
#include <algorithm>

namespace {

constexpr size_t maxSpares = 6;

}  // namespace

Compositor::Compositor(bool flatten) : flatten(flatten), painted(maxSpares + 2) {}

void Compositor::beginTick() {
    sources.beginTick();
    texts.beginTick();
    runs.beginTick();
    ++tick;
    composed.clear();
    std::erase_if(watched, [this](const Watched& w) { return w.tick < tick - 1; });
}

QImage Compositor::compose(const SceneDef& scene, const Composition& composition) {
    QImage picture;
    compose(picture, scene, composition);
    return picture;
}

void Compositor::compose(QImage& target, const SceneDef& scene, const Composition& c) {
    const Plan p = plan(scene, c);
    if (flatten && p.settled == p.items.size()) {
        // Nothing live: the whole picture, band or caption box included.
        target = base(p, c, true)->image;
        return;
    }
    // Preview and a Program showing the same layers the same way within a
    // tick get the same picture.
    CacheKey key = runKey(p, 0, p.items.size(), 'f');
    key.add(p.covered);
    Overlay::addTo(key, c, p.hasSubtitle);
    for (const auto& [done, picture] : composed)
        if (flatten && done == key.data()) {
            target = picture;
            return;
        }
    paintFrame(target, p, c);
    if (flatten) composed.emplace_back(key.data(), target);
}

// ---------------------------------------------------------------------------
// The plan: which layers paint, from which one on, and which are live.

Compositor::Plan Compositor::plan(const SceneDef& scene, const Composition& c) {
    Plan p;
    p.size = QSize(c.width, c.height);
    // Painting starts at the last layer that hides everything below it; that
    // layer replaces the black background instead of blending over it.
    size_t first = 0;
    for (size_t i = scene.layers.size(); i-- > 0;)
        if (hidesBelow(scene.layers[i], p.size, c)) {
            first = i;
            p.covered = true;
            break;
        }
    p.hasSubtitle = std::any_of(scene.layers.begin(), scene.layers.end(),
                                [](const Layer& layer) { return layer.kind == Layer::Subtitle; });
    p.items = items(scene, c, first);
    p.settled =
        size_t(std::find_if(p.items.begin(), p.items.end(), [](const Item& i) { return i.live; }) - p.items.begin());
    return p;
}

// The layers of `scene` from `first` on that paint anything, subtitles with
// their caption written in.
std::vector<Compositor::Item> Compositor::items(const SceneDef& scene, const Composition& c, size_t first) {
    const QSize size(c.width, c.height);
    const QRectF whole(QPointF(0, 0), QSizeF(size));
    std::vector<Item> list;
    for (size_t i = first; i < scene.layers.size(); ++i) {
        const Layer& layer = scene.layers[i];
        if (!layer.visible || layer.opacity <= 0) continue;
        if (!c.preview && showsVerseInstruction(layer)) continue;
        const QRectF rect = layerRect(layer, size);
        // A layer off the frame paints nothing; its far-away coordinates
        // never reach the painter or an integer conversion.
        if (!rect.intersects(whole)) continue;
        if (layer.kind == Layer::Camera && !c.camera) continue;  // paints nothing
        list.push_back(Item{layer, rect, {}, true, false});
        if (layer.kind == Layer::Subtitle) fillCaptions(list.back().layer, c.captions, c.preview);
        describe(list.back(), c);
    }
    return list;
}

// The item's key, and whether it is live or may join a run.
void Compositor::describe(Item& item, const Composition& c) {
    const Layer& l = item.layer;
    CacheKey& k = item.key;
    k.add(int(l.kind)).add(l.opacity).add(item.rect);
    item.flattenable = true;
    switch (l.kind) {
    case Layer::Camera:
        // The camera's frame changes without the layer changing (within a
        // tick it does not: its address names it).
        k.add(c.camera);
        if (c.camera) return;
        break;
    case Layer::Video:
    case Layer::Screen:
        if (l.media && !l.media->frame.empty()) {
            // A playing source's frame changes without the layer changing;
            // a paused or ended one shows the same picture tick after tick.
            k.add(l.media.get()).add(l.media->frame.bits()).add(l.media->frames).add(l.cover);
            if (!stopped(*l.media)) return;
        }
        if (c.preview && l.media) k.add(l.name).add(l.media->status);  // Preview's words on the placeholder
        break;                                                         // a still frame, or the placeholder
    case Layer::Image:
        k.add(l.image && !l.image->data.empty() ? l.image.get() : nullptr).add(l.cover);
        break;
    case Layer::Color:
        k.add(l.fill);
        break;
    case Layer::Text:
    case Layer::Verse:
    case Layer::Subtitle:
        k.add(l.text).add(l.reference).add(l.font).add(l.size).add(l.bold).add(l.color).add(l.background);
        k.add(l.align).add(l.shadow);
        break;
    default:
        break;
    }
    item.live = !flatten || !runs.settled(k.data());
}

// A source that showed no new picture since the last tick, or that stopped
// for good. Asked once or more per composition; the answer holds for the
// whole tick (sources are polled between ticks).
bool Compositor::stopped(const Media& media) {
    if (!media.ok) return true;
    auto w = std::find_if(watched.begin(), watched.end(), [&](const Watched& w) { return w.media == &media; });
    if (w == watched.end()) {
        watched.push_back(Watched{&media, media.frames, -1, tick});
        return false;
    }
    if (w->tick != tick) {
        w->before = w->now;
        w->now = media.frames;
        w->tick = tick;
    }
    return w->now == w->before;
}

// A layer that hides everything below it: an opaque colour or an opaque
// decoded picture over the whole picture, or an opaque live frame blitted 1:1
// over the whole picture.
bool Compositor::hidesBelow(const Layer& layer, QSize size, const Composition& c) {
    if (!layer.visible || layer.opacity < 1.0) return false;
    const QRectF whole(QPointF(0, 0), QSizeF(size));
    const QRectF rect = layerRect(layer, size);
    if (layer.kind == Layer::Color) return layer.fill.alpha() == 255 && rect.contains(whole);
    if (layer.kind == Layer::Image) return layer.image && coversOpaquely(layer.image, rect, whole, layer.cover);
    if (layer.kind != Layer::Camera && layer.kind != Layer::Video && layer.kind != Layer::Screen) return false;
    const orvessa::Frame* frame = layer_paint::sourceFrame(layer, c.camera);
    if (!frame || frame->width != size.width() || frame->height != size.height()) return false;
    return layer_paint::pictureTarget(QSizeF(size), rect, layer.cover) == whole && sources.opaque(*frame);
}

// A decoded picture that its placement spreads over the whole picture with
// no transparent pixel: scaled or not, it leaves nothing below it visible.
bool Compositor::coversOpaquely(const std::shared_ptr<orvessa::Frame>& picture, const QRectF& rect, const QRectF& whole,
                                bool cover) {
    const QRectF target = layer_paint::pictureTarget(QSizeF(picture->width, picture->height), rect, cover);
    return target.contains(whole) && sources.opaque(picture);
}

QRectF Compositor::layerRect(const Layer& layer, QSize size) {
    return QRectF(layer.rect.x() * size.width(), layer.rect.y() * size.height(), layer.rect.width() * size.width(),
                  layer.rect.height() * size.height());
}

// ---------------------------------------------------------------------------
// Flattened runs: the cached pictures of layers that did not change.

CacheKey Compositor::runKey(const Plan& p, size_t begin, size_t end, char kind) {
    CacheKey key;
    key.add(kind).add(p.size);
    for (size_t i = begin; i < end; ++i) key.add(p.items[i].key);
    return key;
}

// The decoded pictures items [begin, end) name by address in their keys.
std::vector<std::shared_ptr<orvessa::Frame>> Compositor::pictures(const Plan& p, size_t begin, size_t end) {
    std::vector<std::shared_ptr<orvessa::Frame>> kept;
    for (size_t i = begin; i < end; ++i) {
        const Layer& layer = p.items[i].layer;
        if (layer.kind == Layer::Image && layer.image)
            kept.push_back(layer.image);
        else if (layer.media && !layer.media->frame.data.size())
            // A still video's borrowed buffer: its address names the picture.
            kept.push_back(std::make_shared<orvessa::Frame>(layer.media->frame));
    }
    return kept;
}

// The opaque picture of the settled items, with the band or caption box when
// `withOverlay`: painted exactly as the frame would be, once per key.
const RunCache::Run* Compositor::base(const Plan& p, const Composition& c, bool withOverlay) {
    CacheKey key = runKey(p, 0, p.settled, withOverlay ? 'o' : 'b');
    key.add(p.covered);
    if (withOverlay) Overlay::addTo(key, c, p.hasSubtitle);
    if (const RunCache::Run* found = runs.find(key.data())) return found;
    QImage image = runs.picture(QSize(c.width, c.height), format);
    if (!p.covered) image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintItems(painter, p, 0, p.settled, c);
        if (withOverlay) Overlay::paint(painter, texts, c, p.hasSubtitle);
    }
    return runs.store(key.data(), RunCache::Run{image, QPoint(0, 0), {}}, pictures(p, 0, p.settled));
}

// The flattened picture of items [begin, end), with the band above them
// when `band`, made on first use.
const RunCache::Run& Compositor::run(const Plan& p, size_t begin, size_t end, const Composition& c, bool band) {
    CacheKey key = runKey(p, begin, end, band ? 'R' : 'r');
    if (band) Overlay::addTo(key, c, false);
    const RunCache::Run* found = runs.find(key.data());
    if (!found) found = runs.store(key.data(), flattenRun(p, begin, end, c, band), pictures(p, begin, end));
    return *found;
}

// The items painted one by one onto a transparent premultiplied picture,
// cut to the pixels they touched. Blended over the frame it gives what they
// give painted over it one by one, up to the 8-bit rounding of the blends
// (a level or two where translucent steps overlap).
RunCache::Run Compositor::flattenRun(const Plan& p, size_t begin, size_t end, const Composition& c, bool band) {
    QImage& canvas = runs.canvas(p.size);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintItems(painter, p, begin, end, c);
        if (band) Overlay::paintBand(painter, texts, c);
    }
    RunCache::Run run;
    const QRect ink = layer_paint::inkBounds(canvas);
    if (ink.isEmpty()) return run;
    run.image = canvas.copy(ink);
    run.origin = ink.topLeft();
    run.spans = InkSpans(run.image);
    QPainter clear(&canvas);
    clear.setCompositionMode(QPainter::CompositionMode_Source);
    clear.fillRect(ink, Qt::transparent);
    return run;
}

// Whether the stream band showed the same during the last tick; never for
// the hall screens.
bool Compositor::bandSettled(const Composition& c) {
    if (!flatten || c.hall) return false;
    CacheKey key;
    Overlay::addTo(key, c, false);
    return runs.settled(key.data());
}

// ---------------------------------------------------------------------------
// Painting one frame: the base, then live layers and runs over it.

void Compositor::paintFrame(QImage& target, const Plan& p, const Composition& c) {
    prepare(target, p.size);
    const QImage* below = p.settled > 0 ? &base(p, c, false)->image : nullptr;
    if (below)
        painted.restore(target, *below);
    else if (!p.covered)
        target.fill(Qt::black);
    QRect dirty;  // what is painted over the unchanged layers below
    QPainter painter;
    size_t i = p.settled;
    // The stream band goes out with a run of unchanged layers that reaches
    // the top once it is settled like a layer (a title being typed changes
    // it every tick). The hall caption box changes with every caption and
    // stays out.
    const bool bandJoins = bandSettled(c);
    bool banded = false;  // it went out with such a run
    if (p.settled == 0 && p.covered)
        i = paintCover(painter, target, p, c, bandJoins, banded);
    else
        begin(painter, target);
    while (i < p.items.size()) {
        const Item& item = p.items[i];
        if (item.live || !item.flattenable) {
            painter.setOpacity(item.layer.opacity);
            layers.paint(painter, item.layer, item.rect, c);
            dirty |= paintedArea(item, c);
            ++i;
            continue;
        }
        size_t j = i;
        while (j < p.items.size() && !p.items[j].live && p.items[j].flattenable) ++j;
        banded = bandJoins && j == p.items.size();
        dirty |= paintRun(painter, target, p, i, j, c, banded);
        i = j;
    }
    painter.setOpacity(1.0);
    if (!banded) {
        Overlay::paint(painter, texts, c, p.hasSubtitle);
        dirty |= Overlay::area(c, p.hasSubtitle);
    }
    painter.end();
    if (below) painted.remember(target, *below, dirty);
}

// The first item, which hides everything below it, and the unchanged run
// above it when the item is a live frame of the output's size: then the
// frame and the run's picture are blended in one pass over the target
// instead of a copy and a blend. Returns the next item to paint; `painter`
// is active on `target` afterwards.
size_t Compositor::paintCover(QPainter& painter, QImage& target, const Plan& p, const Composition& c, bool bandJoins,
                              bool& banded) {
    size_t next = 1;
    while (flatten && next < p.items.size() && !p.items[next].live && p.items[next].flattenable) ++next;
    const bool band = bandJoins && next == p.items.size();
    const QImage below = next > 1 || band ? wholeFrame(p.items[0], c) : QImage();
    if (!below.isNull()) {
        run(p, 1, next, c, band).blendOver(target, below);
        banded = band;
    } else {
        next = 1;
    }
    begin(painter, target);
    if (below.isNull()) paintItems(painter, p, 0, 1, c);
    return next;
}

// Items [begin, end) (and the band) over what the frame holds, as their
// flattened picture; returns the pixels it covers. `painter` is active on
// `target`, before and after.
QRect Compositor::paintRun(QPainter& painter, QImage& target, const Plan& p, size_t begin, size_t end,
                           const Composition& c, bool band) {
    const RunCache::Run& flat = run(p, begin, end, c, band);
    if (flat.image.isNull()) return QRect();  // the items paint nothing
    const bool native =
        target.format() == QImage::Format_RGB32 || target.format() == QImage::Format_ARGB32_Premultiplied;
    if (native && painter.transform().isIdentity() && !painter.hasClipping()) {
        painter.end();
        flat.blendInto(target);
        Compositor::begin(painter, target);
    } else {
        painter.setOpacity(1.0);
        painter.drawImage(flat.origin, flat.image);
    }
    return QRect(flat.origin, flat.image.size());
}

// Items [begin, end) one by one with their opacity; the first item of a
// covered plan replaces what is below it instead of blending over it.
void Compositor::paintItems(QPainter& painter, const Plan& p, size_t begin, size_t end, const Composition& c) {
    for (size_t i = begin; i < end; ++i) {
        const Item& item = p.items[i];
        if (i == 0 && p.covered) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            layers.paint(painter, item.layer, item.rect, c);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            continue;
        }
        painter.setOpacity(item.layer.opacity);
        layers.paint(painter, item.layer, item.rect, c);
    }
    painter.setOpacity(1.0);
}

// A live source frame shown 1:1 over the whole output, as an opaque picture
// in the painter's format; null otherwise.
QImage Compositor::wholeFrame(const Item& item, const Composition& c) {
    if (item.layer.kind == Layer::Image || item.layer.opacity < 1.0) return QImage();
    const orvessa::Frame* frame = layer_paint::sourceFrame(item.layer, c.camera);
    const QSize size(c.width, c.height);
    if (!frame || frame->width != size.width() || frame->height != size.height()) return QImage();
    const QRectF whole(QPointF(0, 0), QSizeF(size));
    if (layer_paint::pictureTarget(QSizeF(size), item.rect, item.layer.cover) != whole) return QImage();
    QImage image = sources.live(*frame);
    const bool native = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
    return native && sources.opaque(*frame) ? image : QImage();
}

// The pixels painting `item` may touch: its rectangle (and a pixel or two
// of smoothing around it), and for text the ink that reaches out of it.
QRect Compositor::paintedArea(const Item& item, const Composition& c) {
    const QRect frame(0, 0, c.width, c.height);
    QRect area = layer_paint::pixelsWithin(item.rect.adjusted(-2, -2, 2, 2), frame);
    if (isTextKind(item.layer.kind)) {
        const double reach = 1.5 * layer_paint::outlineOffset(item.layer.size, c.height);
        area |= layer_paint::inkArea(item.rect, layer_paint::textFont(item.layer, c.height), reach);
    }
    return area & frame;
}

void Compositor::begin(QPainter& painter, QImage& target) {
    painter.begin(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

// `target` reused when it has the size and format and nobody else holds it;
// otherwise a spare of that kind, or a new picture.
void Compositor::prepare(QImage& target, QSize size) {
    if (target.size() == size && target.format() == format && target.isDetached()) return;
    if (!target.isNull()) {
        spares.push_back(std::move(target));
        if (spares.size() > maxSpares) spares.erase(spares.begin());
    }
    auto spare = std::find_if(spares.begin(), spares.end(), [size](QImage& image) {
        return image.size() == size && image.format() == format && image.isDetached();
    });
    if (spare != spares.end()) {
        target = std::move(*spare);
        spares.erase(spare);
    } else {
        target = QImage(size, format);
    }
}
