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
    streamProgram = SceneDef();
    const QSize edited = editing == 0 ? format : hallSize;
    canvas->aspect = double(edited.width()) / double(edited.height());
    for (SceneDef& s : scenes[0]) {
        for (Layer& layer : s.layers) {
            if (!layer.media) continue;
            std::shared_ptr<Media> fresh;
            if (layer.kind == Layer::Screen)
                fresh = std::make_shared<Media>(format.width(), format.height(), nullptr, "", false, true);
            else if (layer.kind == Layer::Video)
                fresh = openMedia(layer.uri);
            else
                continue;
            retireMedia(std::move(layer.media));
            layer.media = std::move(fresh);
        }
    }
    notify(T("Formato cambiado. Reconecta las fuentes para el perfil elegido."));
}
