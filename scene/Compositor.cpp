#include "scene/Compositor.h"

#include "base/cutText.h"
#include "i18n/Text.h"
#include "media/Media.h"
#include "scene/sourceOver.h"

#include <QPainter>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr size_t maxSpares = 6;
const QColor bandFill(12, 48, 88, 235);
const QColor hallShadow(0, 0, 0, 200);

// Run keys: the bytes of each value, strings with their length.
template <typename T> void put(QByteArray& key, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void put(QByteArray& key, const QString& s) {
    put(key, s.size());
    key.append(reinterpret_cast<const char*>(s.constData()), s.size() * qsizetype(sizeof(QChar)));
}
void put(QByteArray& key, const QColor& c) {
    put(key, c.rgba64());
}
void put(QByteArray& key, const QRectF& r) {
    for (double v : {r.x(), r.y(), r.width(), r.height()}) put(key, v);
}
void put(QByteArray& key, QSize size) {
    put(key, size.width());
    put(key, size.height());
}

QString number(double v) {
    return QString::number(v, 'g', 17);
}

// Everything that changes what a text layer paints, apart from the
// background box (filled directly) and the opacity (cached only at 1).
QString textKey(const Layer& layer, const QRectF& rect) {
    return QStringList{QString::number(int(layer.kind)),
                       layer.text,
                       layer.reference,
                       layer.font,
                       QString::number(layer.size),
                       QString::number(int(layer.bold)),
                       QString::number(layer.color.rgba(), 16),
                       QString::number(layer.align),
                       QString::number(int(layer.shadow)),
                       number(rect.x()),
                       number(rect.y()),
                       number(rect.width()),
                       number(rect.height())}
        .join(QChar(0x1f));
}

// The part of the output a text laid out in `box` with `font` may touch:
// the box, room for glyphs reaching out of it and `reach` more pixels for
// copies drawn off its place.
QRect inkArea(const QRectF& box, const QFont& font, double reach) {
    const double m = layer_paint::inkMargin(font) + std::ceil(reach) + 1;
    constexpr int far = 1 << 29;  // far beyond any output, and its width still an int
    return layer_paint::pixelsWithin(box.adjusted(-m, -m, m, m), QRect(-far, -far, 2 * far, 2 * far));
}

// Where the band's title and the hall caption are laid out, their size in
// points and how far copies of them are drawn off that place.
struct OverlayText {
    QRect box;
    int points;
    double reach;
};
OverlayText bandText(const Composition& c) {
    return {Compositor::bandRect(c.width, c.height).adjusted(24, 8, -24, -8), std::max(16, c.width / 45), 0};
}
OverlayText hallText(const Composition& c) {
    return {Compositor::hallCaptionRect(c.width, c.height), std::max(16, c.height / 16), 4};
}

QFont overlayFont(int pointSize) {
    QFont font("Sans Serif");
    font.setPointSize(pointSize);
    font.setWeight(QFont::Bold);
    return font;
}

}  // namespace

