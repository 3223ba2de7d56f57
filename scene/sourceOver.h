#pragma once
// The painter's source-over blend of a premultiplied row over an opaque one,
// with its exact rounding, for the compositor's own passes over whole
// frames (a live frame with the flattened layers above it). Any thread:
// pure arithmetic on the rows it is given.
#include <QtGlobal>

namespace source_over {

// The instruction sets a row can be blended with; Best is the widest this
// processor runs (checked once).
enum class Path { Scalar, Sse2, Avx2, Best };

// Whether this processor (and this build) runs `path`.
bool available(Path path);

// out[i] := over[i] + below[i] x (255 - alpha of over[i]) / 255 per channel,
// the bytes QPainter's source-over gives. `out` may be `below`.
void row(quint32* out, const quint32* below, const quint32* over, int n, Path path = Path::Best);
// The same with every over[i] == `over`.
void uniformRow(quint32* out, const quint32* below, quint32 over, int n, Path path = Path::Best);

// Both for one path, chosen once, for a caller that blends many short
// stretches.
struct Rows {
    void (*row)(quint32* out, const quint32* below, const quint32* over, int n);
    void (*uniform)(quint32* out, const quint32* below, quint32 over, int n);
};
Rows rows(Path path = Path::Best);

}  // namespace source_over
