#include "scene/Compositor.h"

#include "base/cutText.h"
#include "i18n/Text.h"

#include <QPainter>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr size_t maxSpares = 6;
const QColor bandFill(12, 48, 88, 235);
const QColor hallShadow(0, 0, 0, 200);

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
    constexpr double far = 1 << 30;
    const QRectF area = box.adjusted(-m, -m, m, m) & QRectF(-far, -far, 2 * far, 2 * far);
    return area.toAlignedRect();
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
    const QRectF whole(QPointF(0, 0), QSizeF(size));
    prepare(target, size);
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
    if (!covered) target.fill(Qt::black);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (covered) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        paintLayer(painter, scene.layers[first], layerRect(scene.layers[first], size), c);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        ++first;
    }
    bool hasSubtitle = false;
    for (size_t i = 0; i < scene.layers.size(); ++i) {
        const Layer& layer = scene.layers[i];
        if (layer.kind == Layer::Subtitle) hasSubtitle = true;
        if (i < first || !layer.visible || layer.opacity <= 0) continue;
        if (!c.preview && showsVerseInstruction(layer)) continue;
        const QRectF rect = layerRect(layer, size);
        // A layer off the frame paints nothing; its far-away coordinates
        // never reach the painter or an integer conversion.
        if (!rect.intersects(whole)) continue;
        painter.setOpacity(layer.opacity);
        if (layer.kind != Layer::Subtitle) {
            paintLayer(painter, layer, rect, c);
            continue;
        }
        Layer captioned = layer;
        fillCaptions(captioned, c.captions, c.preview);
        paintLayer(painter, captioned, rect, c);
    }
    painter.setOpacity(1.0);
    if (!c.hall)
        paintBand(painter, c);
    else if (!hasSubtitle)
        paintHallCaption(painter, c);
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
bool Compositor::blitsOneToOne(const QPainter& painter, const orvessa::Frame& frame, const QRectF& rect, bool cover) {
    const QSizeF size(frame.width, frame.height);
    const QRectF target = layer_paint::pictureTarget(size, rect, cover);
    if (painter.opacity() < 1.0 || target.size() != size) return false;
    // Rounded to whole pixels only once it is known to fit an int.
    const QPointF at = target.topLeft();
    constexpr double far = 1 << 30;
    if (!(std::abs(at.x()) < far && std::abs(at.y()) < far)) return false;
    return at == at.toPoint();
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
    if (blitsOneToOne(painter, *frame, rect, layer.cover))
        painter.drawImage(rect.topLeft().toPoint(), layer_paint::wrap(*frame));
    else
        layer_paint::drawPicture(painter, sources.live(*frame), rect, layer.cover);
}

void Compositor::paintText(QPainter& painter, const Layer& layer, const QRectF& rect, QSize output) {
    if (layer_paint::textIsBlank(layer)) return;
    layer_paint::drawTextBackground(painter, layer, rect);
    const int height = output.height();
    // The outline copies and the text each blend with the layer's opacity;
    // one cached picture of all of them blends the same only at opacity 1.
    if (painter.opacity() < 1.0) {
        layer_paint::drawTextBody(painter, layer, rect, height);
        return;
    }
    const double reach = 1.5 * layer_paint::outlineOffset(layer.size, height);
    texts.draw(painter, textKey(layer, rect), output, inkArea(rect, layer_paint::textFont(layer, height), reach),
               [&](QPainter& p) { layer_paint::drawTextBody(p, layer, rect, height); });
}

void Compositor::paintBand(QPainter& painter, const Composition& c) {
    if (!c.band && c.title.isEmpty()) return;
    const QRect band = bandRect(c.width, c.height);
    painter.fillRect(band, bandFill);
    const QString title = cutText(c.title, 500);
    if (title.isEmpty()) return;
    const QRect inner = band.adjusted(24, 8, -24, -8);
    const int points = std::max(16, c.width / 45);
    texts.draw(painter, "band\x1f" + title + "\x1f" + QString::number(points), QSize(c.width, c.height),
               inkArea(inner, overlayFont(points), 0), [&](QPainter& p) {
                   p.setFont(overlayFont(points));
                   p.setPen(Qt::white);
                   p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, title);
               });
}

void Compositor::paintHallCaption(QPainter& painter, const Composition& c) {
    if (!c.captions.show || c.captions.text.isEmpty()) return;
    const QString caption = cutText(c.captions.text, 700);
    const QRect box = hallCaptionRect(c.width, c.height);
    const int points = std::max(16, c.height / 16);
    texts.draw(painter, "hall\x1f" + caption + "\x1f" + QString::number(points), QSize(c.width, c.height),
               inkArea(box, overlayFont(points), 4), [&](QPainter& p) {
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
