#include "scene/InkSpans.h"

#include "scene/sourceOver.h"

#include <algorithm>
#include <cstring>

namespace {

// Pixels are classified four at a time: a group is clear or solid only when
// all four are. Shorter clear or solid stretches than this are blended with
// the mixed ones around them: blending gives the same bytes there, and a
// copy per few pixels would cost more than it saves.
constexpr int group = 4;
constexpr int shortest = 16;

InkSpans::Kind kindOf(const quint32* p, int n) {
    quint32 all = 0xffffffffu, any = 0;
    for (int i = 0; i < n; ++i) {
        all &= p[i];
        any |= p[i];
    }
    if (any == 0) return InkSpans::Kind::Clear;
    if ((all >> 24) == 0xff) return InkSpans::Kind::Solid;
    return InkSpans::Kind::Mixed;
}

}  // namespace

InkSpans::InkSpans(const QImage& picture) {
    rowStart.reserve(size_t(picture.height()) + 1);
    for (int y = 0; y < picture.height(); ++y) {
        rowStart.push_back(spans.size());
        addRow(reinterpret_cast<const quint32*>(picture.constScanLine(y)), picture.width());
    }
    rowStart.push_back(spans.size());
}

void InkSpans::addRow(const quint32* line, int width) {
    for (int x = 0; x < width; x += group) {
        const int n = std::min(group, width - x);
        add(x, n, kindOf(line + x, n));
    }
    const size_t first = rowStart.back();
    if (spans.size() - first < 2) return;
    // A short clear or solid span between others turns mixed; neighbours of
    // one kind then join.
    for (size_t i = first; i < spans.size(); ++i)
        if (spans[i].kind != Kind::Mixed && spans[i].length < shortest) spans[i].kind = Kind::Mixed;
    size_t kept = first;
    for (size_t i = first + 1; i < spans.size(); ++i) {
        if (spans[i].kind == spans[kept].kind)
            spans[kept].length += spans[i].length;
        else
            spans[++kept] = spans[i];
    }
    spans.resize(kept + 1);
}

void InkSpans::add(int x, int length, Kind kind) {
    if (spans.size() > rowStart.back() && spans.back().kind == kind) {
        spans.back().length += length;
        return;
    }
    spans.push_back(Span{x, length, kind});
}

std::span<const InkSpans::Span> InkSpans::row(int y) const {
    if (y < 0 || size_t(y) + 1 >= rowStart.size()) return {};
    return std::span<const Span>(spans.data() + rowStart[size_t(y)], rowStart[size_t(y) + 1] - rowStart[size_t(y)]);
}

void InkSpans::blendRow(int y, quint32* out, const quint32* below, const quint32* over) const {
    for (const Span& s : row(y)) {
        quint32* to = out + s.x;
        if (s.kind == Kind::Clear)
            std::memcpy(to, below + s.x, size_t(s.length) * 4);
        else if (s.kind == Kind::Solid)
            std::memcpy(to, over + s.x, size_t(s.length) * 4);
        else
            source_over::row(to, below + s.x, over + s.x, s.length);
    }
}
