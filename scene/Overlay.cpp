/*
 * Places, measures, keys and paints what lies over a composition's layers: a band with a title
 * when `hall` is off, a shadowed caption when it is on. `area`, `addTo` and `paint` branch on the
 * same fields, so a change to when something shows has to be made in all three. Measuring and
 * painting also share `bandText` and `hallText`, which keeps the reported pixels in step with the
 * painted ones. The text goes through the TextCache, while the band's fill is painted directly on
 * each call.
 */
#include "scene/Overlay.h"

#include "base/cutText.h"
#include "scene/drawLayer.h"

#include <algorithm>

namespace {

const QColor bandFill(12, 48, 88, 235);
const QColor hallShadow(0, 0, 0, 200);

// Where the band's title and the hall caption are laid out, their size in
// points and how far copies of them are drawn off that place.
struct OverlayText {
    QRect box;
    int points;
    double reach;
};
OverlayText bandText(const Composition& c) {
    // The text box is the band less 24 pixels left and right and 8 above and below. The point size
    // follows the width, but never drops below 16: 1920 / 45 gives 42, 640 / 45 would give 14 and
    // becomes 16.
    return {Overlay::bandRect(c.width, c.height).adjusted(24, 8, -24, -8), std::max(16, c.width / 45), 0};
}
OverlayText hallText(const Composition& c) {
    // The reach of 4 matches the shadow's shift in `paintHallCaption`; change both together, or
    // the shadow may leave the area reserved for it.
    return {Overlay::hallCaptionRect(c.width, c.height), std::max(16, c.height / 16), 4};
}

QFont overlayFont(int pointSize) {
    QFont font("Sans Serif");
    font.setPointSize(pointSize);
    font.setWeight(QFont::Bold);
    return font;
}

}  // namespace

QRect Overlay::bandRect(int width, int height) {
    // Integer arithmetic that rounds down: 1920 x 1080 gives x 76, y 842, width 1766, height 162.
    return QRect(width / 25, (height * 78) / 100, (width * 23) / 25, (height * 15) / 100);
}

QRect Overlay::hallCaptionRect(int width, int height) {
    return QRect(width / 20, height / 8, (width * 18) / 20, (height * 3) / 4);
}

QRect Overlay::area(const Composition& c, bool hasSubtitle) {
    if (!c.hall) {
        if (!c.band && c.title.isEmpty()) return QRect();
        const OverlayText text = bandText(c);
        // The ink area is united with the band because wrapped text can be taller than its box and
        // spill past the band.
        return bandRect(c.width, c.height) | layer_paint::inkArea(text.box, overlayFont(text.points), text.reach);
    }
    if (hasSubtitle || !c.captions.show || c.captions.text.isEmpty()) return QRect();
    const OverlayText text = hallText(c);
    return text.box | layer_paint::inkArea(text.box, overlayFont(text.points), text.reach);
}

void Overlay::addTo(CacheKey& key, const Composition& c, bool hasSubtitle) {
    // `hall` goes in first since it decides which fields follow. A field that changes the painting
    // but is missing here would leave the key unchanged.
    key.add(c.hall);
    if (!c.hall)
        key.add(c.band).add(c.title);
    else if (!hasSubtitle)
        key.add(c.captions.show).add(c.captions.text);
}

void Overlay::paint(QPainter& painter, TextCache& texts, const Composition& c, bool hasSubtitle) {
    if (!c.hall)
        paintBand(painter, texts, c);
    else if (!hasSubtitle)
        paintHallCaption(painter, texts, c);
}

void Overlay::paintBand(QPainter& painter, TextCache& texts, const Composition& c) {
    if (!c.band && c.title.isEmpty()) return;
    const QRect band = bandRect(c.width, c.height);
    painter.fillRect(band, bandFill);
    const QString title = cutText(c.title, 500);
    if (title.isEmpty()) return;
    const OverlayText text = bandText(c);
    const QRect inner = text.box;
    const int points = text.points;
    // The prefix keeps a title and a caption with the same words and size from sharing a key; the
    // caption is painted differently.
    texts.draw(painter, "band\x1f" + title + "\x1f" + QString::number(points), QSize(c.width, c.height),
               layer_paint::inkArea(inner, overlayFont(points), text.reach), [&](QPainter& p) {
                   p.setFont(overlayFont(points));
                   p.setPen(Qt::white);
                   p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, title);
               });
}

void Overlay::paintHallCaption(QPainter& painter, TextCache& texts, const Composition& c) {
    if (!c.captions.show || c.captions.text.isEmpty()) return;
    const QString caption = cutText(c.captions.text, 700);
    const OverlayText text = hallText(c);
    const QRect box = text.box;
    const int points = text.points;
    texts.draw(painter, "hall\x1f" + caption + "\x1f" + QString::number(points), QSize(c.width, c.height),
               layer_paint::inkArea(box, overlayFont(points), text.reach), [&](QPainter& p) {
                   const int flags = Qt::AlignCenter | Qt::TextWordWrap;
                   p.setFont(overlayFont(points));
                   // The shadow goes first so that the white text covers it where they overlap.
                   p.setPen(hallShadow);
                   p.drawText(box.translated(4, 4), flags, caption);
                   p.setPen(Qt::white);
                   p.drawText(box, flags, caption);
               });
}
