/*
 * Keeps painted texts as cropped images and paints one only when no entry matches its key and
 * output size. draw asks get, get searches the entries and on a miss calls render, which paints on
 * the shared scratch canvas and copies out the inked part. Each use stamps an entry with the
 * current tick, which beginTick advances before dropping stale ones.
 */
#include "scene/TextCache.h"

#include "scene/drawLayer.h"

#include <QPainter>
#include <QRect>
#include <algorithm>

void TextCache::beginTick() {
    ++tick;
    // Going from tick 4 to 5, an entry last used at 4 stays and one last used at 3 goes.
    std::erase_if(entries, [this](const Entry& e) { return e.lastUsed < tick - 1; });
}

TextCache::Picture TextCache::render(const QRect& area, const std::function<void(QPainter&)>& paint) {
    if (area.isEmpty()) return Picture{};
    // The canvas only grows: a smaller area uses the top-left part of it.
    // It is kept transparent between misses: each clears what it painted.
    if (scratch.width() < area.width() || scratch.height() < area.height()) {
        scratch = QImage(area.size().expandedTo(scratch.size()), QImage::Format_ARGB32_Premultiplied);
        scratch.fill(Qt::transparent);
    }
    // Wraps scratch's own memory with scratch's stride, so painting here writes into scratch.
    QImage canvas(scratch.bits(), area.width(), area.height(), scratch.bytesPerLine(), scratch.format());
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(-area.topLeft());
        paint(painter);
    }
    const QRect ink = layer_paint::inkBounds(canvas);
    if (ink.isEmpty()) return Picture{};
    // A deep copy, so clearing the canvas below leaves it intact.
    Picture picture{canvas.copy(ink), area.topLeft() + ink.topLeft()};
    QPainter clear(&canvas);
    // With the default source-over mode a transparent fill would change nothing.
    clear.setCompositionMode(QPainter::CompositionMode_Source);
    clear.fillRect(ink, Qt::transparent);
    return picture;
}

TextCache::Picture TextCache::get(const QString& key, QSize outputSize, const QRect& area,
                                  const std::function<void(QPainter&)>& paint) {
    for (Entry& e : entries)
        if (e.outputSize == outputSize && e.key == key) {
            e.lastUsed = tick;
            return e.picture;
        }
    // Empty pictures are stored too, so a text without ink is not painted again while in use.
    entries.push_back({key, outputSize, render(area & QRect(QPoint(0, 0), outputSize), paint), tick});
    return entries.back().picture;
}

void TextCache::draw(QPainter& painter, const QString& key, QSize outputSize, const QRect& area,
                     const std::function<void(QPainter&)>& paint) {
    const Picture picture = get(key, outputSize, area, paint);
    if (!picture.image.isNull()) painter.drawImage(picture.origin, picture.image);
}
