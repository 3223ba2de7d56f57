#pragma once
// Byte order of the pictures the outputs are fed. Rgba is orvessa::Frame's
// order; Bgrx is the painter's native order on little-endian machines
// (QImage::Format_RGB32 / Format_ARGB32_Premultiplied with opaque alpha),
// which spares a conversion of every Program picture.
enum class PixelOrder { Rgba, Bgrx };
