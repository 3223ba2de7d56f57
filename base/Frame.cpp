/*
 * Builds frames that own their pixels or borrow them, and reads single pixels from either kind
 * through the same bits() and stride() accessors.
 */
#include "base/Frame.h"

#include <cstring>
#include <stdexcept>

namespace orvessa {

Frame::Frame(int w, int h) {
    // Checked before the size is computed, which limits an owned frame to 8192 * 8192 * 4 =
    // 268435456 bytes.
    if (w < 1 || w > 8192 || h < 1 || h > 8192) throw std::runtime_error("Invalid frame dimensions");
    width = w;
    height = h;
    data.assign(size_t(w) * size_t(h) * 4, 0);
    for (size_t i = 3; i < data.size(); i += 4) data[i] = 255;
}

Frame Frame::borrow(int width, int height, Format format, const uint8_t* pixels, int stride,
                    std::shared_ptr<const void> keep) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.format = format;
    frame.borrowed = pixels;
    frame.borrowedStride = stride;
    frame.keep = std::move(keep);
    return frame;
}

std::array<uint8_t, 4> Frame::rgba(int x, int y) const {
    const uint8_t* p = bits() + size_t(y) * size_t(stride()) + size_t(x) * 4;
    if (format == Format::Rgba) return {p[0], p[1], p[2], p[3]};
    uint32_t word;
    // Copying avoids an unaligned read; the word 0x80112233 in Argb32 gives {0x11, 0x22, 0x33,
    // 0x80}.
    std::memcpy(&word, p, 4);
    const uint8_t alpha = format == Format::Rgb32 ? 255 : uint8_t(word >> 24);
    return {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), alpha};
}

}  // namespace orvessa
