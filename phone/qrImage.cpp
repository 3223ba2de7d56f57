/*
 * Encodes a text with libqrencode and paints every dark module as a square block on a white image;
 * empty text, a scale below 1 or a failed encoding gives a null image.
 */
#include "phone/qrImage.h"

#include <qrencode.h>

#include <memory>

namespace {

constexpr int kQuietModules = 4;

}  // namespace

QImage qrImage(const QString& text, int scale) {
    if (text.isEmpty() || scale < 1) return {};
    const QByteArray bytes = text.toUtf8();
    // Medium correction: a phone reads it off a screen across a room.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code) return {};
    // The border counts on both sides: 21 modules at scale 4 give (21 + 8) * 4 = 116 pixels.
    const int side = (code->width + 2 * kQuietModules) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit of the byte tells dark from light.
            if (!(code->data[y * code->width + x] & 1)) continue;
            const int left = (x + kQuietModules) * scale, top = (y + kQuietModules) * scale;
            for (int dy = 0; dy < scale; ++dy) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(top + dy));
                std::fill(row + left, row + left + scale, qRgb(0, 0, 0));
            }
        }
    }
    return image;
}
