#pragma once
// The reference way of painting a scene: a fresh RGBA picture and drawLayer
// for every layer, text laid out anew. Tests compare the compositor's cached
// pictures with it; the compose benchmark measures it for comparison.
#include "scene/Compositor.h"
#include "scene/drawLayer.h"

#include <QPainter>

inline QImage plainComposition(SceneDef scene, const Composition& c) {
    QImage image(c.width, c.height, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (Layer& layer : scene.layers) {
        if (layer.kind == Layer::Subtitle) fillCaptions(layer, c.captions, c.preview);
        if (!layer.visible || layer.opacity <= 0) continue;
        painter.setOpacity(layer.opacity);
        const QRectF r(layer.rect.x() * c.width, layer.rect.y() * c.height, layer.rect.width() * c.width,
                       layer.rect.height() * c.height);
        drawLayer(painter, layer, r, c.height, c.camera);
    }
    return image;
}
