/*
 * Tests for a null literal before decoding it as UTF-8.
 */
#include "base/comparesEqual.h"

bool comparesEqual(const QString& text, const char* literal) {
    if (!literal || !*literal) return text.isEmpty();
    return text == QString::fromUtf8(literal);
}
