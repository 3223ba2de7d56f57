#pragma once
// Turns a scene into a picture: its layers back to front, then the stream
// Program's lower-third band or the hall screens' caption box. Used for
// Preview, the stream Program and the hall-screens Program on every tick.
//
// Pictures come out as QImage::Format_RGB32 (opaque; the painter's native
// format): what each layer paints is the same as painting on a non-
// premultiplied RGBA picture, but faster. copyToFrame (scene/copyToFrame.h)
// gives the RGBA bytes the outputs need. To keep a frame cheap the
// compositor keeps:
// - conversions of source frames, made once per tick (call beginTick()
//   before the tick's compositions; live frames change between ticks),
// - decoded pictures scaled to their placement, and text pictures (layer
//   text, band title, hall caption), reused until what they show changes,
// - spare output pictures, so that a target still shown elsewhere is not
//   repainted and no 8 MB picture is allocated per frame,
// - flattened runs of layers that did not change (RunCache): the layers
//   below the first live one as one opaque picture (the whole picture, band
//   included, when nothing is live), and each run above a live layer as one
//   transparent premultiplied picture blended over it (a level or three of
//   rounding away from painting its layers one by one, never more). A live
//   frame of the output's size and the run above it are blended in one pass
//   that copies where the run is clear or opaque (InkSpans). A run that
//   reaches the top takes the stream band along once the band is settled.
//   Live layers (camera; videos and screens that showed a new picture since
//   the last tick) and layers that changed since the last tick are painted
//   every frame,
// - this tick's pictures: Preview and a Program that show the same layers the
//   same way get one picture.
//
// The rooms: this file decides what one composition paints (its Plan: the
// items, the settled base, whether the first item covers the rest) and
// paints a frame from the caches; LayerPainter paints one layer with the
// source and text caches; Overlay paints the band and the hall caption box;
// RunCache keeps and blends the flattened runs; PaintedBases remembers what
// a reused target holds over its base; CacheKey builds the keys of them all.
//
// GUI thread only: it paints with QPainter and fonts, and reads source frames
// that their owners rewrite on the GUI thread.
#include "scene/CacheKey.h"
#include "scene/Composition.h"
#include "scene/LayerPainter.h"
#include "scene/PaintedBases.h"
#include "scene/RunCache.h"
#include "scene/SceneDef.h"
#include "scene/SourceCache.h"
#include "scene/TextCache.h"

#include <QImage>
#include <QRect>
#include <vector>

class Compositor {
public:
    // `flatten` false paints every layer every frame (the caches of source
    // and text pictures still apply): the pictures flattening must equal.
    explicit Compositor(bool flatten = true);

    // A new tick: live source frames may have changed since the last one.
    void beginTick();

    // Paints `scene` into `target`, which is reused when it has the size and
    // format and nobody else shares it; otherwise a spare or a new picture
    // takes its place.
    void compose(QImage& target, const SceneDef& scene, const Composition& composition);
    // The same into a picture of its own.
    QImage compose(const SceneDef& scene, const Composition& composition);

    static constexpr QImage::Format format = QImage::Format_RGB32;

private:
    // One layer as this composition paints it (subtitles with their caption).
    struct Item {
        Layer layer;
        QRectF rect;       // output pixels
        CacheKey key;      // what it paints, for the run keys
        bool live;         // painted every frame: a live source, or changed since the last tick
        bool flattenable;  // may take part in a run above a live layer
    };
    // What one composition paints, decided before any painting: its items
    // from the last layer that hides everything below it, and how they split
    // into the unchanged base and what is painted over it every frame.
    struct Plan {
        std::vector<Item> items;
        size_t settled = 0;        // items [0, settled) are unchanged: the opaque base
        bool covered = false;      // items[0] hides everything below it and replaces the black background
        bool hasSubtitle = false;  // a subtitle layer shows the caption: no hall caption box
        QSize size;                // of the output
    };
    // A video or screen source's picture count over the last two ticks.
    struct Watched {
        const Media* media;
        int now, before;  // frames at this tick and at the one before (-1: unknown)
        qint64 tick;      // when `now` was read
    };

    Plan plan(const SceneDef& scene, const Composition& composition);
    std::vector<Item> items(const SceneDef& scene, const Composition& composition, size_t first);
    void describe(Item& item, const Composition& composition);
    bool stopped(const Media& media);
    bool hidesBelow(const Layer& layer, QSize size, const Composition& composition);
    bool coversOpaquely(const std::shared_ptr<orvessa::Frame>& picture, const QRectF& rect, const QRectF& whole,
                        bool cover);
    static QRectF layerRect(const Layer& layer, QSize size);

    static CacheKey runKey(const Plan& plan, size_t begin, size_t end, char kind);
    static std::vector<std::shared_ptr<orvessa::Frame>> pictures(const Plan& plan, size_t begin, size_t end);
    const RunCache::Run* base(const Plan& plan, const Composition& composition, bool withOverlay);
    const RunCache::Run& run(const Plan& plan, size_t begin, size_t end, const Composition& composition, bool band);
    RunCache::Run flattenRun(const Plan& plan, size_t begin, size_t end, const Composition& composition, bool band);
    bool bandSettled(const Composition& composition);

    void paintFrame(QImage& target, const Plan& plan, const Composition& composition);
    size_t paintCover(QPainter& painter, QImage& target, const Plan& plan, const Composition& composition,
                      bool bandJoins, bool& banded);
    QRect paintRun(QPainter& painter, QImage& target, const Plan& plan, size_t begin, size_t end,
                   const Composition& composition, bool band);
    void paintItems(QPainter& painter, const Plan& plan, size_t begin, size_t end, const Composition& composition);
    QImage wholeFrame(const Item& item, const Composition& composition);
    static QRect paintedArea(const Item& item, const Composition& composition);
    static void begin(QPainter& painter, QImage& target);
    void prepare(QImage& target, QSize size);

    bool flatten;
    SourceCache sources;
    TextCache texts;
    LayerPainter layers{sources, texts};  // paints with the two caches above
    RunCache runs;
    PaintedBases painted;                                 // spare targets that hold a base with a little over it
    std::vector<QImage> spares;                           // earlier targets, reused once nobody else holds them
    std::vector<std::pair<QByteArray, QImage>> composed;  // this tick's pictures by what they show
    std::vector<Watched> watched;                         // sources seen during this tick or the last one
    qint64 tick = 0;
};
