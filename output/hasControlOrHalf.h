#pragma once
// Whether `text` holds a control character (U+0000 among them) or half of a
// character (a lone surrogate): neither belongs in an address or a key. The
// sink would cut a location at a U+0000 and send to the key's prefix, or
// pass the others on to the server; a lone surrogate would reach it as some
// other text. Regular expressions cannot even look into such a string, so
// this is a plain scan. Pure rule, any thread.
#include <QString>

bool hasControlOrHalf(const QString& text);