void Compositor::beginTick() {
    sources.beginTick();
    texts.beginTick();
    runs.beginTick();
    ++tick;
    composed.clear();
    std::erase_if(watched, [this](const Watched& w) { return w.tick < tick - 1; });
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

QRect Compositor::bandRect(int width, int height) {
    return QRect(width / 25, (height * 78) / 100, (width * 23) / 25, (height * 15) / 100);
}

QRect Compositor::hallCaptionRect(int width, int height) {
    return QRect(width / 20, height / 8, (width * 18) / 20, (height * 3) / 4);
}

void Compositor::fillCaptions(Layer& layer, const Captions& captions, bool preview) {
    layer.text = captions.show ? captions.text : QString();
    layer.reference.clear();
    if (captions.show && captions.lines.size() > 1 && captions.separator != " ") {
        layer.text = captions.lines.mid(0, captions.lines.size() - 1).join(captions.separator);
        layer.reference = (captions.separator == "\n\n" ? "\n" : "") + captions.lines.last();
    }
    if (preview && layer.text.isEmpty())
        layer.text = T("Aquí aparecerá la traducción en vivo: se escribe de izquierda a derecha y hacia abajo, sin "
                       "moverse; al llenarse salen las frases de arriba y la nueva queda resaltada.");
}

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

void Compositor::compose(QImage& target, const SceneDef& scene, const Composition& c) {
    const QSize size(c.width, c.height);
    // Painting starts at the last layer that hides everything below it; that
    // layer replaces the black background instead of blending over it.
    size_t first = 0;
    bool covered = false;
    for (size_t i = scene.layers.size(); i-- > 0;)
        if (hidesBelow(scene.layers[i], size, c)) {
            first = i;
            covered = true;
            break;
        }
    const bool hasSubtitle = std::any_of(scene.layers.begin(), scene.layers.end(),
                                         [](const Layer& layer) { return layer.kind == Layer::Subtitle; });
    const std::vector<Item> list = items(scene, c, first);
    const size_t end =
        size_t(std::find_if(list.begin(), list.end(), [](const Item& i) { return i.live; }) - list.begin());
    if (flatten && end == list.size()) {
        // Nothing live: the whole picture, band or caption box included.
        target = base(list, end, covered, c, true, hasSubtitle)->image;
        return;
    }
    // Preview and a Program showing the same layers the same way within a
    // tick get the same picture.
    QByteArray key = runKey(list, 0, list.size(), 'f', size);
    put(key, covered);
    putOverlay(key, c, hasSubtitle);
    for (const auto& [done, picture] : composed)
        if (flatten && done == key) {
            target = picture;
            return;
        }
    paintLayers(target, list, end, covered, c, hasSubtitle);
    if (flatten) composed.emplace_back(std::move(key), target);
}

void Compositor::paintLayers(QImage& target, const std::vector<Item>& list, size_t end, bool covered,
                             const Composition& c, bool hasSubtitle) {
    prepare(target, QSize(c.width, c.height));
    const QImage* below = end > 0 ? &base(list, end, covered, c, false, hasSubtitle)->image : nullptr;
    if (below)
        restoreBase(target, *below);
    else if (!covered)
        target.fill(Qt::black);
    QRect dirty;  // what is painted over the unchanged layers below
    QPainter painter;
    size_t i = end;
    // The stream band goes out with a run of unchanged layers that reaches
    // the top once it is settled like a layer (a title being typed changes
    // it every tick). The hall caption box changes with every caption and
    // stays out.
    const bool bandJoins = bandSettled(c);
    bool banded = false;  // it went out with such a run
    if (end == 0 && covered)
        i = paintCover(painter, target, list, c, bandJoins, banded);
    else
        begin(painter, target);
    while (i < list.size()) {
        if (list[i].live || !list[i].flattenable) {
            painter.setOpacity(list[i].layer.opacity);
            paintLayer(painter, list[i].layer, list[i].rect, c);
            dirty |= paintedArea(list[i], c);
            ++i;
            continue;
        }
        size_t j = i;
        while (j < list.size() && !list[j].live && list[j].flattenable) ++j;
        banded = bandJoins && j == list.size();
        dirty |= paintRun(painter, target, list, i, j, c, banded);
        i = j;
    }
    painter.setOpacity(1.0);
    if (!banded) {
        paintOverlay(painter, c, hasSubtitle);
        dirty |= overlayArea(c, hasSubtitle);
    }
    painter.end();
    if (below) rememberBase(target, *below, dirty);
}

// `target` := `below`. When `target` holds what an earlier frame painted
// over the same `below` and nobody changed it since, only what that frame
// painted over it is copied back: a scene of unchanged layers under a
// picture-in-picture repaints the picture-in-picture, not the frame.
void Compositor::restoreBase(QImage& target, const QImage& below) {
    auto it = std::find_if(painted.begin(), painted.end(), [&](const Painted& p) {
        return p.target == target.cacheKey() && p.base == below.cacheKey();
    });
    const QRect area = it == painted.end() ? target.rect() : it->dirty & target.rect();
    if (it != painted.end()) painted.erase(it);
    if (area == target.rect()) {
        std::memcpy(target.bits(), below.constBits(), size_t(below.sizeInBytes()));
        return;
    }
    if (area.isEmpty()) return;
    const size_t left = size_t(area.left()) * 4, bytes = size_t(area.width()) * 4;
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(target.scanLine(y) + left, below.constScanLine(y) + left, bytes);
}

// Records that `target`, as it is now, is `below` with `dirty` painted over
// it. Any later change to `target` changes its cache key, and the record no
// longer applies.
void Compositor::rememberBase(const QImage& target, const QImage& below, QRect dirty) {
    painted.push_back(Painted{target.cacheKey(), below.cacheKey(), dirty});
    if (painted.size() > maxSpares + 2) painted.erase(painted.begin());
}

// The pixels painting `item` may touch: its rectangle (and a pixel or two
// of smoothing around it), and for text the ink that reaches out of it.
QRect Compositor::paintedArea(const Item& item, const Composition& c) {
    const QRect frame(0, 0, c.width, c.height);
    QRect area = layer_paint::pixelsWithin(item.rect.adjusted(-2, -2, 2, 2), frame);
    if (isTextKind(item.layer.kind)) {
        const double reach = 1.5 * layer_paint::outlineOffset(item.layer.size, c.height);
        area |= inkArea(item.rect, layer_paint::textFont(item.layer, c.height), reach);
    }
    return area & frame;
}

// The pixels the band or the hall caption box may touch.
QRect Compositor::overlayArea(const Composition& c, bool hasSubtitle) {
    if (!c.hall) {
        if (!c.band && c.title.isEmpty()) return QRect();
        const OverlayText text = bandText(c);
        return bandRect(c.width, c.height) | inkArea(text.box, overlayFont(text.points), text.reach);
    }
    if (hasSubtitle || !c.captions.show || c.captions.text.isEmpty()) return QRect();
    const OverlayText text = hallText(c);
    return text.box | inkArea(text.box, overlayFont(text.points), text.reach);
}

// Whether the stream band showed the same during the last tick; never for
// the hall screens.
bool Compositor::bandSettled(const Composition& c) {
    if (!flatten || c.hall) return false;
    QByteArray key;
    putOverlay(key, c, false);
    return runs.settled(key);
}

// The first item, which hides everything below it, and the unchanged run
// above it when the item is a live frame of the output's size: then the
// frame and the run's picture are blended in one pass over the target
// instead of a copy and a blend. Returns the next item to paint; `painter`
// is active on `target` afterwards.
size_t Compositor::paintCover(QPainter& painter, QImage& target, const std::vector<Item>& list, const Composition& c,
                              bool bandJoins, bool& banded) {
    size_t next = 1;
    while (flatten && next < list.size() && !list[next].live && list[next].flattenable) ++next;
    const bool band = bandJoins && next == list.size();
    const QImage below = next > 1 || band ? wholeFrame(list[0], c) : QImage();
    if (!below.isNull()) {
        blendOver(target, below, run(list, 1, next, c, band));
        banded = band;
    } else {
        next = 1;
    }
    begin(painter, target);
    if (below.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        paintLayer(painter, list[0].layer, list[0].rect, c);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    return next;
}

void Compositor::begin(QPainter& painter, QImage& target) {
    painter.begin(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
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

// `target` := `run`'s picture blended over the opaque `below` (same size),
// with the bytes the painter's source-over blend gives.
void Compositor::blendOver(QImage& target, const QImage& below, const RunCache::Run& run) {
    const int width = target.width();
    const QRect area = run.image.isNull() ? QRect() : QRect(run.origin, run.image.size()) & target.rect();
    // Rows the run leaves alone are copied in as few calls as the strides
    // allow: one large copy is cheaper than as many row copies.
    const auto copyRows = [&](int from, int to) {
        if (from >= to) return;
        if (target.bytesPerLine() == below.bytesPerLine()) {
            std::memcpy(target.scanLine(from), below.constScanLine(from), size_t(target.bytesPerLine()) * (to - from));
            return;
        }
        for (int y = from; y < to; ++y) std::memcpy(target.scanLine(y), below.constScanLine(y), size_t(width) * 4);
    };
    if (area.isEmpty()) {
        copyRows(0, target.height());
        return;
    }
    copyRows(0, area.top());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* out = reinterpret_cast<quint32*>(target.scanLine(y));
        const auto* in = reinterpret_cast<const quint32*>(below.constScanLine(y));
        std::memcpy(out, in, size_t(area.left()) * 4);
        blendRunRow(run, area, y, out + area.left(), in + area.left());
        const int right = area.right() + 1;
        std::memcpy(out + right, in + right, size_t(width - right) * 4);
    }
    copyRows(area.bottom() + 1, target.height());
}

// `target` := `run`'s picture blended over what `target` holds, in place,
// with the bytes the painter's source-over blend gives. Clear spans are
// left alone: a run of titles and boxes above a live layer touches only
// the pixels it covers, not its whole rectangle.
void Compositor::blendInto(QImage& target, const RunCache::Run& run) {
    const QRect area = QRect(run.origin, run.image.size()) & target.rect();
    uchar* bits = target.bits();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* out = reinterpret_cast<quint32*>(bits + size_t(y) * target.bytesPerLine()) + area.left();
        blendRunRow(run, area, y, out, out);
    }
}

// Row `y` of `run` within `area` (the run's part inside the frame) blended
// over `below` into `out`, both pointing at the area's left edge; with the
// run's spans where the area holds the run's whole row.
void Compositor::blendRunRow(const RunCache::Run& run, const QRect& area, int y, quint32* out, const quint32* below) {
    const int y0 = y - run.origin.y(), x0 = area.left() - run.origin.x();
    if (x0 == 0 && area.width() == run.image.width() && run.spans.blendRow(y0, out, below)) return;
    const auto* over = reinterpret_cast<const quint32*>(run.image.constScanLine(y0)) + x0;
    source_over::row(out, below, over, area.width());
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
    QByteArray& k = item.key;
    put(k, int(l.kind));
    put(k, l.opacity);
    put(k, item.rect);
    item.flattenable = true;
    switch (l.kind) {
    case Layer::Camera:
        // The camera's frame changes without the layer changing (within a
        // tick it does not: its address names it).
        put(k, c.camera);
        if (c.camera) return;
        break;
    case Layer::Video:
    case Layer::Screen:
        if (l.media && !l.media->frame.empty()) {
            // A playing source's frame changes without the layer changing;
            // a paused or ended one shows the same picture tick after tick.
            put(k, l.media.get());
            put(k, l.media->frame.bits());
            put(k, l.media->frames);
            put(k, l.cover);
            if (!stopped(*l.media)) return;
        }
        break;  // a still frame, or the placeholder
    case Layer::Image:
        put(k, l.image && !l.image->data.empty() ? l.image.get() : nullptr);
        put(k, l.cover);
        break;
    case Layer::Color:
        put(k, l.fill);
        break;
    case Layer::Text:
    case Layer::Verse:
    case Layer::Subtitle:
        for (const QString* s : {&l.text, &l.reference, &l.font}) put(k, *s);
        put(k, l.size);
        put(k, l.bold);
        put(k, l.color);
        put(k, l.background);
        put(k, l.align);
        put(k, l.shadow);
        break;
    default:
        break;
    }
    item.live = !flatten || !runs.settled(k);
}

QByteArray Compositor::runKey(const std::vector<Item>& items, size_t begin, size_t end, char kind, QSize size) const {
    QByteArray key;
    put(key, kind);
    put(key, size);
    for (size_t i = begin; i < end; ++i) {
        put(key, items[i].key.size());
        key += items[i].key;
    }
    return key;
}

std::vector<std::shared_ptr<orvessa::Frame>> Compositor::pictures(const std::vector<Item>& items, size_t begin,
                                                                  size_t end) {
    std::vector<std::shared_ptr<orvessa::Frame>> kept;
    for (size_t i = begin; i < end; ++i)
        if (items[i].layer.kind == Layer::Image && items[i].layer.image)
            kept.push_back(items[i].layer.image);
        else if (items[i].layer.media && !items[i].layer.media->frame.data.size())
            // A still video's borrowed buffer: its address names the picture.
            kept.push_back(std::make_shared<orvessa::Frame>(items[i].layer.media->frame));
    return kept;
}

// Items [0, end) on a picture that is black, or whose first item hides
// everything below it and replaces what was there.
void Compositor::paintBase(QPainter& painter, const std::vector<Item>& items, size_t end, bool covered,
                           const Composition& c) {
    for (size_t i = 0; i < end; ++i) {
        if (i == 0 && covered) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            paintLayer(painter, items[0].layer, items[0].rect, c);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            continue;
        }
        painter.setOpacity(items[i].layer.opacity);
        paintLayer(painter, items[i].layer, items[i].rect, c);
    }
    painter.setOpacity(1.0);
}

// What the band or the hall caption box shows, for the keys.
void Compositor::putOverlay(QByteArray& key, const Composition& c, bool hasSubtitle) {
    put(key, c.hall);
    if (!c.hall) {
        put(key, c.band);
        put(key, c.title);
    } else if (!hasSubtitle) {
        put(key, c.captions.show);
        put(key, c.captions.text);
    }
}

void Compositor::paintOverlay(QPainter& painter, const Composition& c, bool hasSubtitle) {
    if (!c.hall)
        paintBand(painter, c);
    else if (!hasSubtitle)
        paintHallCaption(painter, c);
}

// The opaque picture of items [0, end), with the band or caption box when
// `withOverlay`: painted exactly as the frame would be, once per key.
const RunCache::Run* Compositor::base(const std::vector<Item>& items, size_t end, bool covered, const Composition& c,
                                      bool withOverlay, bool hasSubtitle) {
    QByteArray key = runKey(items, 0, end, withOverlay ? 'o' : 'b', QSize(c.width, c.height));
    put(key, covered);
    if (withOverlay) putOverlay(key, c, hasSubtitle);
    if (const RunCache::Run* run = runs.find(key)) return run;
    QImage image(c.width, c.height, format);
    if (!covered) image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintBase(painter, items, end, covered, c);
        if (withOverlay) paintOverlay(painter, c, hasSubtitle);
    }
    return runs.store(key, RunCache::Run{image, QPoint(0, 0), {}}, pictures(items, 0, end));
}

