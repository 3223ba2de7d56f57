#include "scene/drawLayer.h"

#include "media/Media.h"
#include "scene/RunCache.h"

#include <QFontMetricsF>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace layer_paint {

const orvessa::Frame* sourceFrame(const Layer& layer, const orvessa::Frame* cameraFrame) {
    const orvessa::Frame* frame = nullptr;
    switch (layer.kind) {
    case Layer::Camera:
        frame = cameraFrame;
        break;
    case Layer::Image:
        frame = layer.image.get();
        break;
    case Layer::Video:
    case Layer::Screen:
        frame = layer.media ? &layer.media->frame : nullptr;
        break;
    default:
        break;
    }
    return frame && !frame->empty() ? frame : nullptr;
}

QImage::Format imageFormat(orvessa::Frame::Format format) {
    switch (format) {
    case orvessa::Frame::Format::Rgb32:
        return QImage::Format_RGB32;
    case orvessa::Frame::Format::Argb32:
        return QImage::Format_ARGB32;
    case orvessa::Frame::Format::Rgba:
        break;
    }
    return QImage::Format_RGBA8888;
}

QImage wrap(const orvessa::Frame& frame) {
    return QImage(frame.bits(), frame.width, frame.height, qsizetype(frame.stride()), imageFormat(frame.format));
}

QRectF pictureTarget(QSizeF picture, const QRectF& rect, bool cover) {
    if (cover) return rect;
    const QSizeF target = picture.scaled(rect.size(), Qt::KeepAspectRatio);
    return QRectF(rect.x() + (rect.width() - target.width()) / 2, rect.y() + (rect.height() - target.height()) / 2,
                  target.width(), target.height());
}

QSizeF drawnSize(QSizeF picture, QSizeF rect, bool cover) {
    return picture.scaled(rect, cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
}

void drawPicture(QPainter& painter, const QImage& picture, const QRectF& rect, bool cover) {
    const QSizeF size = picture.size();
    if (!cover) {
        painter.drawImage(pictureTarget(size, rect, false), picture, QRectF(QPointF(0, 0), size));
        return;
    }
    const QSizeF source = rect.size().scaled(size, Qt::KeepAspectRatio);
    const QRectF crop((size.width() - source.width()) / 2, (size.height() - source.height()) / 2, source.width(),
                      source.height());
    painter.drawImage(rect, picture, crop);
}

void drawPlaceholder(QPainter& painter, const QRectF& rect) {
    painter.fillRect(rect, QColor(0, 0, 0, 200));
}

void drawSourceStatus(QPainter& painter, const Layer& layer, const QRectF& rect, int frameHeight) {
    if (layer.kind != Layer::Video || !layer.media || layer.media->status.isEmpty()) return;
    QFont font;
    font.setPixelSize(pixelSize(28, frameHeight));
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, layer.name + u'\n' + layer.media->status);
    painter.restore();
}

int pixelSize(int size, int frameHeight) {
    const long long v = (long long)size * frameHeight;
    return v >= 5400 ? int(v / 1080) : 4;
}

int outlineOffset(int size, int frameHeight) {
    const long long v = (long long)size * frameHeight;
    return v >= 58320 ? int(v / 19440) : 2;
}

QFont textFont(const Layer& layer, int frameHeight) {
    QFont font(layer.font);
    font.setPixelSize(pixelSize(layer.size, frameHeight));
    font.setWeight(layer.bold ? QFont::Bold : QFont::Normal);
    return font;
}

QRect pixelsWithin(const QRectF& rect, const QRect& bounds) {
    return (rect & QRectF(bounds)).toAlignedRect() & bounds;
}

QRect inkBounds(const QImage& image) {
    // QImage::width() is a call into Qt: asked in the loops' conditions it
    // is made for every pixel and keeps the first loop from vectorising.
    const int width = image.width();
    const auto row = [&](int y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        quint32 any = 0;  // no early exit: the loop vectorises
        for (int x = 0; x < width; ++x) any |= line[x];
        return any != 0;
    };
    int top = 0, bottom = image.height() - 1;
    while (top <= bottom && !row(top)) ++top;
    if (top > bottom) return QRect();
    while (!row(bottom)) --bottom;
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < left; ++x)
            if (line[x]) left = x;
        for (int x = width - 1; x > right; --x)
            if (line[x]) right = x;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

int inkMargin(const QFont& font) {
    return int(std::ceil(QFontMetricsF(font).height())) + 8;
}

