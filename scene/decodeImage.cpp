#include "scene/decodeImage.h"

#include <QImage>
#include <QImageReader>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int maxSide = 8192;
// The largest picture the side rule lets through, decoded at 8 bytes a pixel
// (16-bit channels), in the reader's MiB; Qt's default of 128 would refuse
// pictures the rule accepts.
constexpr int allocationLimitMiB = int(qint64(maxSide) * maxSide * 8 / (1024 * 1024));

[[noreturn]] void refuse() {
    throw std::runtime_error("Imagen inválida o demasiado grande");
}

// The size, aspect kept, at which `size` just covers `output`; `size` itself
// when it is not larger.
QSize coveringSize(QSize size, QSize output) {
    if (output.isEmpty() || size.isEmpty()) return size;
    const qint64 w = size.width(), h = size.height(), ow = output.width(), oh = output.height();
    if (w <= ow || h <= oh) return size;
    // The side that binds takes the output's length exactly; the other is
    // rounded up, so the picture never falls short of covering.
    if (ow * h >= oh * w) return QSize(int(ow), int((h * ow + w - 1) / w));
    return QSize(int((w * oh + h - 1) / h), int(oh));
}

}  // namespace

std::shared_ptr<orvessa::Frame> decodeImage(const QString& path, QSize output) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(allocationLimitMiB);
    // The header's size, when the format tells it, refuses an oversized
    // picture before any decoding and lets the decoder scale as it reads.
    const QSize declared = reader.size();
    if (declared.width() > maxSide || declared.height() > maxSide) refuse();
    if (declared.isValid()) {
        const QSize wanted = coveringSize(declared, output);
        if (wanted != declared) reader.setScaledSize(wanted);
    }
    QImage loaded = reader.read();
    if (loaded.isNull() || loaded.width() > maxSide || loaded.height() > maxSide) refuse();
    const QSize wanted = coveringSize(loaded.size(), output);
    if (wanted != loaded.size()) loaded = loaded.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage rgba = loaded.convertToFormat(QImage::Format_RGBA8888);
    auto frame = std::make_shared<orvessa::Frame>(rgba.width(), rgba.height());
    const size_t line = size_t(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(frame->data.data() + line * size_t(y), rgba.constScanLine(y), line);
    return frame;
}
