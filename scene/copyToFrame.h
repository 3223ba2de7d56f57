#pragma once
// The RGBA bytes the outputs take, from a composed picture: into `frame`,
// resized as needed. Pictures in the compositor's opaque 32-bit format take
// a fast path (a byte swap, with SSE2 where there is one); any other format
// is converted first.
#include "base/Frame.h"

#include <QImage>

void copyToFrame(const QImage& picture, orvessa::Frame& frame);
