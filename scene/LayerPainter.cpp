#include "scene/LayerPainter.h"

#include "scene/drawLayer.h"

#include <QStringList>
#include <cmath>

namespace {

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

}  // namespace

void LayerPainter::paint(QPainter& painter, const Layer& layer, const QRectF& rect, const Composition& c) {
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
std::optional<QPoint> LayerPainter::oneToOneOrigin(const QPainter& painter, const orvessa::Frame& frame,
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

void LayerPainter::paintPicture(QPainter& painter, const Layer& layer, const QRectF& rect, const Composition& c) {
    const orvessa::Frame* frame = layer_paint::sourceFrame(layer, c.camera);
    if (!frame) {
        if (layer.kind != Layer::Camera) layer_paint::drawPlaceholder(painter, rect);
        if (c.preview) layer_paint::drawSourceStatus(painter, layer, rect, c.height);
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

TextCache::Picture LayerPainter::textPicture(const Layer& layer, const QRectF& rect, QSize output) {
    const int height = output.height();
    const double reach = 1.5 * layer_paint::outlineOffset(layer.size, height);
    return texts.get(textKey(layer, rect), output,
                     layer_paint::inkArea(rect, layer_paint::textFont(layer, height), reach),
                     [&](QPainter& p) { layer_paint::drawTextBody(p, layer, rect, height); });
}

void LayerPainter::paintText(QPainter& painter, const Layer& layer, const QRectF& rect, QSize output) {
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
