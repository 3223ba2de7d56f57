#include "scene/decodeImage.h"

#include <QImage>
#include <QImageReader>
#include <cstring>
#include <stdexcept>

std::shared_ptr<orvessa::Frame> decodeImage(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage loaded = reader.read();
    if (loaded.isNull() || loaded.width() > 8192 || loaded.height() > 8192)
        throw std::runtime_error("Imagen inválida o demasiado grande");
    const QImage rgba = loaded.convertToFormat(QImage::Format_RGBA8888);
    auto frame = std::make_shared<orvessa::Frame>(rgba.width(), rgba.height());
    const size_t line = size_t(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(frame->data.data() + line * size_t(y), rgba.constScanLine(y), line);
    return frame;
}
