#pragma once
#include <QString>

namespace bible {

// A Bible reference as the operator typed it. The chapter and verses are
// kept as typed; the Bible that is asked decides whether they exist.
struct Ref {
    int book = -1;  // row of books(); -1 when the text was not recognised
    int chapter = 0;
    int verse = 0;      // first verse; 0 means the whole chapter
    int lastVerse = 0;  // last verse of a range; equal to verse without one
};

// Accents and case removed, white space trimmed and collapsed: the form in
// which typed text and book names are compared ("Génesis" -> "genesis").
QString fold(const QString& text);

// "Juan 3:16", "1 Co 13:4-7", "ii reyes 2.11", "john 3,16–18" ... Never
// fails: an unrecognised text gives book -1.
Ref parse(const QString& text);

// "Juan 3:16-18" for lang "es", "John 3:16-18" otherwise; empty without a book.
QString formatRef(const Ref& ref, const QString& lang);

}  // namespace bible
