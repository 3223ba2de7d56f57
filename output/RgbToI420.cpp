/*
 * Converts four-byte pixels to planar I420 in fixed-point arithmetic. The constructor turns the
 * colour matrix and range of the output layout into integer weights ordered by byte position, so
 * the loops need not know which channel a byte is. convert() walks the picture in pairs of rows,
 * because one chroma row covers two luma rows. In convertRows() the wide path does as many columns
 * as fill its blocks and the scalar path finishes the row, so both must round and clamp alike or a
 * seam would show inside the row.
 */
#include "output/RgbToI420.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#define RGB_TO_I420_X86 1
#endif

namespace {

// 1.0 in fixed point is 32768, one more than int16_t holds, so a stored weight has to stay below
// 1.0.
constexpr int one = 1 << RgbToI420::fraction;

// Byte offsets of red, green and blue in a pixel.
struct Channels {
    int r, g, b;
};

// Bgrx is a native 32-bit word, so its bytes lie B, G, R, x on a little-endian machine and x, R,
// G, B on a big-endian one. Rgba is an order of bytes and is the same on both.
Channels channelsOf(PixelOrder order) {
    if (order == PixelOrder::Rgba) return {0, 1, 2};
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
    return {2, 1, 0};
#else
    return {1, 2, 3};
#endif
}

// Sets the three colour weights only; the unused byte keeps the zero its array was initialised
// with, so its content has no effect.
void place(int16_t (&weights)[4], Channels at, double r, double g, double b) {
    weights[at.r] = int16_t(std::lround(r * one));
    weights[at.b] = int16_t(std::lround(b * one));
    // Green takes what rounding left over, so that grey gives exactly the
    // neutral value: no tint on a black or white picture.
    const double sum = r + g + b;
    // For U in BT.709 limited range, red rounds to -3298 and blue to 14392, so green becomes 0 +
    // 3298 - 14392 = -11094 and the three cancel out on grey.
    weights[at.g] = int16_t(std::lround(sum * one) - weights[at.r] - weights[at.b]);
}

// The scalar path, also the tail of a row the wide path leaves.
inline uint8_t clampByte(int value) {
    return uint8_t(std::clamp(value, 0, 255));
}

inline int weigh(const int16_t (&w)[4], int p0, int p1, int p2, int p3) {
    return w[0] * p0 + w[1] * p1 + w[2] * p2 + w[3] * p3;
}

void scalarLuma(const uint8_t* p, uint8_t* y, int from, int to, const RgbToI420::Weights& w, int offset) {
    // Black's offset and a half for rounding go in before the shift. White with weights that sum
    // to 28142 gives (7176210 + 540672) >> 15 = 235.
    const int add = (offset << RgbToI420::fraction) + one / 2;
    for (int x = from; x < to; ++x) {
        const uint8_t* q = p + 4 * x;
        y[x] = clampByte((weigh(w.y, q[0], q[1], q[2], q[3]) + add) >> RgbToI420::fraction);
    }
}

// Chroma samples from..to of a row pair: the sum of each 2 x 2 block, the
// last column repeated when the width is odd.
void scalarChroma(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* u, uint8_t* v, int from, int to,
                  const RgbToI420::Weights& w) {
    // Two bits more than luma: the weights meet the sum of four pixels, so a single shift also
    // divides by four. On grey the weighted sum is zero and the result is exactly 128.
    constexpr int shift = RgbToI420::fraction + 2;
    const int add = (128 << shift) + (1 << (shift - 1));
    for (int c = from; c < to; ++c) {
        // With a width of 5, sample 2 has its left column at 4 and its right one limited to 4, so
        // it never reads beyond the row.
        const int left = 4 * (2 * c), right = 4 * std::min(2 * c + 1, width - 1);
        int s[4];
        for (int i = 0; i < 4; ++i) s[i] = top[left + i] + top[right + i] + bottom[left + i] + bottom[right + i];
        u[c] = clampByte((weigh(w.u, s[0], s[1], s[2], s[3]) + add) >> shift);
        v[c] = clampByte((weigh(w.v, s[0], s[1], s[2], s[3]) + add) >> shift);
    }
}

#ifdef RGB_TO_I420_X86
// The same arithmetic eight pixels at a time: each pixel's four bytes as
// 16-bit lanes, multiplied by their weights and summed in pairs (madd),
// then the pairs summed (hadd).
__attribute__((target("avx2"))) inline __m256i load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i weighed8(__m256i pixels, __m256i weights) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(pixels, zero), weights);
    const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(pixels, zero), weights);
    // Unpacking works within each 128-bit half, so low holds pixels 0, 1, 4, 5 and high 2, 3, 6,
    // 7. hadd works by halves too, which undoes that split.
    return _mm256_hadd_epi32(low, high);  // pixels 0 ... 7 in order
}

