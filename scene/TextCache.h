#pragma once
// Text pictures painted once and reused until what they show changes.
// Laying out and rasterising a caption (six draws with the outline) costs
// more than the rest of a frame; the picture it leaves is the same every
// frame until its text, style or place changes, so it is painted onto a
// transparent premultiplied picture of the part of the output it may touch,
// cut to the pixels it touched, and blitted 1:1 afterwards.
//
// The key names everything that changes the picture; entries not used during
// the last tick are dropped at beginTick. GUI thread only.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

class QPainter;

class TextCache {
public:
    struct Picture {
        QImage image;   // premultiplied; null when nothing was painted
        QPoint origin;  // where the image goes in output pixels
    };

    void beginTick();

    // The picture of `key` on an output of `outputSize`; on a miss `paint`
    // paints it with text antialiasing in output coordinates, and what it
    // paints outside `area` (output pixels) is lost: the canvas is only
    // that large, which keeps a miss cheap.
    Picture get(const QString& key, QSize outputSize, const QRect& area, const std::function<void(QPainter&)>& paint);

    // Draws the picture of `key` 1:1 with the painter's current opacity.
    void draw(QPainter& painter, const QString& key, QSize outputSize, const QRect& area,
              const std::function<void(QPainter&)>& paint);

private:
    struct Entry {
        QString key;
        QSize outputSize;
        Picture picture;
        qint64 lastUsed;
    };

    Picture render(const QRect& area, const std::function<void(QPainter&)>& paint);

    std::vector<Entry> entries;
    QImage scratch;  // reused canvas for misses
    qint64 tick = 0;
};
