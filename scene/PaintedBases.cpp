/*
 * Puts a base picture back under a target, copying only the rectangle an earlier paint dirtied
 * when a record still matches both pictures' cache keys. `remember` has to come after the painting
 * is finished, because writing to the target changes its key.
 */
#include "scene/PaintedBases.h"

#include <algorithm>
#include <cstring>

void PaintedBases::restore(QImage& target, const QImage& below) {
    auto it = std::find_if(records.begin(), records.end(), [&](const Painted& p) {
        return p.target == target.cacheKey() && p.base == below.cacheKey();
    });
    const QRect area = it == records.end() ? target.rect() : it->dirty & target.rect();
    // The record is used up: the copy below gives the target a new key.
    if (it != records.end()) records.erase(it);
    if (area == target.rect()) {
        std::memcpy(target.bits(), below.constBits(), size_t(below.sizeInBytes()));
        return;
    }
    if (area.isEmpty()) return;
    // Four bytes per pixel, so both pictures need a 32-bit format.
    const size_t left = size_t(area.left()) * 4, bytes = size_t(area.width()) * 4;
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(target.scanLine(y) + left, below.constScanLine(y) + left, bytes);
}

void PaintedBases::remember(const QImage& target, const QImage& below, QRect dirty) {
    records.push_back(Painted{target.cacheKey(), below.cacheKey(), dirty});
    if (records.size() > limit) records.erase(records.begin());
}