__attribute__((target("avx2"))) inline __m256i broadcast(const int16_t (&w)[4]) {
    long long packed = 0;
    // The cast to uint16_t stops a negative weight from extending its sign over the lanes above
    // it.
    for (int i = 0; i < 4; ++i) packed |= (long long)(uint16_t(w[i])) << (16 * i);
    return _mm256_set1_epi64x(packed);
}

__attribute__((target("avx2"))) int avx2Luma(const uint8_t* p, uint8_t* y, int width, const RgbToI420::Weights& w,
                                             int offset) {
    const __m256i weights = broadcast(w.y);
    const __m256i add = _mm256_set1_epi32((offset << RgbToI420::fraction) + one / 2);
    // Packing by halves leaves the groups of four pixels as 0-3, 8-11 in the low half and 4-7,
    // 12-15 in the high one; taking groups 0, 4, 1, 5 puts them in sequence.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    int x = 0;
    // Only whole blocks of 16 pixels, so no load passes the end of the row. A width of 1930
    // returns 1920 and leaves ten pixels to the scalar path.
    for (; x + 16 <= width; x += 16) {
        const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(weighed8(load(p + 4 * x), weights), add), 15);
        const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(weighed8(load(p + 4 * x + 32), weights), add), 15);
        // The signed pack keeps negative values and those above 255 for packus, which then limits
        // them to 0 ... 255 as clampByte() does.
        const __m256i words = _mm256_packs_epi32(a, b);  // 0-3 8-11 | 4-7 12-15
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm256_castsi256_si128(bytes));
    }
    return x;
}

// Eight pixels of two rows as four 2 x 2 sums, 16-bit lanes per byte:
// blocks 0, 1 in the low half, 2, 3 in the high one.
__attribute__((target("avx2"))) inline __m256i blockSums(__m256i top, __m256i bottom) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i low = _mm256_add_epi16(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero));
    __m256i high = _mm256_add_epi16(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero));
    // Adds the right pixel of each pair onto the left one. Only the lower eight bytes of each half
    // are then meaningful, and the final unpack keeps just those. A sum is at most 4 * 255 = 1020,
    // well within a signed lane for madd.
    low = _mm256_add_epi16(low, _mm256_srli_si256(low, 8));
    high = _mm256_add_epi16(high, _mm256_srli_si256(high, 8));
    return _mm256_unpacklo_epi64(low, high);
}

__attribute__((target("avx2"))) int avx2Chroma(const uint8_t* top, const uint8_t* bottom, uint8_t* u, uint8_t* v,
                                               int width, const RgbToI420::Weights& w) {
    constexpr int shift = RgbToI420::fraction + 2;
    const __m256i wu = broadcast(w.u), wv = broadcast(w.v);
    const __m256i add = _mm256_set1_epi32((128 << shift) + (1 << (shift - 1)));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    // After the dword permute each plane's samples stand as 0, 1, 4, 5, 2, 3, 6, 7, because hadd
    // joined two block sums by halves; this shuffle swaps the middle pairs back.
    const __m128i samples = _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    int c = 0;
    // A step needs 16 real columns for its eight samples, so the repeated column of an odd width
    // is left to scalarChroma().
    for (; 2 * c + 16 <= width; c += 8) {
        const int at = 8 * c;
        const __m256i s0 = blockSums(load(top + at), load(bottom + at));            // blocks 0 1 | 2 3
        const __m256i s1 = blockSums(load(top + at + 32), load(bottom + at + 32));  // blocks 4 5 | 6 7
        const __m256i cu = _mm256_hadd_epi32(_mm256_madd_epi16(s0, wu), _mm256_madd_epi16(s1, wu));
        const __m256i cv = _mm256_hadd_epi32(_mm256_madd_epi16(s0, wv), _mm256_madd_epi16(s1, wv));
        const __m256i words = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(cu, add), shift),
                                                 _mm256_srai_epi32(_mm256_add_epi32(cv, add), shift));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        const __m128i both = _mm_shuffle_epi8(_mm256_castsi256_si128(bytes), samples);  // u 0-7, v 0-7
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + c), both);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + c), _mm_srli_si128(both, 8));
    }
    return c;
}
#endif

