/*
 * Breaks larger values down into raw bytes appended to one buffer, so the order of the calls is
 * part of the key.
 */
#include "scene/CacheKey.h"

CacheKey& CacheKey::add(const QString& text) {
    add(text.size());
    bytes.append(reinterpret_cast<const char*>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
    return *this;
}

CacheKey& CacheKey::add(const QColor& colour) {
    // Sixteen bits per channel, so colours that differ by less than an 8-bit step still get
    // different keys.
    return add(quint64(colour.rgba64()));
}

CacheKey& CacheKey::add(const QRectF& rect) {
    for (double v : {rect.x(), rect.y(), rect.width(), rect.height()}) add(v);
    return *this;
}

CacheKey& CacheKey::add(QSize size) {
    return add(size.width()).add(size.height());
}

CacheKey& CacheKey::add(const CacheKey& part) {
    add(part.bytes.size());
    bytes += part.bytes;
    return *this;
}