QRect inkArea(const QRectF& box, const QFont& font, double reach) {
    const double m = inkMargin(font) + std::ceil(reach) + 1;
    constexpr int far = 1 << 29;  // far beyond any output, and its width still an int
    return pixelsWithin(box.adjusted(-m, -m, m, m), QRect(-far, -far, 2 * far, 2 * far));
}

bool textIsBlank(const Layer& layer) {
    return layer.kind == Layer::Subtitle && layer.text.trimmed().isEmpty();
}

void drawTextBackground(QPainter& painter, const Layer& layer, const QRectF& rect) {
    if (layer.background.alpha() > 0) painter.fillRect(rect, layer.background);
}

namespace {

const QColor outlineColor(0, 0, 0, 200);

// One text with its outline: the five dark copies sit at `offsets` from the
// text, at most `reach` pixels away.
struct OutlinedText {
    QString text;
    QRectF rect;
    int flags;
    bool shadow;
    std::array<QPointF, 5> offsets;
    double reach;
};

int textFlags(const Layer& layer) {
    if (layer.kind != Layer::Subtitle) return layer.align | Qt::TextWordWrap;
    return (layer.align & 0x1f) | Qt::AlignTop | Qt::TextWordWrap;
}

// The old way, one layout and one rasterisation per copy: for a painter
// that is not simply shifted by whole pixels, where stamping one picture of
// the text would not land on the same pixels.
void drawEachCopy(QPainter& painter, const OutlinedText& t, const QColor& c) {
    if (t.shadow) {
        painter.setPen(outlineColor);
        for (const QPointF& d : t.offsets) painter.drawText(t.rect.translated(d), t.flags, t.text);
    }
    painter.setPen(c);
    painter.drawText(t.rect, t.flags, t.text);
}

// Pictures the outlined text reuses on its thread. A fresh picture the size
// of a hall caption faults in a page per 4 KiB the first time it is written
// (large blocks go back to the system): milliseconds of every new caption.
struct Scratch {
    QImage ink;   // kept transparent: whoever paints on it clears what they painted
    QImage tint;  // overwritten whole by each use
};
Scratch& scratch() {
    thread_local Scratch kept;
    return kept;
}

// The top-left `size` of `keep` (premultiplied, grown when too small, new
// parts transparent), sharing its pixels.
QImage canvas(QImage& keep, QSize size) {
    if (keep.width() < size.width() || keep.height() < size.height()) {
        keep = QImage(size.expandedTo(keep.size()), QImage::Format_ARGB32_Premultiplied);
        keep.fill(Qt::transparent);
    }
    return QImage(keep.bits(), size.width(), size.height(), keep.bytesPerLine(), keep.format());
}

void clear(QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memset(image.scanLine(y) + size_t(area.left()) * 4, 0, size_t(area.width()) * 4);
}

// The word the painter fills with for `c`: its premultiplied colour,
// rounded the painter's way.
quint32 paintedWord(const QColor& c) {
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&pixel);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(pixel.rect(), c);
    p.end();
    return *reinterpret_cast<const quint32*>(pixel.constBits());
}

// x × a / 255 per channel with the painter's rounding.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 rb = (x & 0x00ff00ffu) * a;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    quint32 ag = ((x >> 8) & 0x00ff00ffu) * a;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    return rb | ag;
}

// The pixels drawn on `ink` (transparent premultiplied) in one colour: each
// keeps its coverage as the text's coverage of `c`, the way drawText blends;
// the bytes of filling a copy of `ink` with `c` in source-in mode, made in
// one pass over `area`.
QImage tinted(const QImage& ink, const QRect& area, const QColor& c) {
    const quint32 colour = paintedWord(c);
    QImage image = canvas(scratch().tint, area.size());
    const int width = area.width();
    for (int y = 0; y < area.height(); ++y) {
        const auto* in = reinterpret_cast<const quint32*>(ink.constScanLine(area.top() + y)) + area.left();
        auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) out[x] = byteMul(colour, in[x] >> 24);
    }
    return image;
}

// The part `area` of `image`, sharing its pixels; valid while `image` lives.
QImage part(const QImage& image, const QRect& area) {
    return QImage(image.constScanLine(area.top()) + size_t(area.left()) * 4, area.width(), area.height(),
                  image.bytesPerLine(), image.format());
}

