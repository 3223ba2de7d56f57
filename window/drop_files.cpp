// Picture and video files dropped on Preview become layers of the Preview
// scene where they were dropped, in the order they came (the last one on
// top), each a little below and right of the one before so none hides the
// next. A file that cannot be a layer is named on the status line and the
// others still come. GUI thread only.
#include "window/StudioWindow.h"

#include "ui/Canvas.h"
#include "ui/Placement.h"

#include <QFileInfo>
#include <QUrl>

namespace {

enum class Dropped { Picture, Video, Other };

Dropped droppedKind(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const char* s : {"png", "jpg", "jpeg", "bmp", "webp"})
        if (suffix == QLatin1String(s)) return Dropped::Picture;
    for (const char* s : {"webm", "mp4", "mov", "mkv"})
        if (suffix == QLatin1String(s)) return Dropped::Video;
    return Dropped::Other;
}

// How far each further file of one drop lands from the one before.
constexpr double cascade = 0.03;

}  // namespace

void StudioWindow::dropFiles(const QList<QUrl>& urls, QPointF at) {
    int placed = 0;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        const Dropped kind = url.isLocalFile() ? droppedKind(path) : Dropped::Other;
        if (kind == Dropped::Other) {
            notify(T("Archivo no admitido: ") + (path.isEmpty() ? url.toDisplayString() : QFileInfo(path).fileName()));
            continue;
        }
        const std::size_t before = scene()->layers.size();
        try {
            if (kind == Dropped::Picture)
                addImageLayer(path);
            else
                addVideoLayer(QUrl::fromLocalFile(path).toString());
        } catch (const std::exception& error) {
            notify(T(error.what()));
            continue;
        }
        auto& layers = scene()->layers;
        if (layers.size() != before + 1) continue;
        Layer& layer = layers.back();
        layer.rect = droppedRect(layer.rect, at + QPointF(cascade, cascade) * placed++);
    }
    refreshProps();
    canvas->update();
}