// The flattened picture of items [begin, end), with the band above them
// when `band`, made on first use.
const RunCache::Run& Compositor::run(const std::vector<Item>& items, size_t begin, size_t end, const Composition& c,
                                     bool band) {
    QByteArray key = runKey(items, begin, end, band ? 'R' : 'r', QSize(c.width, c.height));
    if (band) putOverlay(key, c, false);
    const RunCache::Run* run = runs.find(key);
    if (!run) run = runs.store(key, flattenRun(items, begin, end, c, band), pictures(items, begin, end));
    return *run;
}

// Items [begin, end) (and the band) over what the frame holds, as their
// flattened picture; returns the pixels it covers. `painter` is active on
// `target`, before and after.
QRect Compositor::paintRun(QPainter& painter, QImage& target, const std::vector<Item>& items, size_t begin, size_t end,
                           const Composition& c, bool band) {
    const RunCache::Run& flat = run(items, begin, end, c, band);
    if (flat.image.isNull()) return QRect();  // the items paint nothing
    const bool native =
        target.format() == QImage::Format_RGB32 || target.format() == QImage::Format_ARGB32_Premultiplied;
    if (native && painter.transform().isIdentity() && !painter.hasClipping()) {
        painter.end();
        blendInto(target, flat);
        Compositor::begin(painter, target);
    } else {
        painter.setOpacity(1.0);
        painter.drawImage(flat.origin, flat.image);
    }
    return QRect(flat.origin, flat.image.size());
}

