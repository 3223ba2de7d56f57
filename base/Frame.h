#pragma once
#include <cstdint>
#include <vector>

namespace orvessa {

// One RGBA picture: R, G, B, A bytes per pixel, rows top to bottom, tightly
// packed (stride = width * 4). The layout equals QImage::Format_RGBA8888, so
// a frame can be wrapped as an image without copying. Passed around as
// std::shared_ptr<Frame>, or borrowed as const Frame* for one call.
struct Frame {
    // An empty frame (0 x 0, no pixels): a source before its first picture,
    // or after its picture was dropped.
    Frame() = default;
    // Opaque black pixels; throws std::runtime_error("Invalid frame dimensions")
    // unless both sides are within 1..8192.
    Frame(int width, int height);

    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;
};

}  // namespace orvessa
