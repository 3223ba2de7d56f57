#pragma once
// Where a flattened run of layers leaves the picture below untouched, where
// it hides it, where it lays one colour over it and where it blends with it
// pixel by pixel: each row of the run's premultiplied picture cut into spans
// of those kinds, so that blending the run over a live frame copies what it
// can, reads no run pixels under a box or a fill, and blends only the rest.
// The pixels a blend does read (solid and mixed spans) are kept packed, one
// row after the other: scattered through the whole picture, every short
// span would be a separate trip to memory. Made once when the run is
// flattened (GUI thread), read by every frame that shows the run.
#include <QImage>
#include <span>
#include <vector>

class InkSpans {
public:
    enum class Kind : quint8 {
        Clear,    // every pixel transparent: the picture below shows as it is
        Solid,    // every pixel opaque: the run's own pixels
        Uniform,  // every pixel the same word (a fill, a text box): that word over the picture below
        Mixed,    // anything else: blended
    };
    struct Span {
        int x;       // first pixel, in the run's picture
        int length;  // pixels
        Kind kind;
        quint32 word;  // Uniform: the premultiplied word of every pixel; 0 otherwise
    };

    InkSpans() = default;
    // The spans of every row of `picture` (premultiplied 32-bit words).
    explicit InkSpans(const QImage& picture);

    // Row `y`'s spans, left to right, covering the row exactly; none when
    // nothing was classified.
    std::span<const Span> row(int y) const;

    // `out` := the picture's row `y` blended over `below`, each pointing at
    // the picture's left edge, copying clear and solid spans. `out` may be
    // `below`: clear spans are then left as they are. Does nothing and
    // returns false for a row without spans.
    bool blendRow(int y, quint32* out, const quint32* below) const;

private:
    void addRow(const quint32* line, int width);
    void packRow(const quint32* line);

    std::vector<Span> spans;
    std::vector<size_t> rowStart;  // index of each row's first span, and the end
    std::vector<quint32> ink;      // the solid and mixed spans' pixels, in span order
    std::vector<size_t> rowInk;    // index in `ink` of each row's first pixel
};
