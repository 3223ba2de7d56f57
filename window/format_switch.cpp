// Landscape / portrait: the stream Program's size, allowed only while
// nothing is sent or recorded.
#include "window/StudioWindow.h"

#include "media/Media.h"
#include "ui/Canvas.h"

void StudioWindow::switchFormat(int index) {
    if (outputsExist()) return;
    format = index == 0 ? QSize(1920, 1080) : QSize(1080, 1920);
    retireMedia(std::move(camera));
    camera = std::make_shared<Media>(format.width(), format.height(), nullptr, "", true, false);
    cameraIndex = -2;
    replaceProgram(streamProgram, SceneDef());
    const QSize edited = editing == 0 ? format : hallSize;
    canvas->aspect = double(edited.width()) / double(edited.height());
    // A source that cannot be opened again (a file since moved, a stick
    // pulled out) keeps the one it had; the first such one is named.
    QString failed;
    for (SceneDef& s : scenes[0]) {
        for (Layer& layer : s.layers) {
            if (!layer.media || (layer.kind != Layer::Screen && layer.kind != Layer::Video)) continue;
            try {
                std::shared_ptr<Media> fresh =
                    layer.kind == Layer::Screen
                        ? std::make_shared<Media>(format.width(), format.height(), nullptr, "", false, true)
                        : openMedia(layer.uri);
                retireMedia(std::move(layer.media));
                layer.media = std::move(fresh);
            } catch (const std::exception& error) {
                if (failed.isEmpty()) failed = T(error.what()) + ": " + layer.name;
            }
        }
    }
    const QString done = T("Formato cambiado. Reconecta las fuentes para el perfil elegido.");
    notify(failed.isEmpty() ? done : done + " " + failed);
}
