#pragma once
// A layer with every field away from its default, so that a field lost on
// the way out to JSON or back in shows up in a comparison.
#include "scene/Layer.h"

namespace sorvanta_test {

inline Layer everyFieldLayer(Layer::Kind kind, const QString& name = QString::fromUtf8("Capa ñ")) {
    Layer layer;
    layer.kind = kind;
    layer.name = name;
    layer.visible = false;
    layer.opacity = 0.4;
    layer.rect = QRectF(0.1, -0.2, 0.5, 1.5);
    layer.cover = true;
    layer.path = "/tmp/logo.png";
    layer.text = "Juan 3:16\nPorque de tal manera";
    layer.reference = "Juan 3:16";
    layer.font = "DejaVu Sans";
    layer.size = 90;
    layer.bold = false;
    layer.color = QColor(10, 20, 30, 40);
    layer.background = QColor(1, 2, 3, 0);
    layer.align = 33;
    layer.shadow = false;
    layer.uri = "rtmp://127.0.0.1/live";
    layer.sound = false;
    layer.fill = QColor(200, 100, 50, 25);
    return layer;
}

}  // namespace sorvanta_test
