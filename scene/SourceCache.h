#pragma once
// Source pictures in the painter's native premultiplied format, so that the
// three compositions of a tick never convert the same frame twice.
//
// Frames of live sources (camera, videos, screen) change between ticks. Most
// arrive in a format the painter draws as it is (opaque Rgb32) and are used
// directly; the others (RGBA frames, pictures with alpha) are converted
// again once per tick, into buffers kept from tick to tick (a fresh 8 MB
// picture costs more in page faults than the conversion itself). Decoded pictures never change after decoding, so their
// conversions, and their scaled copies for a given placement, are kept while
// a composition keeps using them.
//
// GUI thread only, like the compositor that owns it.
#include "base/Frame.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <memory>
#include <vector>

class SourceCache {
public:
    // A picture already placed in output pixels: draw `image` 1:1 at `origin`.
    struct Placed {
        QImage image;
        QPoint origin;
    };

    // Starts a new tick: live frames are converted again when next used;
    // pictures unused during the tick that just ended are dropped.
    void beginTick();

    // `frame` (transfer none; a live source's frame) as an image in one of
    // the painter's native formats: wrapped when it already is one,
    // otherwise converted to premultiplied at most once per tick. The image
    // shares the frame's pixels or the cache's buffer: use it before the
    // next tick.
    QImage live(const orvessa::Frame& frame);

    // Whether every pixel of `frame` (a live source's frame) is opaque: known
    // from its format when it says so, otherwise looked at once per tick.
    bool opaque(const orvessa::Frame& frame);

    // Whether every pixel of a decoded picture is opaque; looked at once for
    // as long as the picture lives (decoded pictures never change).
    bool opaque(const std::shared_ptr<orvessa::Frame>& picture);

    // A decoded picture placed into `rect` by the picture rule, clipped to an
    // output of `outputSize`; made once per placement and reused.
    Placed still(const std::shared_ptr<orvessa::Frame>& frame, const QRectF& rect, bool cover, QSize outputSize);

private:
    struct LiveEntry {
        const orvessa::Frame* frame;
        QImage image;
        qint64 converted;  // tick of the last conversion
    };
    struct OpaqueEntry {
        const orvessa::Frame* frame;
        bool opaque;
    };
    struct StillEntry {
        std::weak_ptr<orvessa::Frame> frame;
        const orvessa::Frame* key;
        QRectF rect;
        bool cover;
        QSize outputSize;
        Placed placed;
        qint64 lastUsed;
    };

    const QImage& converted(const std::shared_ptr<orvessa::Frame>& frame);

    std::vector<LiveEntry> liveEntries;
    std::vector<OpaqueEntry> opaqueEntries;                                    // this tick's answers
    std::vector<std::pair<std::weak_ptr<orvessa::Frame>, bool>> stillOpacity;  // decoded picture -> opaque
    std::vector<StillEntry> stillEntries;
    std::vector<std::pair<std::weak_ptr<orvessa::Frame>, QImage>> conversions;  // decoded picture -> premultiplied
    qint64 tick = 0;
};
