#pragma once
// Where layers land and how they are resized in the editing panel: pure
// rules on normalized rectangles (x, w fractions of the output width; y, h of
// its height), kept apart from the widgets so they can be checked by table.
#include "scene/Layer.h"

#include <QRectF>
#include <QSize>

// The rectangle a new layer of `kind` starts with. Image layers are placed by
// picturePlacement; for them this gives the fallback box.
QRectF initialRect(Layer::Kind kind);

// A picture of `picture` pixels on an output of `output` pixels: 40 % of the
// output width at the picture's aspect, its left edge at 55 % and 5 % from
// the top, at most 90 % high. Without a usable aspect (height below 1, or a
// zero width) the fallback box (0.55, 0.05, 0.40, 0.40).
QRectF picturePlacement(QSize picture, QSize output);

// "Ajustar a pantalla completa": a source of aspect `aspect` (width / height)
// as large as the output allows, centred; (0, 0, 1, 1) when the aspect is not
// above 0 or the output is empty.
QRectF fitRect(double aspect, QSize output);

// `current` with one position box changed: `box` 0..3 is X, Y, W, H and
// `value` its new normalized value. The other three keep the layer's exact
// values rather than the boxes' rounded ones, so a picture placed at
// h 0.7111 still follows a typed width. Picture kinds keep their aspect: a
// typed width drives the height, a typed height the width.
QRectF editedRect(const QRectF& current, int box, double value, bool keepAspect);

// The alignment grid: `rect` moved to column 0..2 (left, centre, right) and
// row 0..2 (top, middle, bottom) of the output; its size is unchanged.
QRectF alignedRect(const QRectF& rect, int column, int row);

// A layer dropped on Preview at `centre` (normalized): `rect`'s size with its
// centre on the drop point, moved the least to be wholly on the output (a
// side longer than the output covers it). A layer that would fill the whole
// frame is halved first, so that where it was dropped still shows.
QRectF droppedRect(const QRectF& rect, QPointF centre);
