/*
 * Turns scenes into JSON and back, builds the scene a program starts with and picks names for new
 * layers. Layer order is kept in both directions, since it is the painting order. Reading stops at
 * `maxLayers` and reports the rest through the optional warnings list.
 */
#include "scene/SceneDef.h"

#include "base/cutText.h"
#include "i18n/Text.h"

#include <QJsonArray>
#include <algorithm>

QJsonObject SceneDef::toJson() const {
    QJsonArray array;
    for (const Layer& layer : layers) array.append(layer.toJson());
    return QJsonObject{{"name", name}, {"layers", array}};
}

SceneDef SceneDef::fromJson(const QJsonObject& object, QStringList* warnings) {
    SceneDef scene;
    scene.name = object.value("name").toString();
    const QJsonArray array = object.value("layers").toArray();
    // Capped before reserving, so a huge array costs no memory here: with 203 elements, 200 are
    // read and the warning reports 3.
    const qsizetype kept = std::min(array.size(), qsizetype(maxLayers));
    scene.layers.reserve(size_t(kept));
    for (qsizetype i = 0; i < kept; ++i) scene.layers.push_back(Layer::fromJson(array.at(i).toObject()));
    if (warnings && array.size() > kept)
        *warnings << T("Escena \"%1\": se omitieron %2 capas (como máximo %3 por escena)")
                         .arg(cutText(scene.name, 80))
                         .arg(array.size() - kept)
                         .arg(maxLayers);
    return scene;
}

namespace {

Layer hallBackground() {
    Layer layer;
    layer.kind = Layer::Color;
    layer.name = T("Fondo");
    layer.fill = QColor(8, 24, 48);
    return layer;
}

Layer hallSubtitles() {
    Layer layer;
    layer.kind = Layer::Subtitle;
    layer.name = T("Subtítulos (IA)");
    layer.rect = QRectF(0.05, 0.08, 0.90, 0.84);
    layer.size = 72;
    layer.align = 33;
    // Alpha 0 makes the text's own background fully transparent, so the dark layer beneath shows
    // through.
    layer.background = QColor(0, 0, 0, 0);
    layer.color = QColor(255, 255, 255);
    layer.bold = true;
    layer.shadow = true;
    layer.font = "Arial";
    return layer;
}

}  // namespace

SceneDef defaultScene(int program) {
    SceneDef scene;
    scene.name = T("Escena 1");
    if (program == 0) {
        Layer camera;
        camera.kind = Layer::Camera;
        camera.name = T("Cámara");
        scene.layers.push_back(camera);
    } else {
        // The background has to come first: index 0 is at the back, and the other order would
        // paint it over the subtitles.
        scene.layers.push_back(hallBackground());
        scene.layers.push_back(hallSubtitles());
    }
    return scene;
}

// Scans the layers of the same kind for the highest number in use and returns the next, so gaps
// are not filled: "Texto 1" and "Texto 3" lead to "Texto 4". A bare label counts as number 1.
QString newLayerName(const SceneDef& scene, Layer::Kind kind) {
    const QString label = Layer::label(kind);
    const QString prefix = label + ' ';
    int highest = 0;
    for (const Layer& layer : scene.layers) {
        if (layer.kind != kind) continue;
        if (layer.name == label) highest = std::max(highest, 1);  // the default scene's "Cámara"
        if (!layer.name.startsWith(prefix)) continue;
        bool number = false;
        const int n = layer.name.mid(prefix.size()).toInt(&number);
        // `number` is false when the rest is not entirely a number, so "Texto 2b" is passed over.
        if (number && n > highest) highest = n;
    }
    return prefix + QString::number(highest + 1);
}