// The items painted one by one onto a transparent premultiplied picture,
// cut to the pixels they touched. Blended over the frame it gives what they
// give painted over it one by one, up to the 8-bit rounding of the blends
// (a level or two where translucent steps overlap).
RunCache::Run Compositor::flattenRun(const std::vector<Item>& items, size_t begin, size_t end, const Composition& c,
                                     bool band) {
    QImage& canvas = runs.canvas(QSize(c.width, c.height));
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::TextAntialiasing);
        for (size_t i = begin; i < end; ++i) {
            painter.setOpacity(items[i].layer.opacity);
            paintLayer(painter, items[i].layer, items[i].rect, c);
        }
        painter.setOpacity(1.0);
        if (band) paintBand(painter, c);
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

QImage Compositor::compose(const SceneDef& scene, const Composition& composition) {
    QImage picture;
    compose(picture, scene, composition);
    return picture;
}

void Compositor::paintLayer(QPainter& painter, const Layer& layer, const QRectF& rect, const Composition& c) {
    if (isPictureKind(layer.kind))
        paintPicture(painter, layer, rect, c);
    else if (layer.kind == Layer::Color)
        painter.fillRect(rect, layer.fill);
    else if (isTextKind(layer.kind))
        paintText(painter, layer, rect, QSize(c.width, c.height));
    else
        layer_paint::drawPlaceholder(painter, rect);
}