// A picture of the text (premultiplied) stamped at whole device pixels with
// the bytes drawImage gives. Each stamp of a large text covers a large box;
// the compositor's own source-over rows (RunCache::Run, scene/sourceOver.h)
// blend it in a fraction of drawImage's time, straight into the rows of
// the painter's picture, when nothing stands between (no clip, opacity or
// transform, a picture of its own); else drawImage.
class Stamp {
public:
    Stamp(QPainter& painter, QImage picture) : target(directTarget(painter)) { run.image = std::move(picture); }
    void at(QPainter& painter, QPoint spot) const {
        if (!target) {
            painter.drawImage(spot, run.image);
            return;
        }
        run.origin = spot;
        run.blendInto(*target);
    }

private:
    static QImage* directTarget(QPainter& painter) {
        QPaintDevice* device = painter.device();
        if (!device || device->devType() != QInternal::Image) return nullptr;
        auto* image = static_cast<QImage*>(device);
        const bool plain =
            image->format() == QImage::Format_ARGB32_Premultiplied || image->format() == QImage::Format_RGB32;
        // A shared picture would be detached from the painter's by writing its rows.
        const bool alone = image->isDetached();
        const bool nothingBetween = !painter.hasClipping() && painter.opacity() >= 1.0 &&
                                    painter.transform().isIdentity() &&
                                    painter.compositionMode() == QPainter::CompositionMode_SourceOver;
        return plain && alone && nothingBetween ? image : nullptr;
    }

    QImage* target;
    mutable RunCache::Run run;  // no spans: every row blends whole
};

// Where the text may leave ink, in device pixels: the box of its lines as
// laid out in `t.rect`, with room for glyphs reaching out of their lines,
// and for the copies shifted in from outside the device.
QRect inkArea(QPainter& painter, const OutlinedText& t, QPoint shift) {
    const double m = inkMargin(painter.font());
    const QRectF lines = painter.boundingRect(t.rect, t.flags, t.text);
    const QRect device(QPoint(0, 0), QSize(painter.device()->width(), painter.device()->height()));
    const int reach = int(std::ceil(t.reach)) + 1;
    const QRectF around(device.adjusted(-reach, -reach, reach, reach));
    // Cut to the device before rounding: far-away coordinates never reach an int.
    return (lines.translated(shift).adjusted(-m, -m, m, m) & around).toAlignedRect() & around.toRect();
}

// The text laid out and rasterised once on a transparent picture; the
// outline copies are that picture tinted dark and stamped at their offsets.
// Shifting by whole pixels leaves the rasterised text as it is, so this gives
// the pixels drawEachCopy gives, but for one layout instead of six. A copy
// at a fractional offset is drawn on its own.
void drawOutlined(QPainter& painter, const Layer& layer, int frameHeight, const QString& s, const QRectF& r,
                  const QColor& c, int flags) {
    const double o = outlineOffset(layer.size, frameHeight);
    const OutlinedText t{s, r, flags, layer.shadow, {{{o, o}, {-o, o}, {o, -o}, {-o, -o}, {0, 1.5 * o}}}, 1.5 * o};
    const QTransform& m = painter.worldTransform();
    const QPoint shift(int(m.dx()), int(m.dy()));
    if (m.type() > QTransform::TxTranslate || QPointF(m.dx(), m.dy()) != QPointF(shift) ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        drawEachCopy(painter, t, c);
        return;
    }
    const QRect area = inkArea(painter, t, shift);
    if (area.isEmpty()) return;
    QImage ink = canvas(scratch().ink, area.size());
    {
        QPainter p(&ink);
        p.setRenderHints(painter.renderHints());
        p.setFont(painter.font());
        p.translate(shift - area.topLeft());
        p.setPen(Qt::white);
        p.drawText(r, flags, s);
    }
    const QRect used = inkBounds(ink);
    if (used.isEmpty()) return;
    // Stamped in device pixels, whatever the painter's shift.
    painter.save();
    painter.resetTransform();
    const QPoint at = area.topLeft() + used.topLeft();
    if (t.shadow) {
        const Stamp dark(painter, tinted(ink, used, outlineColor));
        for (const QPointF& d : t.offsets) {
            if (d != QPointF(d.toPoint())) {
                painter.setTransform(m);
                painter.setPen(outlineColor);
                painter.drawText(r.translated(d), flags, s);
                painter.resetTransform();
                continue;
            }
            dark.at(painter, at + d.toPoint());
        }
    }
    Stamp(painter, c == Qt::white ? part(ink, used) : tinted(ink, used, c)).at(painter, at);
    painter.restore();
    clear(ink, used);  // the kept canvas goes back transparent
}