RgbToI420::Path best() {
#ifdef RGB_TO_I420_X86
    static const RgbToI420::Path path =
        __builtin_cpu_supports("avx2") ? RgbToI420::Path::Avx2 : RgbToI420::Path::Scalar;
    return path;
#else
    return RgbToI420::Path::Scalar;
#endif
}

}  // namespace

bool RgbToI420::available(Path path) {
    return path != Path::Avx2 || best() == Path::Avx2;
}

RgbToI420::RgbToI420(int width, int height, PixelOrder order) {
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, guint(width), guint(height));
    gdouble kr = 0.2126, kb = 0.0722;
    gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb);
    gint offsets[GST_VIDEO_MAX_COMPONENTS], scales[GST_VIDEO_MAX_COMPONENTS];
    gst_video_color_range_offsets(info.colorimetry.range, info.finfo, offsets, scales);
    lumaOffset = offsets[0];
    const double kg = 1.0 - kr - kb;
    const double luma = scales[0] / 255.0, chroma = scales[1] / 255.0;
    const Channels at = channelsOf(order);
    place(weights.y, at, kr * luma, kg * luma, kb * luma);
    // These are (B - Y) / (2 * (1 - Kb)) and, below, (R - Y) / (2 * (1 - Kr)) written out by
    // channel, which makes the weight of the channel itself exactly 0.5 before the range is
    // applied.
    place(weights.u, at, -kr / (2 * (1 - kb)) * chroma, -kg / (2 * (1 - kb)) * chroma, 0.5 * chroma);
    place(weights.v, at, 0.5 * chroma, -kg / (2 * (1 - kr)) * chroma, -kb / (2 * (1 - kr)) * chroma);
}

void RgbToI420::convert(const uint8_t* pixels, int stride, uint8_t* out, Path path) const {
    // A path this processor lacks is replaced by the best one instead of failing.
    if (path == Path::Best || !available(path)) path = best();
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    for (int pair = 0; 2 * pair < height; ++pair) {
        const uint8_t* top = pixels + gsize(2 * pair) * stride;
        // The last row of an odd height is paired with itself, so its chroma is the mean of that
        // row alone.
        const uint8_t* bottom = 2 * pair + 1 < height ? top + stride : top;
        convertRows(top, bottom, pair, out, path);
    }
}

void RgbToI420::convertRows(const uint8_t* top, const uint8_t* bottom, int pair, uint8_t* out,
                            [[maybe_unused]] Path path) const {
    const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    const int offset = lumaOffset;
    auto plane = [&](int p, int row) {
        return out + GST_VIDEO_INFO_PLANE_OFFSET(&info, p) + gsize(row) * GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
    };
    uint8_t* u = plane(1, pair);
    uint8_t* v = plane(2, pair);
    const int chromaWidth = GST_VIDEO_INFO_COMP_WIDTH(&info, 1);
    const bool second = 2 * pair + 1 < height;
    int lumaDone = 0, chromaDone = 0;
#ifdef RGB_TO_I420_X86
    if (path == Path::Avx2) {
        lumaDone = avx2Luma(top, plane(0, 2 * pair), width, weights, offset);
        if (second) avx2Luma(bottom, plane(0, 2 * pair + 1), width, weights, offset);
        chromaDone = avx2Chroma(top, bottom, u, v, width, weights);
    }
#endif
    // Starts where the wide path stopped, or at column 0 when it did not run.
    scalarLuma(top, plane(0, 2 * pair), lumaDone, width, weights, offset);
    if (second) scalarLuma(bottom, plane(0, 2 * pair + 1), lumaDone, width, weights, offset);
    scalarChroma(top, bottom, width, u, v, chromaDone, chromaWidth, weights);
}
