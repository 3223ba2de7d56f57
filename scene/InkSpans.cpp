#include "scene/InkSpans.h"

#include "scene/sourceOver.h"

#include <algorithm>
#include <cstring>

namespace {

// Pixels are classified eight at a time (one wide blend step): a group is
// clear, solid or uniform only when all eight are. Shorter stretches of those kinds than this are
// blended with the mixed ones around them: blending gives the same bytes
// there, and a call per few pixels would cost more than it saves.
constexpr int group = 8;
constexpr int shortest = 16;

InkSpans::Span groupAt(const quint32* p, int x, int n) {
    quint32 all = 0xffffffffu, any = 0;
    bool same = true;
    for (int i = 0; i < n; ++i) {
        all &= p[i];
        any |= p[i];
        same = same && p[i] == p[0];
    }
    using Kind = InkSpans::Kind;
    const Kind kind = any == 0 ? Kind::Clear : same ? Kind::Uniform : (all >> 24) == 0xff ? Kind::Solid : Kind::Mixed;
    return InkSpans::Span{x, n, kind, kind == Kind::Uniform ? p[0] : 0};
}

bool joins(const InkSpans::Span& a, const InkSpans::Span& b) {
    return a.kind == b.kind && a.word == b.word;
}

}  // namespace

InkSpans::InkSpans(const QImage& picture) {
    rowStart.reserve(size_t(picture.height()) + 1);
    rowInk.reserve(size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(picture.constScanLine(y));
        rowStart.push_back(spans.size());
        addRow(line, picture.width());
        rowInk.push_back(ink.size());
        packRow(line);
    }
    rowStart.push_back(spans.size());
}

void InkSpans::addRow(const quint32* line, int width) {
    const size_t first = rowStart.back();
    for (int x = 0; x < width; x += group) {
        const Span next = groupAt(line + x, x, std::min(group, width - x));
        if (spans.size() > first && joins(spans.back(), next))
            spans.back().length += next.length;
        else
            spans.push_back(next);
    }
    if (spans.size() - first < 2) return;
    // A short stretch between others is blended; neighbours that then match
    // join.
    for (size_t i = first; i < spans.size(); ++i)
        if (spans[i].kind != Kind::Mixed && spans[i].length < shortest)
            spans[i] = Span{spans[i].x, spans[i].length, Kind::Mixed, 0};
    size_t kept = first;
    for (size_t i = first + 1; i < spans.size(); ++i) {
        if (joins(spans[i], spans[kept]))
            spans[kept].length += spans[i].length;
        else
            spans[++kept] = spans[i];
    }
    spans.resize(kept + 1);
}

// Appends the pixels of the last row's solid and mixed spans to `ink`.
void InkSpans::packRow(const quint32* line) {
    for (size_t i = rowStart.back(); i < spans.size(); ++i)
        if (spans[i].kind == Kind::Solid || spans[i].kind == Kind::Mixed)
            ink.insert(ink.end(), line + spans[i].x, line + spans[i].x + spans[i].length);
}

std::span<const InkSpans::Span> InkSpans::row(int y) const {
    if (y < 0 || size_t(y) + 1 >= rowStart.size()) return {};
    return std::span<const Span>(spans.data() + rowStart[size_t(y)], rowStart[size_t(y) + 1] - rowStart[size_t(y)]);
}

bool InkSpans::blendRow(int y, quint32* out, const quint32* below) const {
    static const source_over::Rows blend = source_over::rows();
    const std::span<const Span> spansOfRow = row(y);
    if (spansOfRow.empty()) return false;
    const quint32* over = ink.data() + rowInk[size_t(y)];  // advances with each solid or mixed span
    for (const Span& s : spansOfRow) {
        quint32* to = out + s.x;
        switch (s.kind) {
        case Kind::Clear:
            if (to != below + s.x) std::memcpy(to, below + s.x, size_t(s.length) * 4);
            break;
        case Kind::Solid:
            std::memcpy(to, over, size_t(s.length) * 4);
            over += s.length;
            break;
        case Kind::Uniform:
            if (s.word >> 24 == 0xff)
                std::fill_n(to, s.length, s.word);
            else
                blend.uniform(to, below + s.x, s.word, s.length);
            break;
        case Kind::Mixed:
            blend.row(to, below + s.x, over, s.length);
            over += s.length;
            break;
        }
    }
    return true;
}
