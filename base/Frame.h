#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvessa {

// One picture. A frame made here owns its pixels: R, G, B, A bytes per
// pixel, rows top to bottom, tightly packed (stride = width * 4) in `data`;
// the layout equals QImage::Format_RGBA8888, so a frame can be wrapped as an
// image without copying. A source's live picture instead borrows pixels that
// live elsewhere (a mapped media buffer), in the painter's own word order,
// and keeps them alive for as long as any copy of the frame exists. Passed
// around as std::shared_ptr<Frame>, or borrowed as const Frame* for one call.
struct Frame {
    // How the pixels are laid out. Rgb32 and Argb32 are 32-bit words
    // 0xAARRGGBB in the machine's byte order (QImage::Format_RGB32 and
    // QImage::Format_ARGB32): B, G, R, A bytes on little-endian machines.
    enum class Format : uint8_t {
        Rgba,    // R, G, B, A bytes, alpha not premultiplied
        Rgb32,   // opaque: the A byte is padding and holds 255 (the painter reads it in some blends)
        Argb32,  // alpha not premultiplied
    };

    // An empty frame (0 x 0, no pixels): a source before its first picture,
    // or after its picture was dropped.
    Frame() = default;
    // Opaque black pixels of its own; throws std::runtime_error("Invalid
    // frame dimensions") unless both sides are within 1..8192.
    Frame(int width, int height);
    // A frame over `pixels` (rows `stride` bytes apart) that it does not own;
    // `keep` keeps them alive and readable while any copy of the frame does.
    static Frame borrow(int width, int height, Format format, const uint8_t* pixels, int stride,
                        std::shared_ptr<const void> keep);

    // The first row and the distance between rows, for both kinds of frame.
    const uint8_t* bits() const { return borrowed ? borrowed : data.data(); }
    int stride() const { return borrowed ? borrowedStride : width * 4; }
    // No pixels at all: nothing to paint.
    bool empty() const { return bits() == nullptr || width <= 0 || height <= 0; }
    // Known from the format alone, without looking at a pixel.
    bool opaque() const { return format == Format::Rgb32; }
    // The pixel at (x, y) as R, G, B, A bytes (for checks and diagnostics).
    std::array<uint8_t, 4> rgba(int x, int y) const;

    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;  // own pixels (Rgba); empty for a borrowed frame
    Format format = Format::Rgba;

private:
    const uint8_t* borrowed = nullptr;
    int borrowedStride = 0;
    std::shared_ptr<const void> keep;
};

}  // namespace orvessa
