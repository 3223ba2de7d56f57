/*
 * Filters after encoding, because multi-byte UTF-8 characters use only bytes from 0x80 up.
 */
#include "base/headerSafe.h"

QByteArray headerSafe(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    return bytes;
}
