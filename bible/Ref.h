#pragma once
#include <QList>
#include <QString>

namespace bible {

// One piece of a verse list: verses verse..lastVerse of `chapter`, 0 for
// the reference's own chapter (lastVerse equal to verse for a single verse).
struct VerseSpan {
    int verse = 0;
    int lastVerse = 0;
    int chapter = 0;
    bool operator==(const VerseSpan&) const = default;
};

// A Bible reference as the operator typed it. The chapter and verses are
// kept as typed; the Bible that is asked decides whether they exist.
//
// The first four fields describe a verse, a range or a whole chapter. Two
// longer forms add to them:
// - a range that runs into a later chapter ("Mateo 5:43-6:4"): lastChapter
//   is the chapter where it ends and lastVerse a verse of that chapter;
// - a verse list ("Juan 3:16, 18-20"): verse..lastVerse is its first piece
//   and `more` holds the others, sorted by their first verse, overlapping
//   pieces merged. A list may go on in later chapters ("Romanos 8:28-30;
//   12:1"): its pieces are sorted by chapter, then verse, `chapter` is the
//   first piece's and each piece of another chapter names its own.
// Both are empty (lastChapter 0, no `more`) for every other reference.
struct Ref {
    int book = -1;  // row of books(); -1 when the text was not recognised
    int chapter = 0;
    int verse = 0;      // first verse; 0 means the whole chapter
    int lastVerse = 0;  // last verse of a range; equal to verse without one
    int lastChapter = 0;
    QList<VerseSpan> more;

    Ref() = default;
    // {42, 3, 16, 16}: John 3:16; {18, 23, 0, 0}: Psalm 23.
    Ref(int book, int chapter, int verse, int lastVerse)
        : book(book), chapter(chapter), verse(verse), lastVerse(lastVerse) {}

    bool operator==(const Ref&) const = default;
    bool isList() const { return !more.isEmpty(); }
    bool crossesChapters() const { return lastChapter != 0 && lastChapter != chapter; }
    // The chapter of a piece of `more`.
    int chapterOf(const VerseSpan& piece) const { return piece.chapter ? piece.chapter : chapter; }
};

// A list longer than this is not taken for a reference: no passage has that
// many pieces, and each piece may cost a network request.
inline constexpr int kMaxListPieces = 30;

// Accents and case removed, white space trimmed and collapsed: the form in
// which typed text and book names are compared ("Génesis" -> "genesis").
QString fold(const QString& text);

// "Juan 3:16", "1 Co 13:4-7", "ii reyes 2.11", "john 3,16–18", and the
// longer forms operators type and say: "Juan 3:16,18", "Jn 3:16, 18-20",
// "Mateo 5:43-6:4", "Primera de Juan 4:8", "First John 4:8", "San Juan 3:16".
// Never fails: an unrecognised text gives book -1.
Ref parse(const QString& text);

// "Juan 3:16-18" for lang "es", "John 3:16-18" otherwise; lists as
// "Juan 3:16, 18-20" ("Romanos 8:28-30; 12:1" when a piece starts another
// chapter), cross-chapter ranges as "Mateo 5:43-6:4". Empty without a book.
QString formatRef(const Ref& ref, const QString& lang);

}  // namespace bible
