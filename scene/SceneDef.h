#pragma once
// A named scene: its layers in painting order (index 0 at the back).
#include "scene/Layer.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

struct SceneDef {
    // A scene holds at most this many layers: every one is painted on every
    // frame, so a runaway file must not stall the interface.
    static constexpr size_t maxLayers = 200;

    QString name;
    std::vector<Layer> layers;

    // Exactly {"name": name, "layers": [each layer's toJson, in order]}.
    QJsonObject toJson() const;
    // "name" (missing: empty) and "layers"; an element that is not an object
    // reads as a default layer. Never fails: layers past maxLayers are left
    // out, and one line naming the scene and how many is added to `warnings`
    // (when given).
    static SceneDef fromJson(const QJsonObject& object, QStringList* warnings = nullptr);
};

// The scene a Program starts with and that replaces an emptied list:
// program 0 (stream) a full-frame camera; any other number (hall screens) a
// dark background carrying the live subtitles.
SceneDef defaultScene(int program);

// The name of a new layer of `kind` in `scene`: its label and the number
// after the highest one the layers of that kind carry ("Texto 1" when there
// is none, "Texto 3" beside "Texto 2", "Cámara 2" beside the default
// scene's "Cámara"); names the operator changed do not count.
QString newLayerName(const SceneDef& scene, Layer::Kind kind);
