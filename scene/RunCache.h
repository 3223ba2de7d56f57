#pragma once
// Flattened pictures of layers that did not change, so that a frame paints
// only its live layers (camera, videos, screen) and what changed since the
// last tick. The compositor keys each entry by everything that went into it
// (the layers' painting fields, the output size); Preview and a Program
// showing the same layers at the same size ask for the same key and share
// the entry. Entries unused during the last tick are dropped at beginTick.
//
// It also tells the compositor which layers are settled: a layer whose key
// was already seen during the previous tick. A layer that changes every tick
// is painted directly instead of rebuilding an entry every tick.
//
// GUI thread only, like the compositor that owns it.
#include "base/Frame.h"
#include "scene/InkSpans.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSet>
#include <QSize>
#include <memory>
#include <vector>

class RunCache {
public:
    struct Run {
        QImage image;    // what the layers leave, drawn 1:1 at `origin`; null when they paint nothing
        QPoint origin;   // output pixels
        InkSpans spans;  // of `image`, for runs blended over a live frame

        // `target` := this run's picture blended over the opaque `below`
        // (same size), with the bytes the painter's source-over blend gives.
        void blendOver(QImage& target, const QImage& below) const;
        // `target` := this run's picture blended over what `target` holds,
        // in place, with the same bytes. Clear spans are left alone: a run
        // of titles and boxes above a live layer touches only the pixels it
        // covers, not its whole rectangle.
        void blendInto(QImage& target) const;

    private:
        // Row `y` of the run within `area` (its part inside the frame)
        // blended over `below` into `out`, both at the area's left edge.
        void blendRow(const QRect& area, int y, quint32* out, const quint32* below) const;
    };

    void beginTick();

    // The entry of `key`, marked as used; null when there is none. The
    // pointer is valid until the next store or beginTick.
    const Run* find(const QByteArray& key);
    // Keeps `run` under `key`; `pictures` are the decoded pictures the key
    // names by address: kept alive with the entry, so no other picture can
    // take one of their addresses while the entry exists.
    const Run* store(const QByteArray& key, Run run, std::vector<std::shared_ptr<orvessa::Frame>> pictures);

    // Whether a layer with `layerKey` was painted during the previous tick;
    // records that it is painted during this one.
    bool settled(const QByteArray& layerKey);

    // A picture of `size` and `format` for a new entry to paint whole: the
    // one an entry dropped by beginTick left, when it fits, or a new one.
    // A new picture of an output's size faults in its pages as it is
    // painted: milliseconds of the frame that rebuilds a base.
    QImage picture(QSize size, QImage::Format format);

    // A transparent premultiplied canvas of `size`, reused between builds;
    // whoever paints on it makes it transparent again.
    QImage& canvas(QSize size);

private:
    struct Entry {
        QByteArray key;
        Run run;
        std::vector<std::shared_ptr<orvessa::Frame>> pictures;
        qint64 lastUsed;
    };

    std::vector<std::unique_ptr<Entry>> entries;
    QSet<size_t> seen, seenBefore;  // hashes of layer keys painted this tick and the one before
    QImage scratch;
    QImage spare;  // left by a dropped entry, for picture()
    qint64 tick = 0;
};
