/*
 * Blends rows of premultiplied 32-bit pixels over opaque ones in scalar, SSE2 and AVX2 variants
 * built on the same integer arithmetic. row and uniformRow ask rows for a pair of function
 * pointers, which chosen and best pick from what the processor supports. The wide loops hand their
 * leftover pixels down, AVX2 to SSE2 to scalar, so the variants have to round alike or a row's
 * tail would differ from its body.
 */
#include "scene/sourceOver.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define SOURCE_OVER_X86 1
#endif

namespace source_over {
namespace {

// One pixel: x * keep / 255 per channel with the painter's rounding,
// (t + t / 256 + 128) / 256 for t = x * keep, two channels at a time.
inline quint32 blendPixel(quint32 s, quint32 d) {
    // Alpha 255 gives keep 0 and the result is s alone; a zero pixel gives keep 255 and the
    // rounding returns d unchanged.
    const quint32 keep = 255 - (s >> 24);
    quint32 rb = (d & 0x00ff00ffu) * keep;
    // For a channel of 200 and keep 127, t is 25400 and (25400 + 99 + 128) >> 8 is 100. The sum
    // peaks at 65025 + 254 + 128 = 65407, so the lower channel never carries into the upper one.
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    quint32 ag = ((d >> 8) & 0x00ff00ffu) * keep;
    // The results are wanted in the high byte of each half, so they are masked in place instead of
    // shifted down.
    ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    // A plain add is enough for premultiplied s: its channels are at most alpha and the scaled
    // ones at most 255 - alpha, so no byte overflows into the next.
    return s + (rb | ag);
}

void scalarRow(quint32* out, const quint32* below, const quint32* over, int n) {
    for (int x = 0; x < n; ++x) out[x] = blendPixel(over[x], below[x]);
}

void scalarUniform(quint32* out, const quint32* below, quint32 over, int n) {
    for (int x = 0; x < n; ++x) out[x] = blendPixel(over, below[x]);
}

#ifdef SOURCE_OVER_X86
// The same arithmetic on 16-bit lanes: red and blue of each pixel in one
// register, alpha and green in another; four pixels.
inline __m128i sse2Blend(__m128i s, __m128i d) {
    const __m128i evenBytes = _mm_set1_epi32(0x00ff00ff), half = _mm_set1_epi16(0x80);
    __m128i keep = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
    // Copies the factor into the upper half of each pixel, so both 16-bit lanes are multiplied by
    // it: 127 becomes 0x007f007f.
    keep = _mm_or_si128(keep, _mm_slli_epi32(keep, 16));
    __m128i rb = _mm_mullo_epi16(_mm_and_si128(d, evenBytes), keep);
    // The 16-bit shift alone isolates alpha and green, without a mask. Products reach at most
    // 65025, so the low 16 bits mullo keeps are the whole product.
    __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(d, 8), keep);
    rb = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half), 8);
    ag = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half), 8);
    return _mm_add_epi8(s, _mm_or_si128(rb, _mm_slli_epi16(ag, 8)));
}

inline __m128i load4(const quint32* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void sse2Row(quint32* out, const quint32* below, const quint32* over, int n) {
    int x = 0;
    for (; x + 4 <= n; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), sse2Blend(load4(over + x), load4(below + x)));
    // Takes the last 0 to 3 pixels; with n = 7, one group of four is blended above and three are
    // left.
    scalarRow(out + x, below + x, over + x, n - x);
}

void sse2Uniform(quint32* out, const quint32* below, quint32 over, int n) {
    const __m128i s = _mm_set1_epi32(int(over));
    int x = 0;
    for (; x + 4 <= n; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), sse2Blend(s, load4(below + x)));
    scalarUniform(out + x, below + x, over, n - x);
}

// Eight pixels.
__attribute__((target("avx2"))) inline __m256i avx2Blend(__m256i s, __m256i d) {
    // The same steps as sse2Blend. Each operation stays within its own lane, so the wider register
    // needs no reordering of pixels.
    const __m256i evenBytes = _mm256_set1_epi32(0x00ff00ff), half = _mm256_set1_epi16(0x80);
    __m256i keep = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(s, 24));
    keep = _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16));
    __m256i rb = _mm256_mullo_epi16(_mm256_and_si256(d, evenBytes), keep);
    __m256i ag = _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), keep);
    rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(rb, _mm256_srli_epi16(rb, 8)), half), 8);
    ag = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), half), 8);
    return _mm256_add_epi8(s, _mm256_or_si256(rb, _mm256_slli_epi16(ag, 8)));
}

__attribute__((target("avx2"))) inline __m256i load8(const quint32* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) void avx2Row(quint32* out, const quint32* below, const quint32* over, int n) {
    int x = 0;
    // Each group is loaded before it is stored at the same position, which is what lets out be
    // below; rows overlapping at a shift would read pixels already blended.
    for (; x + 8 <= n; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), avx2Blend(load8(over + x), load8(below + x)));
    // With n = 15, eight pixels are done here, four in sse2Row and three in scalarRow.
    sse2Row(out + x, below + x, over + x, n - x);
}

__attribute__((target("avx2"))) void avx2Uniform(quint32* out, const quint32* below, quint32 over, int n) {
    const __m256i s = _mm256_set1_epi32(int(over));
    int x = 0;
    for (; x + 8 <= n; x += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), avx2Blend(s, load8(below + x)));
    sse2Uniform(out + x, below + x, over, n - x);
}
#endif

Path best() {
#ifdef SOURCE_OVER_X86
    // The AVX2 functions are compiled for that set whatever the build's baseline, so this check
    // must precede any call to them. SSE2 is part of x86-64 and needs none.
    static const Path path = __builtin_cpu_supports("avx2") ? Path::Avx2 : Path::Sse2;
    return path;
#else
    return Path::Scalar;
#endif
}

// The path that runs for `path`: Best, and a set this processor lacks,
// become the widest it has.
Path chosen(Path path) {
    // available relies on best and not on this function, so the two do not recurse.
    return path == Path::Best || !available(path) ? best() : path;
}

}  // namespace

bool available(Path path) {
    switch (path) {
    case Path::Scalar:
    case Path::Best:
        return true;
    case Path::Sse2:
        return best() != Path::Scalar;
    case Path::Avx2:
        return best() == Path::Avx2;
    }
    return false;
}

Rows rows(Path path) {
#ifdef SOURCE_OVER_X86
    // A request for Avx2 on a processor without it arrives here as Sse2 and matches the next test;
    // Scalar matches neither and falls through to the last return.
    if (chosen(path) == Path::Avx2) return Rows{avx2Row, avx2Uniform};
    if (chosen(path) == Path::Sse2) return Rows{sse2Row, sse2Uniform};
#endif
    return Rows{scalarRow, scalarUniform};
}

void row(quint32* out, const quint32* below, const quint32* over, int n, Path path) {
    rows(path).row(out, below, over, n);
}

void uniformRow(quint32* out, const quint32* below, quint32 over, int n, Path path) {
    rows(path).uniform(out, below, over, n);
}

}  // namespace source_over
