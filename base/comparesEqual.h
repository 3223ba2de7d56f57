#pragma once
#include <QString>

// Case-sensitive equality of a string with a NUL-terminated UTF-8 literal.
// A null or empty literal equals only an empty string.
bool comparesEqual(const QString& text, const char* literal);
