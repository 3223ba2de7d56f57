/*
 * Holds what is derived from source frames so that it is computed once: whether they are opaque,
 * live frames converted to premultiplied pixels, and still pictures scaled to their place.
 * `beginTick` starts each tick by dropping what is out of date, and the lookups then fill the
 * caches on demand. Live frames are known by address only and are converted again each tick, while
 * still pictures are tracked by weak pointers, so the cache does not keep them alive. A still goes
 * through `converted` first, which lets several placements share one conversion.
 */
#include "scene/SourceCache.h"

#include "scene/drawLayer.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

void SourceCache::beginTick() {
    ++tick;
    // These entries hold bare addresses, and the pixels behind an address may differ by the next
    // tick, so the answers last for one tick only.
    opaqueEntries.clear();
    std::erase_if(stillOpacity, [](const auto& e) { return e.first.expired(); });
    std::erase_if(liveEntries, [this](const LiveEntry& e) { return e.converted < tick - 1; });
    std::erase_if(stillEntries, [this](const StillEntry& e) { return e.lastUsed < tick - 1 || e.frame.expired(); });
    // Runs after the stills are pruned, because a conversion is kept only while some placement of
    // its picture remains.
    std::erase_if(conversions, [this](const auto& c) {
        if (c.first.expired()) return true;
        const auto* key = c.first.lock().get();
        return std::none_of(stillEntries.begin(), stillEntries.end(),
                            [key](const StillEntry& e) { return e.key == key; });
    });
}

namespace {

// Whether every A byte of `bytes` bytes of RGBA pixels is 255.
bool allOpaque(const uint8_t* p, size_t bytes) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    // Takes 16 pixels per round. ANDing the four blocks leaves an alpha byte at 255 only if it was
    // 255 in all of them, so one comparison settles the round.
    for (; i + 64 <= bytes; i += 64) {
        __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        for (size_t k = 16; k < 64; k += 16)
            all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) != 0xffff) return false;
    }
#endif
    // Moves to the A byte of the first pixel not yet checked. For 72 bytes the SSE loop covers 0
    // to 63, and this one reads bytes 67 and 71; without SSE2 it checks every pixel.
    for (i += 3; i < bytes; i += 4)
        if (p[i] != 255) return false;
    return true;
}

bool allOpaque(const orvessa::Frame& frame) {
    const size_t row = size_t(frame.width) * 4;
    // Without row padding the frame is checked as one block; otherwise row by row, so that padding
    // bytes are not taken for alpha.
    if (size_t(frame.stride()) == row) return allOpaque(frame.bits(), row * size_t(frame.height));
    for (int y = 0; y < frame.height; ++y)
        if (!allOpaque(frame.bits() + size_t(y) * size_t(frame.stride()), row)) return false;
    return true;
}

}  // namespace

bool SourceCache::opaque(const orvessa::Frame& frame) {
    // A frame with an alpha channel of its own is never assumed to fill its
    // place: painted over what is below, it shows the same either way.
    if (frame.format != orvessa::Frame::Format::Rgba) return frame.opaque();
    for (const OpaqueEntry& e : opaqueEntries)
        if (e.frame == &frame) return e.opaque;
    opaqueEntries.push_back({&frame, allOpaque(frame)});
    return opaqueEntries.back().opaque;
}

bool SourceCache::opaque(const std::shared_ptr<orvessa::Frame>& picture) {
    for (const auto& e : stillOpacity)
        if (e.first.lock() == picture) return e.second;
    stillOpacity.emplace_back(picture, allOpaque(*picture));
    return stillOpacity.back().second;
}

QImage SourceCache::live(const orvessa::Frame& frame) {
    if (frame.format == orvessa::Frame::Format::Rgb32) return layer_paint::wrap(frame);
    const QSize size(frame.width, frame.height);
    // The size is compared too, since a frame at the same address may have changed dimensions and
    // the stored image is painted over in place.
    auto entry = std::find_if(liveEntries.begin(), liveEntries.end(),
                              [&](const LiveEntry& e) { return e.frame == &frame && e.image.size() == size; });
    // Already converted during this tick, so a frame shown in several places is converted once.
    if (entry != liveEntries.end() && entry->converted == tick) return entry->image;
    if (entry == liveEntries.end()) {
        liveEntries.push_back({&frame, QImage(size, QImage::Format_ARGB32_Premultiplied), tick});
        entry = liveEntries.end() - 1;
    }
    entry->converted = tick;
    QPainter painter(&entry->image);
    // Source mode replaces the old pixels, alpha included; the default mode would blend a
    // translucent frame over the previous one.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, layer_paint::wrap(frame));
    return entry->image;
}

const QImage& SourceCache::converted(const std::shared_ptr<orvessa::Frame>& frame) {
    for (const auto& c : conversions)
        if (c.first.lock() == frame) return c.second;
    conversions.emplace_back(frame, layer_paint::wrap(*frame).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return conversions.back().second;
}

SourceCache::Placed SourceCache::still(const std::shared_ptr<orvessa::Frame>& frame, const QRectF& rect, bool cover,
                                       QSize outputSize) {
    // The address is a quick first test. Locking the weak pointer then confirms that it is the
    // same picture and not a new one at a reused address.
    for (StillEntry& e : stillEntries)
        if (e.key == frame.get() && e.rect == rect && e.cover == cover && e.outputSize == outputSize &&
            e.frame.lock() == frame) {
            e.lastUsed = tick;
            return e.placed;
        }
    const QImage& picture = converted(frame);
    // Only the part inside the output is painted and stored, so a picture enlarged far beyond the
    // frame costs no more than the frame's size.
    const QRect bounds = layer_paint::pixelsWithin(layer_paint::pictureTarget(picture.size(), rect, cover),
                                                   QRect(QPoint(0, 0), outputSize));
    Placed placed{QImage(), bounds.topLeft()};
    if (!bounds.isEmpty()) {
        placed.image = QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        placed.image.fill(Qt::transparent);
        QPainter painter(&placed.image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Shifts output coordinates so that the top left of `bounds` falls on the image's first
        // pixel; `origin` undoes the shift when it is drawn.
        painter.translate(-bounds.topLeft());
        layer_paint::drawPicture(painter, picture, rect, cover);
    }
    // Stored even when nothing is visible: the null image records that, and the next call skips
    // the work.
    stillEntries.push_back({frame, frame.get(), rect, cover, outputSize, std::move(placed), tick});
    return stillEntries.back().placed;
}