// A live frame that lands 1:1 at whole pixels is blitted straight from its
// RGBA bytes: cheaper than converting it first, the same pixels either way.
// Returns where its top-left corner lands (a fitted frame is centred in its
// box), or nothing when it must be scaled or blended.
std::optional<QPoint> Compositor::oneToOneOrigin(const QPainter& painter, const orvessa::Frame& frame,
                                                 const QRectF& rect, bool cover) {
    const QSizeF size(frame.width, frame.height);
    const QRectF target = layer_paint::pictureTarget(size, rect, cover);
    if (painter.opacity() < 1.0 || target.size() != size) return std::nullopt;
    // Rounded to whole pixels only once it is known to fit an int.
    const QPointF at = target.topLeft();
    constexpr double far = 1 << 30;
    if (!(std::abs(at.x()) < far && std::abs(at.y()) < far) || at != at.toPoint()) return std::nullopt;
    return at.toPoint();
}

void Compositor::paintPicture(QPainter& painter, const Layer& layer, const QRectF& rect, const Composition& c) {
    const orvessa::Frame* frame = layer_paint::sourceFrame(layer, c.camera);
    if (!frame) {
        if (layer.kind != Layer::Camera) layer_paint::drawPlaceholder(painter, rect);
        return;
    }
    if (layer.kind == Layer::Image) {
        const SourceCache::Placed placed = sources.still(layer.image, rect, layer.cover, QSize(c.width, c.height));
        if (!placed.image.isNull()) painter.drawImage(placed.origin, placed.image);
        return;
    }
    if (const std::optional<QPoint> at = oneToOneOrigin(painter, *frame, rect, layer.cover))
        painter.drawImage(*at, layer_paint::wrap(*frame));
    else
        layer_paint::drawPicture(painter, sources.live(*frame), rect, layer.cover);
}

