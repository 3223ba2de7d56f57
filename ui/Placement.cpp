/*
 * Computes where a layer's rectangle goes when it is created, fitted, typed in, aligned or
 * dropped. Each function takes a rectangle or sizes and returns a new rectangle; nothing is stored
 * between calls. Pixel sizes matter only where a picture's aspect has to be turned into fractions
 * of an output that is not square.
 */
#include "ui/Placement.h"

#include <algorithm>

namespace {

const QRectF fallbackBox(0.55, 0.05, 0.40, 0.40);

// Offset of a side of length `side` at place 0 (start), 1 (centre) or 2 (end).
double alignedOffset(double side, int place) {
    if (place == 0) return 0.0;
    if (place == 1) return (1.0 - side) * 0.5;
    return 1.0 - side;
}

// `offset` of a side of length `side` moved the least to keep the side on
// the output (0 ... 1), or, for a side longer than the output, to cover it.
double insideOffset(double offset, double side) {
    // The min and max keep the lower bound at or below the upper one, as std::clamp requires. A
    // side of 0.4 may start at 0 to 0.6, a side of 1.5 at -0.5 to 0.
    return std::clamp(offset, std::min(0.0, 1.0 - side), std::max(0.0, 1.0 - side));
}

}  // namespace

QRectF initialRect(Layer::Kind kind) {
    switch (kind) {
    case Layer::Camera:
    case Layer::Screen:
    case Layer::Color:
    case Layer::Video:
        return {0.0, 0.0, 1.0, 1.0};
    case Layer::Text:
        // Above the band (Overlay::bandRect, from 78 % down), which would hide it.
        return {0.08, 0.56, 0.84, 0.20};
    case Layer::Verse:
        return {0.08, 0.62, 0.84, 0.30};
    case Layer::Subtitle:
        return {0.04, 0.78, 0.92, 0.16};
    case Layer::Image:
        break;
    }
    return fallbackBox;
}

QRectF picturePlacement(QSize picture, QSize output) {
    if (picture.height() < 1 || picture.width() <= 0 || output.isEmpty()) return fallbackBox;
    const double a = double(picture.width()) / double(picture.height());
    const double W = output.width(), H = output.height();
    const double h = (W * 0.4) / (a * H);
    if (h <= 0.9) return {0.55, 0.05, 0.4, h};
    // Too tall at 40 % width, so the height is fixed and the width follows: 1080 × 1920 on 1920 ×
    // 1080 gives h 1.26, hence w 0.285.
    return {0.55, 0.05, a * 0.9 * H / W, 0.9};
}

QRectF fitRect(double aspect, QSize output) {
    // The negated test also turns away a NaN aspect.
    if (!(aspect > 0.0) || output.isEmpty()) return {0.0, 0.0, 1.0, 1.0};
    const double W = output.width(), H = output.height();
    // The height needed at full width; above 1 the height limits instead. A 4:3 source on 1920 ×
    // 1080 gives q 1.33, so w 0.75 at x 0.125.
    const double q = W / (aspect * H);
    if (q > 1.0) {
        const double w = (aspect * H) / W;
        return {(1.0 - w) / 2.0, 0.0, w, 1.0};
    }
    return {0.0, (1.0 - q) / 2.0, 1.0, q};
}

QRectF editedRect(const QRectF& current, int box, double value, bool keepAspect) {
    QRectF result = current;
    if (box == 0) result.moveLeft(value);
    if (box == 1) result.moveTop(value);
    if (box == 2) {
        result.setWidth(value);
        // The ratio comes from `current`, because `result` already has the new width.
        if (keepAspect && current.width() > 0) result.setHeight(current.height() * value / current.width());
    }
    if (box == 3) {
        result.setHeight(value);
        if (keepAspect && current.height() > 0) result.setWidth(current.width() * value / current.height());
    }
    return result;
}

QRectF alignedRect(const QRectF& rect, int column, int row) {
    return {alignedOffset(rect.width(), column), alignedOffset(rect.height(), row), rect.width(), rect.height()};
}

QRectF droppedRect(const QRectF& rect, QPointF centre) {
    QSizeF size = rect.size();
    // Halved before the offsets are computed: a full frame dropped at (0.9, 0.5) becomes 0.5 × 0.5
    // and lands at (0.5, 0.25).
    if (size.width() >= 1.0 && size.height() >= 1.0) size /= 2.0;
    return QRectF(QPointF(insideOffset(centre.x() - size.width() / 2, size.width()),
                          insideOffset(centre.y() - size.height() / 2, size.height())),
                  size);
}
