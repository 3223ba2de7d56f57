#pragma once
// A named scene: its layers in painting order (index 0 at the back).
#include "scene/Layer.h"

#include <QJsonObject>
#include <QString>
#include <vector>

struct SceneDef {
    QString name;
    std::vector<Layer> layers;

    // Exactly {"name": name, "layers": [each layer's toJson, in order]}.
    QJsonObject toJson() const;
    // "name" (missing: empty) and "layers"; an element that is not an object
    // reads as a default layer. Never fails.
    static SceneDef fromJson(const QJsonObject& object);
};

// The scene a Program starts with and that replaces an emptied list:
// program 0 (stream) a full-frame camera; any other number (hall screens) a
// dark background carrying the live subtitles.
SceneDef defaultScene(int program);
