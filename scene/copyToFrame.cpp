/*
 * Fills a tightly packed RGBA frame row by row, either through a Qt conversion or by reordering
 * the bytes of each 32-bit word in place of one.
 */
#include "scene/copyToFrame.h"

#include <QSysInfo>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

void copyToFrame(const QImage& picture, orvessa::Frame& frame) {
    // A frame already of the right size keeps its buffer, so repeated calls at one size allocate
    // nothing here.
    if (frame.width != picture.width() || frame.height != picture.height())
        frame = orvessa::Frame(picture.width(), picture.height());
    // The word arithmetic below yields R, G, B, A in memory only on a little-endian machine.
    if (picture.format() != QImage::Format_RGB32 || QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
        const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
        const size_t line = size_t(frame.width) * 4;
        // Copied by rows because a QImage's stride may exceed width × 4.
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(frame.data.data() + line * size_t(y), rgba.constScanLine(y), line);
        return;
    }
    // 0xffRRGGBB words to R, G, B, 255 bytes: swap the red and blue bytes.
    for (int y = 0; y < frame.height; ++y) {
        const uchar* in = picture.constScanLine(y);
        uint8_t* out = frame.data.data() + size_t(y) * size_t(frame.width) * 4;
        // Shared by both loops: at width 1366 the first handles 1364 pixels, the second the last
        // 2.
        int x = 0;
#ifdef __SSE2__
        const __m128i greenAlpha = _mm_set1_epi32(int(0xff00ff00u)), low = _mm_set1_epi32(0xff);
        const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
        for (; x + 4 <= frame.width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
            const __m128i red = _mm_and_si128(_mm_srli_epi32(v, 16), low);
            const __m128i blue = _mm_slli_epi32(_mm_and_si128(v, low), 16);
            const __m128i swapped = _mm_or_si128(_mm_and_si128(v, greenAlpha), _mm_or_si128(red, blue));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_or_si128(swapped, opaque));
        }
#endif
        for (; x < frame.width; ++x) {
            quint32 p;
            std::memcpy(&p, in + x * 4, 4);
            // 0xff112233 becomes 0xff332211, stored as bytes 11 22 33 ff; alpha is forced to 255
            // whatever the unused byte held.
            const quint32 v = 0xff000000u | ((p & 0xffu) << 16) | (p & 0xff00u) | ((p >> 16) & 0xffu);
            std::memcpy(out + x * 4, &v, 4);
        }
    }
}
