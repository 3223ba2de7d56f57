#pragma once
// The Program picture (four bytes a pixel, opaque) into I420 for the
// encoders, in the studio's own code: the media framework's generic
// converter took about a third of a frame's time for a 1080p picture on
// one core, as much as the conversion and both encoders together can spare.
//
// Luma and chroma use the matrix and range the encoders assume for I420 of
// this size without colorimetry in its caps (BT.709 limited range for HD,
// BT.601 for SD), so the pictures mean what they meant when the framework
// converted them. Each chroma sample is the mean of its 2 x 2 pixels.
//
// Any thread: an instance is immutable after construction, and convert()
// touches only the memory it is given.
#include "output/PixelOrder.h"

#include <gst/video/video.h>

#include <cstdint>

class RgbToI420 {
public:
    // The instruction sets a picture can be converted with; Best is the
    // widest this processor runs (checked once). Every path gives the same
    // bytes.
    enum class Path { Scalar, Avx2, Best };
    static bool available(Path path);

    RgbToI420(int width, int height, PixelOrder order);

    // The I420 layout of the output (offsets, strides, size), as the
    // framework lays out a buffer of these caps.
    const GstVideoInfo& layout() const { return info; }

    // `pixels`: height rows of width pixels, `stride` bytes apart; `out`:
    // layout().size bytes.
    void convert(const uint8_t* pixels, int stride, uint8_t* out, Path path = Path::Best) const;

    // Fixed-point weights, 15 fractional bits, for the byte at each offset
    // of a pixel (zero for the unused byte). Luma takes one pixel, chroma
    // the sum of four.
    struct Weights {
        int16_t y[4];
        int16_t u[4];
        int16_t v[4];
    };
    static constexpr int fraction = 15;

private:
    void convertRows(const uint8_t* top, const uint8_t* bottom, int pair, uint8_t* out, Path path) const;

    GstVideoInfo info;
    Weights weights{};
    int lumaOffset = 16;  // black's luma: 16 in limited range
};
