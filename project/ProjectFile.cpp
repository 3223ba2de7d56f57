/*
 * Turns a project between its JSON text and the scene lists and options in memory. Writing goes
 * from the value to a JSON document and replaces the file in one commit. Reading checks size,
 * version and gain before it builds any scene, then fills empty lists and clamps the indexes, so a
 * result always has a scene to select in both lists. Layers come out of reading with paths and
 * URIs; a separate later pass calls the openers and collects their failures instead of stopping.
 */
#include "project/ProjectFile.h"

#include "base/cutText.h"
#include "i18n/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

namespace {

QJsonArray scenesToJson(const std::vector<SceneDef>& scenes) {
    QJsonArray array;
    for (const SceneDef& scene : scenes) array.append(scene.toJson());
    return array;
}

// At most maxScenes scenes; `list` names the Program in the warning.
std::vector<SceneDef> scenesFromJson(const QJsonValue& value, const QString& list, QStringList& warnings) {
    // A missing key or a value that is not an array gives an empty array here, so the list comes
    // back empty and fromJson puts the default scene in it.
    const QJsonArray array = value.toArray();
    const qsizetype kept = std::min(array.size(), qsizetype(ProjectFile::maxScenes));
    std::vector<SceneDef> scenes;
    scenes.reserve(size_t(kept));
    for (qsizetype i = 0; i < kept; ++i) scenes.push_back(SceneDef::fromJson(array.at(i).toObject(), &warnings));
    // With 203 entries and a limit of 200, the first 200 are kept and the warning counts 3 left
    // out.
    if (array.size() > kept)
        warnings << T("%1: se omitieron %2 escenas (como máximo %3 por lista)")
                        .arg(list)
                        .arg(array.size() - kept)
                        .arg(ProjectFile::maxScenes);
    return scenes;
}

// Leaves the rectangle at Layer's own default; callers that want another placement set it
// afterwards.
Layer fullFrame(Layer::Kind kind, const QString& name) {
    Layer layer;
    layer.kind = kind;
    layer.name = name;
    return layer;
}

// Older single-scene projects: a camera unless "scene" says otherwise, an
// optional picture (corner logo, or the full frame for "scene" 2) and an
// optional video, in that order.
SceneDef versionOneScene(const QJsonObject& root) {
    SceneDef scene;
    scene.name = T("Escena 1");
    const int layout = root.value("scene").toInt(0);
    if (layout == 0) scene.layers.push_back(fullFrame(Layer::Camera, T("Cámara")));
    const QString image = root.value("image").toString();
    if (!image.isEmpty()) {
        Layer logo = fullFrame(Layer::Image, QFileInfo(image).fileName());
        logo.path = image;
        // Fractions of the output, not pixels: at 1920 wide the logo starts at 1536 and is about
        // 326 wide, ending at 0.97 of the width.
        if (layout != 2) logo.rect = QRectF(0.8, 0.03, 0.17, 0.17);
        scene.layers.push_back(logo);
    }
    const QString media = root.value("media").toString();
    if (!media.isEmpty()) {
        Layer video = fullFrame(Layer::Video, T("Video"));
        video.uri = media;
        scene.layers.push_back(video);
    }
    return scene;
}

// Needs a non-empty list, since an empty one would give std::clamp an upper bound of -1, below its
// lower bound. With 3 scenes, 7 becomes 2 and -1 becomes 0.
int clampIndex(int index, const std::vector<SceneDef>& scenes) {
    return std::clamp(index, 0, int(scenes.size()) - 1);
}

// One layer's picture or source; throws what its opener throws.
void openLayer(Layer& layer, const LayerOpeners& openers) {
    // An empty path or URI calls no opener, so such a layer adds no problem line.
    if (layer.kind == Layer::Image && !layer.path.isEmpty())
        layer.image = openers.image(layer.path);
    else if (layer.kind == Layer::Video && !layer.uri.isEmpty())
        layer.media = openers.video(layer.uri);
    else if (layer.kind == Layer::Screen)
        layer.media = openers.screen();
}

// The try block sits inside the inner loop so that one failing layer does not keep the following
// ones from opening.
void openScenes(std::vector<SceneDef>& scenes, const LayerOpeners& openers, QStringList& problems) {
    for (SceneDef& scene : scenes) {
        for (Layer& layer : scene.layers) {
            try {
                openLayer(layer, openers);
            } catch (const std::exception& e) {
                layer.image.reset();
                layer.media.reset();
                problems << layer.name + ": " + T(e.what());
            }
        }
    }
}

}  // namespace

void ProjectFile::checkOutputsStopped(bool anyOutputRunning) {
    if (anyOutputRunning) throw std::runtime_error("Detén salidas antes de abrir/guardar proyecto");
}

QJsonObject ProjectFile::toJson() const {
    return QJsonObject{
        {"version", writtenVersion},
        {"vertical", vertical},
        {"current", current},
        {"currentHall", currentHall},
        {"scenes", scenesToJson(scenes)},
        {"hall", scenesToJson(hall)},
        {"band", band},
        {"title", title},
        {"gain", gain},
    };
}

ProjectFile ProjectFile::fromJson(const QJsonObject& root) {
    // A missing version reads as 0 and is refused; text that does not parse therefore ends in the
    // version error.
    const int version = root.value("version").toInt(0);
    if (version < 1 || version > writtenVersion) throw std::runtime_error("Versión de proyecto inválida");
    // The default of -1 lies outside the range, so a missing or non-whole gain is refused rather
    // than replaced.
    const int gain = root.value("gain").toInt(-1);
    if (gain < 0 || gain > 200) throw std::runtime_error("Opciones de proyecto inválidas");

    ProjectFile file;
    file.gain = gain;
    file.vertical = root.value("vertical").toBool(false);
    file.band = root.value("band").toBool(false);
    file.title = cutText(root.value("title").toString(), maxTitle);
    if (version == 1) {
        file.scenes.push_back(versionOneScene(root));
    } else {
        file.scenes = scenesFromJson(root.value("scenes"), QStringLiteral("Redes"), file.warnings);
        file.hall = scenesFromJson(root.value("hall"), T("Pantallas de sala"), file.warnings);
    }
    // Both lists must be filled before clampIndex runs. A version 1 project brings no hall list,
    // so its hall comes from here.
    if (file.scenes.empty()) file.scenes.push_back(defaultScene(0));
    if (file.hall.empty()) file.hall.push_back(defaultScene(1));
    file.current = clampIndex(root.value("current").toInt(0), file.scenes);
    file.currentHall = clampIndex(root.value("currentHall").toInt(0), file.hall);
    return file;
}

void ProjectFile::save(const QString& path) const {
    QSaveFile file(path);
    const QByteArray json = QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
    // The conditions run in order and stop at the first failure. After a short write commit is not
    // reached, and QSaveFile drops its temporary file when destroyed.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        throw std::runtime_error("No se pudo guardar proyecto");
}

ProjectFile ProjectFile::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes) throw std::runtime_error("Proyecto inválido");
    // Bounded read as well: a device or pipe reports no size.
    const QByteArray bytes = file.read(maxBytes + 1);
    // The one extra byte requested tells a file of exactly 4194304 bytes, which is accepted, from
    // a longer one.
    if (bytes.size() > maxBytes) throw std::runtime_error("Proyecto inválido");
    return fromJson(QJsonDocument::fromJson(bytes).object());
}

QStringList ProjectFile::openLayers(const LayerOpeners& openers) {
    QStringList problems;
    openScenes(scenes, openers, problems);
    openScenes(hall, openers, problems);
    return problems;
}
