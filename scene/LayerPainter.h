#pragma once
// Paints one layer of a composition with the compositor's caches: decoded
// pictures scaled once to their placement (SourceCache), text painted once
// and blitted until it changes (TextCache), and a live frame that lands 1:1
// at whole pixels blitted straight from its bytes. What it paints equals
// drawLayer's painting of the same layer. GUI thread only, like the caches
// it borrows from the compositor that owns them and it.
#include "scene/Composition.h"
#include "scene/Layer.h"
#include "scene/SourceCache.h"
#include "scene/TextCache.h"

#include <QPainter>
#include <QRectF>
#include <optional>

class LayerPainter {
public:
    LayerPainter(SourceCache& sources, TextCache& texts) : sources(sources), texts(texts) {}

    // `layer` into `rect` (output pixels) with the painter's opacity.
    void paint(QPainter& painter, const Layer& layer, const QRectF& rect, const Composition& composition);

    // Where a live frame shown in `rect` lands when it is drawn 1:1 at whole
    // pixels (a fitted frame is centred in its box); nothing when it must be
    // scaled or blended.
    static std::optional<QPoint> oneToOneOrigin(const QPainter& painter, const orvessa::Frame& frame,
                                                const QRectF& rect, bool cover);

private:
    void paintPicture(QPainter& painter, const Layer& layer, const QRectF& rect, const Composition& composition);
    void paintText(QPainter& painter, const Layer& layer, const QRectF& rect, QSize output);
    TextCache::Picture textPicture(const Layer& layer, const QRectF& rect, QSize output);

    SourceCache& sources;
    TextCache& texts;
};
