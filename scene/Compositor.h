#pragma once
// Turns a scene into a picture: its layers back to front, then the stream
// Program's lower-third band or the hall screens' caption box. Used for
// Preview, the stream Program and the hall-screens Program on every tick.
//
// Pictures come out as QImage::Format_RGB32 (opaque; the painter's native
// format): what each layer paints is the same as painting on a non-
// premultiplied RGBA picture, but faster. copyToFrame gives the RGBA bytes
// the outputs need. To keep a frame cheap the compositor keeps:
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
// GUI thread only: it paints with QPainter and fonts, and reads source frames
// that their owners rewrite on the GUI thread.
#include "scene/RunCache.h"
#include "scene/SceneDef.h"
#include "scene/SourceCache.h"
#include "scene/TextCache.h"
#include "scene/decodeImage.h"
#include "scene/drawLayer.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The window's caption state, as subtitle layers and the hall box see it.
struct Captions {
    QString text;             // the caption text as a whole
    QStringList lines;        // its phrases, oldest first
    bool show = true;         // "Mostrar subtítulos" is checked
    QString separator = " ";  // between phrases: " ", "\n" or "\n\n"
};

// What one composition paints besides the scene.
struct Composition {
    int width = 1920;
    int height = 1080;
    QString title;                           // lower-third title (not on the hall screens)
    bool band = false;                       // lower-third band wanted
    bool hall = false;                       // hall-screens rules (caption box, no band)
    bool preview = false;                    // Preview rules (placeholder caption text)
    const orvessa::Frame* camera = nullptr;  // camera input's current frame (transfer none), may be null
    Captions captions;
};

class Compositor {
public:
    // `flatten` false paints every layer every frame (the caches of source
    // and text pictures still apply): the pictures flattening must equal.
    explicit Compositor(bool flatten = true) : flatten(flatten) {}

    // A new tick: live source frames may have changed since the last one.
    void beginTick();

    // Paints `scene` into `target`, which is reused when it has the size and
    // format and nobody else shares it; otherwise a spare or a new picture
    // takes its place.
    void compose(QImage& target, const SceneDef& scene, const Composition& composition);
    // The same into a picture of its own.
    QImage compose(const SceneDef& scene, const Composition& composition);

    // The RGBA bytes of a composed picture, into `frame` (resized as needed).
    static void copyToFrame(const QImage& picture, orvessa::Frame& frame);

    // A subtitle layer with the caption written into `text` and `reference`.
    static void fillCaptions(Layer& layer, const Captions& captions, bool preview);

    // Lower-third band and hall caption box of a width x height picture.
    static QRect bandRect(int width, int height);
    static QRect hallCaptionRect(int width, int height);

    static constexpr QImage::Format format = QImage::Format_RGB32;

private:
    // One layer as this composition paints it (subtitles with their caption).
    struct Item {
        Layer layer;
        QRectF rect;       // output pixels
        QByteArray key;    // what it paints, for the run keys
        bool live;         // painted every frame: a live source, or changed since the last tick
        bool flattenable;  // may take part in a run above a live layer
    };
    // A video or screen source's picture count over the last two ticks.
    struct Watched {
        const Media* media;
        int now, before;  // frames at this tick and at the one before (-1: unknown)
        qint64 tick;      // when `now` was read
    };

    std::vector<Item> items(const SceneDef& scene, const Composition& composition, size_t first);
    void describe(Item& item, const Composition& composition);
    QByteArray runKey(const std::vector<Item>& items, size_t begin, size_t end, char kind, QSize size) const;
    static std::vector<std::shared_ptr<orvessa::Frame>> pictures(const std::vector<Item>& items, size_t begin,
                                                                 size_t end);
    void paintBase(QPainter& painter, const std::vector<Item>& items, size_t end, bool covered,
                   const Composition& composition);
    void paintLayers(QImage& target, const std::vector<Item>& items, size_t end, bool covered,
                     const Composition& composition, bool hasSubtitle);
    static void putOverlay(QByteArray& key, const Composition& composition, bool hasSubtitle);
    void paintOverlay(QPainter& painter, const Composition& composition, bool hasSubtitle);
    const RunCache::Run* base(const std::vector<Item>& items, size_t end, bool covered, const Composition& composition,
                              bool withOverlay, bool hasSubtitle);
    bool bandSettled(const Composition& composition);
    QRect paintRun(QPainter& painter, QImage& target, const std::vector<Item>& items, size_t begin, size_t end,
                   const Composition& composition, bool band);
    void restoreBase(QImage& target, const QImage& below);
    void rememberBase(const QImage& target, const QImage& below, QRect dirty);
    static QRect paintedArea(const Item& item, const Composition& composition);
    static QRect overlayArea(const Composition& composition, bool hasSubtitle);
    const RunCache::Run& run(const std::vector<Item>& items, size_t begin, size_t end, const Composition& composition,
                             bool band);
    size_t paintCover(QPainter& painter, QImage& target, const std::vector<Item>& items, const Composition& composition,
                      bool bandJoins, bool& banded);
    static void begin(QPainter& painter, QImage& target);
    QImage wholeFrame(const Item& item, const Composition& composition);
    static void blendOver(QImage& target, const QImage& below, const RunCache::Run& run);
    static void blendInto(QImage& target, const RunCache::Run& run);
    static void blendRunRow(const RunCache::Run& run, const QRect& area, int y, quint32* out, const quint32* below);
    RunCache::Run flattenRun(const std::vector<Item>& items, size_t begin, size_t end, const Composition& composition,
                             bool band);
    bool stopped(const Media& media);
    TextCache::Picture textPicture(const Layer& layer, const QRectF& rect, QSize output);

    bool hidesBelow(const Layer& layer, QSize size, const Composition& composition);
    bool coversOpaquely(const std::shared_ptr<orvessa::Frame>& picture, const QRectF& rect, const QRectF& whole,
                        bool cover);
    static QRectF layerRect(const Layer& layer, QSize size);
    static std::optional<QPoint> oneToOneOrigin(const QPainter& painter, const orvessa::Frame& frame,
                                                const QRectF& rect, bool cover);
    void prepare(QImage& target, QSize size);
    void paintLayer(QPainter& painter, const Layer& layer, const QRectF& rect, const Composition& composition);
    void paintPicture(QPainter& painter, const Layer& layer, const QRectF& rect, const Composition& composition);
    void paintText(QPainter& painter, const Layer& layer, const QRectF& rect, QSize output);
    void paintBand(QPainter& painter, const Composition& composition);
    void paintHallCaption(QPainter& painter, const Composition& composition);

    bool flatten;
    SourceCache sources;
    TextCache texts;
    RunCache runs;
    std::vector<QImage> spares;                           // earlier targets, reused once nobody else holds them
    std::vector<std::pair<QByteArray, QImage>> composed;  // this tick's pictures by what they show
    std::vector<Watched> watched;                         // sources seen during this tick or the last one
    // Pictures that hold an unchanged base with something painted over it:
    // the picture and the base by cache key, and where it was painted.
    struct Painted {
        qint64 target, base;
        QRect dirty;
    };
    std::vector<Painted> painted;
    qint64 tick = 0;
};