// Earlier captions dimmed, the newest part below them in full colour.
void drawCaptionPair(QPainter& painter, const Layer& layer, int frameHeight, const QRectF& inner, int flags) {
    QColor dim = layer.color;
    dim.setAlphaF(layer.color.alphaF() * 0.55f);
    double h0 = 0;
    if (!layer.text.isEmpty())
        h0 =
            QFontMetricsF(painter.font()).boundingRect(QRectF(0, 0, inner.width(), 100000), flags, layer.text).height();
    drawOutlined(painter, layer, frameHeight, layer.text, inner, dim, flags);
    const QRectF below(inner.x(), inner.y() + h0, inner.width(), inner.height() - h0);
    drawOutlined(painter, layer, frameHeight, layer.reference, below, layer.color, flags);
}

}  // namespace

void drawTextBody(QPainter& painter, const Layer& layer, const QRectF& rect, int frameHeight) {
    painter.setFont(textFont(layer, frameHeight));
    const QRectF inner = rect.adjusted(12, 8, -12, -8);
    const int flags = textFlags(layer);
    if (layer.kind == Layer::Subtitle && !layer.reference.isEmpty()) {
        drawCaptionPair(painter, layer, frameHeight, inner, flags);
        return;
    }
    if (layer.kind == Layer::Verse && !layer.reference.isEmpty()) {
        const FittedVerse fitted =
            fitVerse(painter.font(), inner, flags, layer.text, layer.reference, minVersePixels(layer, frameHeight));
        QFont font = painter.font();
        font.setPixelSize(fitted.pixels);
        painter.setFont(font);
        drawOutlined(painter, layer, frameHeight, fitted.text, inner, layer.color, flags);
        return;
    }
    drawOutlined(painter, layer, frameHeight, layer.text, inner, layer.color, flags);
}

int minVersePixels(const Layer& layer, int frameHeight) {
    return std::min(pixelSize(layer.size, frameHeight), pixelSize(24, frameHeight));
}

namespace {

bool fits(const QFont& font, const QRectF& box, int flags, const QString& text) {
    const QRectF unbounded(0, 0, box.width(), 1e7);
    return QFontMetricsF(font).boundingRect(unbounded, flags, text).height() <= box.height();
}

}  // namespace

FittedVerse fitVerse(QFont font, const QRectF& box, int flags, const QString& verse, const QString& reference,
                     int minPixels) {
    const QString whole = verse + "\n" + reference;
    const int largest = std::max(font.pixelSize(), minPixels);
    auto fitsAt = [&](int pixels, const QString& text) {
        font.setPixelSize(pixels);
        return fits(font, box, flags, text);
    };
    if (fitsAt(largest, whole)) return {largest, whole, false};
    // The largest size that fits: sizes below one that fits fit too.
    int low = minPixels, high = largest - 1;
    if (fitsAt(low, whole)) {
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (fitsAt(mid, whole))
                low = mid;
            else
                high = mid - 1;
        }
        return {low, whole, false};
    }
    // Too long even at the smallest size: as many words as fit before "…".
    const QStringList words = verse.split(u' ', Qt::SkipEmptyParts);
    auto cutAfter = [&](qsizetype n) { return words.mid(0, n).join(u' ') + QStringLiteral(" …\n") + reference; };
    qsizetype kept = 0, over = words.size();
    while (kept + 1 < over) {
        const qsizetype mid = (kept + over) / 2;
        if (fitsAt(minPixels, cutAfter(mid)))
            kept = mid;
        else
            over = mid;
    }
    return {minPixels, kept > 0 ? cutAfter(kept) : QStringLiteral("…\n") + reference, true};
}

}  // namespace layer_paint

void drawLayer(QPainter& painter, const Layer& layer, const QRectF& rect, int frameHeight,
               const orvessa::Frame* cameraFrame) {
    using namespace layer_paint;
    if (isPictureKind(layer.kind)) {
        if (const orvessa::Frame* frame = sourceFrame(layer, cameraFrame))
            drawPicture(painter, wrap(*frame), rect, layer.cover);
        else if (layer.kind != Layer::Camera)
            drawPlaceholder(painter, rect);
    } else if (layer.kind == Layer::Color) {
        painter.fillRect(rect, layer.fill);
    } else if (isTextKind(layer.kind)) {
        if (textIsBlank(layer)) return;
        drawTextBackground(painter, layer, rect);
        drawTextBody(painter, layer, rect, frameHeight);
    } else {
        drawPlaceholder(painter, rect);
    }
}
