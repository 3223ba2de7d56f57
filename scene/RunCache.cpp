/*
 * Keeps flattened runs between ticks: beginTick advances the counter that find and store stamp on
 * entries, and drops entries and layer hashes that are too old.
 */
#include "scene/RunCache.h"

#include <QHash>

void RunCache::beginTick() {
    ++tick;
    // An entry stamped 7 survives the beginTick that makes `tick` 8, and goes at 9 unless it was
    // used meanwhile.
    std::erase_if(entries, [this](const std::unique_ptr<Entry>& e) { return e->lastUsed < tick - 1; });
    seenBefore = std::move(seen);
    // A moved-from set has no guaranteed contents, so it is emptied explicitly.
    seen.clear();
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
