#pragma once
#include <QString>
#include <array>

namespace bible {

// One row of the 66-book table of the Protestant canon. The row's index is
// the book number used by bible::Ref, by the built-in Bibles and by the
// API.Bible passage identifiers.
struct Book {
    const char* english;  // display name, UTF-8
    const char* spanish;  // display name, UTF-8
    const char* aliases;  // lower-case ASCII abbreviations joined by '|'
    const char* code;     // three-character book code of API.Bible

    // The Spanish name when lang is exactly "es", otherwise the English one.
    QString name(const QString& lang) const;
};

// Genesis = 0 ... Revelation = 65, in canon order.
const std::array<Book, 66>& books();

}  // namespace bible
