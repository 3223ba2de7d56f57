#include "bible/Local.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace bible {

Local::Local(const QString& resourcePath) {
    QFile file(resourcePath);
    // When the file does not open, the assignment is skipped and the member defaults stay, so ok
    // remains false.
    if (file.open(QIODevice::ReadOnly)) *this = fromCompressed(file.readAll());
}

Local Local::fromCompressed(const QByteArray& data) {
    // qUncompress warns and returns empty on a truncated or corrupt stream;
    // the empty text then parses to an empty object.
    const QJsonObject root = QJsonDocument::fromJson(qUncompress(data)).object();
    Local bible;
    bible.id = root.value(QLatin1String("id")).toString();
    bible.name = root.value(QLatin1String("name")).toString();
    bible.lang = root.value(QLatin1String("lang")).toString();
    // toArray() turns a missing or wrongly typed value into an empty array, so a broken stream
    // ends up with 0 books and ok false.
    bible.books = root.value(QLatin1String("books")).toArray();
    bible.ok = bible.books.size() == 66;
    return bible;
}

QString Local::passage(const Ref& ref) const {
    if (ref.chapter < 1) return {};
    if (ref.isList()) return listPassage(ref);
    if (ref.crossesChapters()) return crossChapterPassage(ref);
    // Qt's at() yields an undefined value for an index out of bounds, so book -1 becomes an empty
    // chapter list and is refused by the size test.
    const QJsonArray chapters = books.at(ref.book).toArray();
    if (chapters.size() < ref.chapter) return {};
    const QJsonArray verses = chapters.at(ref.chapter - 1).toArray();
    const int count = int(verses.size());
    int first = 1;
    int last = count;
    if (ref.verse >= 1) {
        if (ref.verse > count) return {};
        first = ref.verse;
        // Only the end is clamped: in a chapter of 36 verses, 30-99 reads 30..36, while a start at
        // 37 was refused above. A reversed range such as 18-16 gives first > last and is refused
        // below.
        last = std::min(ref.lastVerse, count);
    }
    if (count < 1 || first > last) return {};
    // A lone verse carries no number. This includes a range clamped down to one verse, such as
    // 36-40 in a chapter of 36.
    if (first == last) return verses.at(first - 1).toString();
    QStringList pieces;
    for (int v = first; v <= last; ++v) pieces << QString::number(v) + u' ' + verses.at(v - 1).toString();
    return pieces.join(u' ');
}

// Every piece must exist (a piece may end past the chapter's last verse,
// like a range); each verse carries its number, and the first verse of a
// piece in another chapter its chapter too ("12:1").
QString Local::listPassage(const Ref& ref) const {
    const QJsonArray chapters = books.at(ref.book).toArray();
    QList<VerseSpan> spans{{ref.verse, ref.lastVerse}};
    spans += ref.more;
    QStringList pieces;
    int shownChapter = ref.chapter;
    for (const VerseSpan& span : spans) {
        const int chapter = ref.chapterOf(span);
        if (chapter < 1 || chapters.size() < chapter) return {};
        const QJsonArray verses = chapters.at(chapter - 1).toArray();
        const int last = std::min(span.lastVerse, int(verses.size()));
        if (span.verse < 1 || span.verse > last) return {};
        for (int v = span.verse; v <= last; ++v) {
            const bool newChapter = chapter != shownChapter;
            shownChapter = chapter;
            const QString number = newChapter ? QStringLiteral("%1:%2").arg(chapter).arg(v) : QString::number(v);
            pieces << number + u' ' + verses.at(v - 1).toString();
        }
    }
    return pieces.join(u' ');
}

// From verse `verse` of `chapter` to verse `lastVerse` of `lastChapter`;
// the first verse of each later chapter is numbered "6:1" so that the
// chapter break shows.
QString Local::crossChapterPassage(const Ref& ref) const {
    const QJsonArray chapters = books.at(ref.book).toArray();
    // Checking lastChapter against the size covers the chapters in between too. Verse 0 must be
    // refused here because it would index -1 below.
    if (ref.lastChapter < ref.chapter || chapters.size() < ref.lastChapter || ref.verse < 1 || ref.lastVerse < 1)
        return {};
    QStringList pieces;
    for (int c = ref.chapter; c <= ref.lastChapter; ++c) {
        const QJsonArray verses = chapters.at(c - 1).toArray();
        const int count = int(verses.size());
        // For Mateo 5:43-6:4, chapter 5 runs from 43 to its last verse and chapter 6 from 1 to 4;
        // a chapter in between would be read whole.
        const int first = c == ref.chapter ? ref.verse : 1;
        const int last = c == ref.lastChapter ? std::min(ref.lastVerse, count) : count;
        if (first > count || first > last) return {};
        for (int v = first; v <= last; ++v) {
            const QString number = c != ref.chapter && v == 1 ? QStringLiteral("%1:1").arg(c) : QString::number(v);
            pieces << number + u' ' + verses.at(v - 1).toString();
        }
    }
    return pieces.join(u' ');
}

const Local& spanish() {
    // Built on the first call and then reused, so a failed load is not retried while the program
    // runs.
    static const Local bible(QStringLiteral(":/bible-es-rv1909.qz"));
    return bible;
}

const Local& english() {
    static const Local bible(QStringLiteral(":/bible-en-kjv.qz"));
    return bible;
}

}  // namespace bible
