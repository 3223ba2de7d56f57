#include "scene/TextCache.h"

#include <QPainter>
#include <QRect>
#include <algorithm>

namespace {

bool rowTouched(const QImage& image, int y, int from, int to) {
    const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
    return std::any_of(line + from, line + to, [](quint32 p) { return p != 0; });
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect touched(const QImage& image) {
    int top = 0, bottom = image.height() - 1;
    while (top <= bottom && !rowTouched(image, top, 0, image.width())) ++top;
    if (top > bottom) return QRect();
    while (!rowTouched(image, bottom, 0, image.width())) --bottom;
    int left = image.width(), right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < left; ++x)
            if (line[x]) left = x;
        for (int x = image.width() - 1; x > right; --x)
            if (line[x]) right = x;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

void TextCache::beginTick() {
    ++tick;
    std::erase_if(entries, [this](const Entry& e) { return e.lastUsed < tick - 1; });
}

TextCache::Picture TextCache::render(QSize outputSize, const std::function<void(QPainter&)>& paint) {
    if (scratch.size() != outputSize) scratch = QImage(outputSize, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    {
        QPainter painter(&scratch);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paint(painter);
    }
    const QRect area = touched(scratch);
    if (area.isEmpty()) return Picture{};
    return Picture{scratch.copy(area), area.topLeft()};
}

TextCache::Picture TextCache::get(const QString& key, QSize outputSize, const std::function<void(QPainter&)>& paint) {
    for (Entry& e : entries)
        if (e.outputSize == outputSize && e.key == key) {
            e.lastUsed = tick;
            return e.picture;
        }
    entries.push_back({key, outputSize, render(outputSize, paint), tick});
    return entries.back().picture;
}

void TextCache::draw(QPainter& painter, const QString& key, QSize outputSize,
                     const std::function<void(QPainter&)>& paint) {
    const Picture picture = get(key, outputSize, paint);
    if (!picture.image.isNull()) painter.drawImage(picture.origin, picture.image);
}