TextCache::Picture Compositor::textPicture(const Layer& layer, const QRectF& rect, QSize output) {
    const int height = output.height();
    const double reach = 1.5 * layer_paint::outlineOffset(layer.size, height);
    return texts.get(textKey(layer, rect), output, inkArea(rect, layer_paint::textFont(layer, height), reach),
                     [&](QPainter& p) { layer_paint::drawTextBody(p, layer, rect, height); });
}

void Compositor::paintText(QPainter& painter, const Layer& layer, const QRectF& rect, QSize output) {
    if (layer_paint::textIsBlank(layer)) return;
    layer_paint::drawTextBackground(painter, layer, rect);
    // The outline copies and the text each blend with the layer's opacity;
    // one cached picture of all of them blends the same only at opacity 1.
    if (painter.opacity() < 1.0) {
        layer_paint::drawTextBody(painter, layer, rect, output.height());
        return;
    }
    const TextCache::Picture picture = textPicture(layer, rect, output);
    if (!picture.image.isNull()) painter.drawImage(picture.origin, picture.image);
}

void Compositor::paintBand(QPainter& painter, const Composition& c) {
    if (!c.band && c.title.isEmpty()) return;
    const QRect band = bandRect(c.width, c.height);
    painter.fillRect(band, bandFill);
    const QString title = cutText(c.title, 500);
    if (title.isEmpty()) return;
    const OverlayText text = bandText(c);
    const QRect inner = text.box;
    const int points = text.points;
    texts.draw(painter, "band\x1f" + title + "\x1f" + QString::number(points), QSize(c.width, c.height),
               inkArea(inner, overlayFont(points), text.reach), [&](QPainter& p) {
                   p.setFont(overlayFont(points));
                   p.setPen(Qt::white);
                   p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, title);
               });
}

