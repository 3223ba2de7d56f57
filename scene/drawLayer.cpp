#include "scene/drawLayer.h"

#include "media/Media.h"

#include <QFontMetricsF>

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
    return frame && !frame->data.empty() ? frame : nullptr;
}

QImage wrap(const orvessa::Frame& frame) {
    return QImage(frame.data.data(), frame.width, frame.height, qsizetype(frame.width) * 4, QImage::Format_RGBA8888);
}

QRectF pictureTarget(QSizeF picture, const QRectF& rect, bool cover) {
    if (cover) return rect;
    const QSizeF target = picture.scaled(rect.size(), Qt::KeepAspectRatio);
    return QRectF(rect.x() + (rect.width() - target.width()) / 2, rect.y() + (rect.height() - target.height()) / 2,
                  target.width(), target.height());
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

bool textIsBlank(const Layer& layer) {
    return layer.kind == Layer::Subtitle && layer.text.trimmed().isEmpty();
}

void drawTextBackground(QPainter& painter, const Layer& layer, const QRectF& rect) {
    if (layer.background.alpha() > 0) painter.fillRect(rect, layer.background);
}

namespace {

int textFlags(const Layer& layer) {
    if (layer.kind != Layer::Subtitle) return layer.align | Qt::TextWordWrap;
    return (layer.align & 0x1f) | Qt::AlignTop | Qt::TextWordWrap;
}

void drawOutlined(QPainter& painter, const Layer& layer, int frameHeight, const QString& s, const QRectF& r,
                  const QColor& c, int flags) {
    if (layer.shadow) {
        const double o = outlineOffset(layer.size, frameHeight);
        const QPointF offsets[5] = {{o, o}, {-o, o}, {o, -o}, {-o, -o}, {0, 1.5 * o}};
        painter.setPen(QColor(0, 0, 0, 200));
        for (const QPointF& d : offsets) painter.drawText(r.translated(d), flags, s);
    }
    painter.setPen(c);
    painter.drawText(r, flags, s);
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
    QString s = layer.text;
    if (layer.kind == Layer::Verse && !layer.reference.isEmpty()) s += "\n" + layer.reference;
    drawOutlined(painter, layer, frameHeight, s, inner, layer.color, flags);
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
