/*
 * Keeps flattened pictures by key across ticks and blends them over a base or a live frame.
 * `beginTick` advances the clock that `find` and `store` stamp on entries, drops the stale ones
 * and saves one of their pictures, which `picture` can hand out again. It also rolls the set of
 * layer keys that `settled` fills and consults. Blending works row by row, through the run's ink
 * spans when whole rows are in view and pixel by pixel otherwise.
 */
#include "scene/RunCache.h"

#include "scene/sourceOver.h"

#include <QHash>
#include <cstring>
#include <utility>

void RunCache::beginTick() {
    ++tick;
    std::erase_if(entries, [this](const std::unique_ptr<Entry>& e) {
        // An entry last used in tick 7 survives the start of tick 8, so that tick can still find
        // it; if it goes unused, the start of tick 9 drops it.
        if (e->lastUsed >= tick - 1) return false;
        // The largest picture nobody else holds is kept for the next entry.
        const QImage& image = e->run.image;
        // A picture still shared would be copied on the first write, which would defeat keeping
        // it.
        if (image.isDetached() && qint64(image.width()) * image.height() >= qint64(spare.width()) * spare.height())
            spare = std::move(e->run.image);
        return true;
    });
    // The sets roll over once per tick; a second call within a frame would make every layer look
    // unsettled.
    seenBefore = std::move(seen);
    seen.clear();
}

QImage RunCache::picture(QSize size, QImage::Format format) {
    // The exchange empties `spare`, leaving the caller as sole holder. The picture still has its
    // old pixels, hence the need to paint it whole.
    if (spare.size() == size && spare.format() == format && spare.isDetached()) return std::exchange(spare, QImage());
    return QImage(size, format);
}

const RunCache::Run* RunCache::find(const QByteArray& key) {
    for (const std::unique_ptr<Entry>& e : entries)
        if (e->key == key) {
            e->lastUsed = tick;
            return &e->run;
        }
    return nullptr;
}

const RunCache::Run* RunCache::store(const QByteArray& key, Run run,
                                     std::vector<std::shared_ptr<orvessa::Frame>> pictures) {
    entries.push_back(std::make_unique<Entry>(Entry{key, std::move(run), std::move(pictures), tick}));
    return &entries.back()->run;
}

bool RunCache::settled(const QByteArray& layerKey) {
    const size_t h = qHash(layerKey);
    seen.insert(h);
    return seenBefore.contains(h);
}

QImage& RunCache::canvas(QSize size) {
    if (scratch.size() != size) {
        scratch = QImage(size, QImage::Format_ARGB32_Premultiplied);
        scratch.fill(Qt::transparent);
    }
    return scratch;
}

void RunCache::Run::blendOver(QImage& target, const QImage& below) const {
    const int width = target.width();
    // The run may stick out of the target; only the overlap is blended. A null image gives an
    // empty area, and the base is copied unchanged.
    const QRect area = image.isNull() ? QRect() : QRect(origin, image.size()) & target.rect();
    // Rows the run leaves alone are copied in as few calls as the strides
    // allow: one large copy is cheaper than as many row copies.
    const auto copyRows = [&](int from, int to) {
        if (from >= to) return;
        if (target.bytesPerLine() == below.bytesPerLine()) {
            // Equal strides let the rows go as one block, padding included.
            std::memcpy(target.scanLine(from), below.constScanLine(from), size_t(target.bytesPerLine()) * (to - from));
            return;
        }
        for (int y = from; y < to; ++y) std::memcpy(target.scanLine(y), below.constScanLine(y), size_t(width) * 4);
    };
    if (area.isEmpty()) {
        copyRows(0, target.height());
        return;
    }
    copyRows(0, area.top());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* out = reinterpret_cast<quint32*>(target.scanLine(y));
        const auto* in = reinterpret_cast<const quint32*>(below.constScanLine(y));
        std::memcpy(out, in, size_t(area.left()) * 4);
        blendRow(area, y, out + area.left(), in + area.left());
        const int right = area.right() + 1;
        std::memcpy(out + right, in + right, size_t(width - right) * 4);
    }
    copyRows(area.bottom() + 1, target.height());
}

void RunCache::Run::blendInto(QImage& target) const {
    const QRect area = QRect(origin, image.size()) & target.rect();
    // Taken once, before the loop, so the check for a shared picture is not repeated on each row.
    uchar* bits = target.bits();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* out = reinterpret_cast<quint32*>(bits + size_t(y) * target.bytesPerLine()) + area.left();
        blendRow(area, y, out, out);
    }
}

void RunCache::Run::blendRow(const QRect& area, int y, quint32* out, const quint32* below) const {
    const int y0 = y - origin.y(), x0 = area.left() - origin.x();
    // The spans describe full rows of the run's picture, so they serve only when neither side is
    // cut off. A run at x = -10 has x0 = 10 and takes the plain row blend, as does a row for which
    // the spans return false.
    if (x0 == 0 && area.width() == image.width() && spans.blendRow(y0, out, below)) return;
    const auto* over = reinterpret_cast<const quint32*>(image.constScanLine(y0)) + x0;
    source_over::row(out, below, over, area.width());
}
