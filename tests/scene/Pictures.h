#pragma once
// Small picture helpers shared by the scene tests: solid frames, painting one
// layer the way the compositor sets up its painter, and finding ink.
#include "scene/drawLayer.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <functional>
#include <memory>

namespace scene_test {

// A frame whose pixel (x, y) is colour(x, y).
inline std::shared_ptr<orvessa::Frame> frameOf(int w, int h, const std::function<QColor(int, int)>& colour) {
    auto frame = std::make_shared<orvessa::Frame>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor c = colour(x, y);
            uint8_t* p = frame->data.data() + (size_t(y) * w + x) * 4;
            p[0] = uint8_t(c.red());
            p[1] = uint8_t(c.green());
            p[2] = uint8_t(c.blue());
            p[3] = uint8_t(c.alpha());
        }
    return frame;
}

inline std::shared_ptr<orvessa::Frame> solidFrame(int w, int h, QColor c) {
    return frameOf(w, h, [c](int, int) { return c; });
}

// `layer` painted into `rect` of a picture filled with `ground`, as the
// compositor's painter would (opacity, smooth scaling, text antialiasing).
inline QImage paintOne(const Layer& layer, const QRectF& rect, QSize size, QColor ground,
                       const orvessa::Frame* camera = nullptr) {
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(ground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(layer.opacity);
    drawLayer(painter, layer, rect, size.height(), camera);
    return image;
}

// The bounding box of every pixel that differs from `ground`.
inline QRect inkBox(const QImage& image, QColor ground, QRect within = QRect()) {
    if (within.isNull()) within = image.rect();
    const QRgb g = ground.rgba();
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (image.pixel(x, y) != g) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Brightest red value within `area`.
inline int maxRed(const QImage& image, QRect area) {
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, qRed(image.pixel(x, y)));
    return best;
}

}  // namespace scene_test
