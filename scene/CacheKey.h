#pragma once
// What a cached picture shows, as bytes to compare. The compositor looks up
// its flattened runs, its opaque bases and this tick's finished pictures by
// such keys: two keys are equal exactly when every value added to them was
// equal, in the same order.
//
// Each value goes in as its own bytes, a string with its length first so
// that two fields never run into each other, a part (another key) likewise.
// A pointer goes in as its address, which names what it points at: a
// picture the cache keeps a reference to (so the address is not reused
// while the key lives), or a source's frame within one tick (a new frame
// also changes the source's frame count, which goes in beside it).
#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QSize>
#include <QString>

#include <concepts>
#include <type_traits>

class CacheKey {
public:
    template <typename T>
    requires std::is_arithmetic_v<T> || std::is_pointer_v<T> CacheKey& add(T value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    CacheKey& add(const QString& text);
    CacheKey& add(const QColor& colour);
    CacheKey& add(const QRectF& rect);
    CacheKey& add(QSize size);
    CacheKey& add(const CacheKey& part);

    bool operator==(const CacheKey& other) const { return bytes == other.bytes; }
    const QByteArray& data() const { return bytes; }

private:
    QByteArray bytes;
};
