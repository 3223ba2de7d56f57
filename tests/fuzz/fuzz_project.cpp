// The project reader: any bytes as the contents of a ".orvessa" file. A file
// that reads must give lists within their limits, current indexes inside
// them, whole characters in its title, and the same document when written
// and read again.
#include "FuzzInput.h"
#include "project/ProjectFile.h"

#include <QJsonDocument>

#include <stdexcept>

namespace {

bool wholeCharacters(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && (i + 1 == text.size() || !text[i + 1].isLowSurrogate())) return false;
        if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate())) return false;
    }
    return true;
}

bool withinLimits(const std::vector<SceneDef>& scenes, int current) {
    if (scenes.empty() || scenes.size() > ProjectFile::maxScenes) return false;
    for (const SceneDef& scene : scenes)
        if (scene.layers.size() > SceneDef::maxLayers) return false;
    return current >= 0 && current < int(scenes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonObject root = QJsonDocument::fromJson(fuzz_input::bytes(data, size)).object();
    ProjectFile file;
    try {
        file = ProjectFile::fromJson(root);
    } catch (const std::runtime_error&) {
        return 0;  // refused with its message
    }
    if (!withinLimits(file.scenes, file.current) || !withinLimits(file.hall, file.currentHall)) FUZZ_FAIL();
    if (file.title.size() > ProjectFile::maxTitle) FUZZ_FAIL();
    // A title cut from well-formed text stays well-formed.
    if (wholeCharacters(root.value("title").toString()) && !wholeCharacters(file.title)) FUZZ_FAIL();
    const QJsonObject written = file.toJson();
    if (ProjectFile::fromJson(written).toJson() != written) FUZZ_FAIL();
    return 0;
}
