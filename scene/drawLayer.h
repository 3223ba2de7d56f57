#pragma once
// Painting one layer into a rectangle of an output picture, and the rules it
// is made of. The compositor (scene/Compositor.h) reuses the rules with its
// caches; drawLayer itself caches nothing and suits one-off pictures.
// GUI thread (QPainter on QImage, fonts).
#include "scene/Layer.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>

// Paints `layer` into `rect` (output pixels) of the picture `painter` is on.
// The caller has set the painter's opacity to the layer's and turned on text
// antialiasing and smooth picture scaling. `frameHeight` is the output height
// (text sizes scale with it); `cameraFrame` (transfer none, may be null) is
// the camera input's current frame.
void drawLayer(QPainter& painter, const Layer& layer, const QRectF& rect, int frameHeight,
               const orvessa::Frame* cameraFrame);

namespace layer_paint {

// The picture a picture kind shows right now, or null (placeholder / nothing).
const orvessa::Frame* sourceFrame(const Layer& layer, const orvessa::Frame* cameraFrame);

// The image format whose pixels are laid out as `format`'s.
QImage::Format imageFormat(orvessa::Frame::Format format);
// A frame's pixels seen as an image of that format, without copying; valid
// while `frame` is.
QImage wrap(const orvessa::Frame& frame);

// The picture rule: fit (centred, aspect kept, the rest untouched) or cover
// (fill `rect`, crop the overflow equally). `picture` may be any format.
void drawPicture(QPainter& painter, const QImage& picture, const QRectF& rect, bool cover);
// Where drawPicture puts the picture: the part of `rect` it covers.
QRectF pictureTarget(QSizeF picture, const QRectF& rect, bool cover);
// The size the whole picture is drawn at in a rectangle of size `rect`
// (with cover, the parts cropped off included): a picture delivered at this
// size is drawn without scaling.
QSizeF drawnSize(QSizeF picture, QSizeF rect, bool cover);

// Translucent black box for a picture kind without a picture.
void drawPlaceholder(QPainter& painter, const QRectF& rect);
// Preview's words on a placeholder: the layer's name and its source's
// status (Media::status), centred in white; nothing when the status is empty.
void drawSourceStatus(QPainter& painter, const Layer& layer, const QRectF& rect, int frameHeight);

// Text size in pixels: size x frameHeight / 1080, or 4 when that product is below 5400.
int pixelSize(int size, int frameHeight);
// Offset of the five dark outline copies: size x frameHeight / 19440, or 2.
int outlineOffset(int size, int frameHeight);
QFont textFont(const Layer& layer, int frameHeight);

// How far a text's ink may reach out of the rectangle it is laid out in
// (glyphs leaving their lines): a line's height and a little more.
int inkMargin(const QFont& font);
// The part of the output a text laid out in `box` with `font` may touch: the
// box, room for glyphs reaching out of it and `reach` more pixels for copies
// drawn off its place. Kept within 2^29 pixels of the origin, so that far
// placements never overflow an integer rectangle.
QRect inkArea(const QRectF& box, const QFont& font, double reach);

// The pixels `rect` touches, rounded outwards, within `bounds`. Cut in
// floating point before rounding: a layer's geometry may lie far beyond any
// int, and a rectangle rounded there overflows as soon as it is moved.
QRect pixelsWithin(const QRectF& rect, const QRect& bounds);

// The smallest rectangle holding every pixel of `image` (32 bits a pixel)
// that is not fully transparent; empty when there is none.
QRect inkBounds(const QImage& image);

// Whether a text kind paints nothing at all (a subtitle of white space only).
bool textIsBlank(const Layer& layer);
// The background box behind a text kind, when its alpha is above 0.
void drawTextBackground(QPainter& painter, const Layer& layer, const QRectF& rect);
// The text of a text kind with its outline (no background), inside `rect`
// less the 12/8-pixel inset; a verse as fitVerse fits it.
void drawTextBody(QPainter& painter, const Layer& layer, const QRectF& rect, int frameHeight);

// A verse with its reference line below it, laid out in `box` with `flags`:
// at `font`'s pixel size when both fit, else at the largest smaller size
// down to `minPixels` at which they do; when even that is too tall, at
// `minPixels` with the verse cut after a word and ended with "…", so that
// the reference line always shows. `text` is what to draw (the verse, a
// line break, the reference).
struct FittedVerse {
    int pixels = 0;
    QString text;
    bool cut = false;
};
FittedVerse fitVerse(QFont font, const QRectF& box, int flags, const QString& verse, const QString& reference,
                     int minPixels);
// The smallest size a verse shrinks to: 24 at 1080 lines, or the layer's own when smaller.
int minVersePixels(const Layer& layer, int frameHeight);

}  // namespace layer_paint