void Compositor::paintHallCaption(QPainter& painter, const Composition& c) {
    if (!c.captions.show || c.captions.text.isEmpty()) return;
    const QString caption = cutText(c.captions.text, 700);
    const OverlayText text = hallText(c);
    const QRect box = text.box;
    const int points = text.points;
    texts.draw(painter, "hall\x1f" + caption + "\x1f" + QString::number(points), QSize(c.width, c.height),
               inkArea(box, overlayFont(points), text.reach), [&](QPainter& p) {
                   const int flags = Qt::AlignCenter | Qt::TextWordWrap;
                   p.setFont(overlayFont(points));
                   p.setPen(hallShadow);
                   p.drawText(box.translated(4, 4), flags, caption);
                   p.setPen(Qt::white);
                   p.drawText(box, flags, caption);
               });
}

void Compositor::copyToFrame(const QImage& picture, orvessa::Frame& frame) {
    if (frame.width != picture.width() || frame.height != picture.height())
        frame = orvessa::Frame(picture.width(), picture.height());
    if (picture.format() != QImage::Format_RGB32 || QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
        const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
        const size_t line = size_t(frame.width) * 4;
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(frame.data.data() + line * size_t(y), rgba.constScanLine(y), line);
        return;
    }
    // 0xffRRGGBB words to R, G, B, 255 bytes: swap the red and blue bytes.
    for (int y = 0; y < frame.height; ++y) {
        const uchar* in = picture.constScanLine(y);
        uint8_t* out = frame.data.data() + size_t(y) * size_t(frame.width) * 4;
        int x = 0;
#ifdef __SSE2__
        const __m128i greenAlpha = _mm_set1_epi32(int(0xff00ff00u)), low = _mm_set1_epi32(0xff);
        const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
        for (; x + 4 <= frame.width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
            const __m128i red = _mm_and_si128(_mm_srli_epi32(v, 16), low);
            const __m128i blue = _mm_slli_epi32(_mm_and_si128(v, low), 16);
            const __m128i swapped = _mm_or_si128(_mm_and_si128(v, greenAlpha), _mm_or_si128(red, blue));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_or_si128(swapped, opaque));
        }
#endif
        for (; x < frame.width; ++x) {
            quint32 p;
            std::memcpy(&p, in + x * 4, 4);
            const quint32 v = 0xff000000u | ((p & 0xffu) << 16) | (p & 0xff00u) | ((p >> 16) & 0xffu);
            std::memcpy(out + x * 4, &v, 4);
        }
    }
}
