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

// The number of chapters of a book (the shared versification of both
// built-in Bibles); 0 for a number outside 0..65.
int chapterCount(int book);

// The book a typed name stands for (name folded, see fold()): an exact
// alias or display name anywhere in the table beats every prefix match;
// among prefix matches (names of two letters or more) the longest word
// wins and ties keep the earlier book. "1 jn" is tried as "1jn" when it
// matches nothing as typed. -1 when nothing matches.
int bookByName(const QString& name);

// The book a spoken or written-out name stands for (name folded):
// "san juan", "evangelio de lucas", "hechos de los apostoles", "el salmo",
// "carta a los romanos", "song of songs" ... Only whole display names and
// spoken forms count, never abbreviations or prefixes, so that ordinary
// words of a sentence ("is", "am", "he") are not taken for books. -1 when
// nothing matches.
int spokenBook(const QString& name);

// "primera de juan" -> "1 juan", "second corinthians" -> "2 corinthians",
// "1a carta a los corintios" -> "1 corintios": a spoken or written
// ordinal at the start of a folded text, with the words that may follow
// it, replaced by its digit. Other text is returned unchanged.
QString ordinalToDigit(const QString& folded);

}  // namespace bible
