// Builds resources/bible-es-rv1909.qz and resources/bible-en-kjv.qz from the
// public-domain SWORD modules spaRV1909eb and engKJV2006eb (Debian packages
// sword-text-sparv and sword-text-kjv), exported with mod2imp
// (libsword-utils). See README.md for the command.
#include "Headings.h"
#include "OsisText.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <cstdio>
#include <stdexcept>

namespace {

struct Entry {
    QString book;  // the module's book name ("I Samuel")
    int chapter = 0;
    int verse = 0;
    QString osis;
};

using Chapter = QStringList;
using Book = QList<Chapter>;
using Bible = QList<Book>;

// Books are counted from 0 and psalms from 1, hence the "- 1" wherever kPsalm119 is used as an
// index.
constexpr int kPsalms = 18;
constexpr int kPsalm119 = 119;

// One mod2imp export: "$$$Genesis 1:1" lines, each followed by its markup.
// Book, chapter and module intros ("N:0", "0:0", "[ ... Heading ]") carry
// only titles and markers and are skipped.
QList<Entry> exportModule(const QString& module) {
    QProcess process;
    process.start(QStringLiteral("mod2imp"), {module});
    // Waits up to two minutes. A program that cannot be started also makes waitForFinished()
    // return false, so it ends in the same exception.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(("mod2imp " + module + " failed: " + process.errorString()).toStdString());
    // The first group is greedy up to the last space, so "$$$I Samuel 3:4" gives "I Samuel", 3 and
    // 4.
    static const QRegularExpression key(QStringLiteral("^\\$\\$\\$(.+) (\\d+):(\\d+)$"));
    QList<Entry> entries;
    bool keep = false;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QLatin1String("$$$"))) {
            const QRegularExpressionMatch m = key.match(line);
            // A skipped header also switches keep off for the lines below it, so intro text is not
            // added to the verse before.
            keep = m.hasMatch() && m.captured(2).toInt() > 0 && m.captured(3).toInt() > 0;
            if (keep) entries.append({m.captured(1), m.captured(2).toInt(), m.captured(3).toInt(), {}});
        } else if (keep) {
            // The space stands in for the line break: it keeps words apart and lets plainText()
            // match a note that spans lines, since "." in its patterns stops at a newline.
            entries.last().osis += line + u' ';
        }
    }
    return entries;
}

// Books are numbered by order of appearance, so the entries of one book must be contiguous.
// Missing chapters or verses become empty places: if verse 3 comes first, the list grows to three
// and the first two stay empty. Chapter and verse must be at least 1, which exportModule()
// ensures.
Bible assemble(const QList<Entry>& entries) {
    Bible bible;
    QString current;
    for (const Entry& e : entries) {
        if (e.book != current) {
            bible.append(Book());
            current = e.book;
        }
        Book& book = bible.last();
        while (book.size() < e.chapter) book.append(Chapter());
        Chapter& chapter = book[e.chapter - 1];
        while (chapter.size() < e.verse) chapter.append(QString());
        chapter[e.verse - 1] = biblegen::plainText(e.osis);
    }
    return bible;
}

// Where the English edition marks a psalm title or a letter's closing note;
// the Spanish edition prints the same pieces inside the verses.
struct Headings {
    // Psalm numbers here count from 1; the book indexes below count from 0.
    QSet<int> titledPsalms;
    QSet<int> closingNoteBooks;
};

// Works on the raw entries because plainText() removes the titles it looks for. It counts books
// the same way as assemble(), so its indexes fit the assembled Bibles.
Headings findHeadings(const QList<Entry>& english) {
    Headings found;
    QString current;
    int book = -1;
    for (qsizetype i = 0; i < english.size(); ++i) {
        const Entry& e = english[i];
        if (e.book != current) {
            ++book;
            current = e.book;
        }
        if (book == kPsalms && e.verse == 1 && e.osis.contains(QLatin1String("type=\"psalm\"")))
            found.titledPsalms.insert(e.chapter);
        const bool lastOfBook = i + 1 == english.size() || english[i + 1].book != e.book;
        if (lastOfBook && e.osis.contains(QLatin1String("<title>"))) found.closingNoteBooks.insert(book);
    }
    return found;
}

// Applies positions found in the English text to the Spanish one, so both need the same book order
// and psalm numbering.
void dropSpanishHeadings(Bible& spanish, const Headings& headings) {
    Book& psalms = spanish[kPsalms];
    for (int psalm : headings.titledPsalms) psalms[psalm - 1][0] = biblegen::dropSuperscription(psalms[psalm - 1][0]);
    Chapter& psalm119 = psalms[kPsalm119 - 1];
    // Psalm 119 has a letter heading every eight verses: indexes 0, 8, 16 up to 168, that is
    // verses 1, 9, 17 up to 169.
    for (qsizetype v = 0; v < psalm119.size(); v += 8) psalm119[v] = biblegen::dropLetterHeading(psalm119[v]);
    for (int b : headings.closingNoteBooks) {
        Chapter& last = spanish[b].last();
        // Steps back over empty places at the end of the chapter, as the note stands in the last
        // verse that has text.
        qsizetype v = last.size() - 1;
        while (v > 0 && last[v].isEmpty()) --v;
        last[v] = biblegen::dropClosingNote(last[v]);
    }
}

// Shape and cleanliness every edition must have before it is written.
void check(const Bible& bible, const Bible& reference, const QString& module) {
    auto fail = [&](const QString& why) { throw std::runtime_error((module + ": " + why).toStdString()); };
    if (bible.size() != 66) fail(QStringLiteral("%1 books").arg(bible.size()));
    int chapters = 0;
    int verses = 0;
    int empty = 0;
    static const QRegularExpression markup(
        QStringLiteral("[<>\\\\\u00B6]|strong:[HG]\\d|\\b[HG]\\d{4}\\b|&[a-z#0-9]+;"));
    for (qsizetype b = 0; b < bible.size(); ++b)
        for (qsizetype c = 0; c < bible[b].size(); ++c) {
            ++chapters;
            // value() yields an empty list for a book or chapter the reference lacks, so an extra
            // chapter with verses fails here instead of reading out of range.
            if (bible[b][c].size() != reference.value(b).value(c).size())
                fail(QStringLiteral("book %1 chapter %2 differs in length").arg(b).arg(c + 1));
            for (const QString& verse : bible[b][c]) {
                ++verses;
                // Empty verses are counted for the report but do not fail the check.
                empty += verse.isEmpty();
                if (verse.contains(markup)) fail(QStringLiteral("markup left: ") + verse);
            }
        }
    // These totals also catch chapters missing from the end of a book, which the loop above does
    // not visit. They are the real size test for the English text, which is compared with itself.
    if (chapters != 1189 || verses != 31102 || bible[kPsalms][kPsalm119 - 1].size() != 176)
        fail(QStringLiteral("%1 chapters, %2 verses").arg(chapters).arg(verses));
    std::fprintf(stderr, "%s: %d chapters, %d verses, %d empty\n", qPrintable(module), chapters, verses, empty);
}

// Lets Qt do the escaping by wrapping the text in an array and cutting off the brackets: ["KJV"]
// is 7 bytes, and the middle 5 are the quoted string.
QByteArray jsonString(const QString& text) {
    const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return quoted.mid(1, quoted.size() - 2);
}

// Keys in the order the program documents: id, name, lang, books.
QByteArray toJson(const Bible& bible, const QString& id, const QString& name, const QString& lang) {
    QJsonArray books;
    for (const Book& book : bible) {
        QJsonArray chapters;
        for (const Chapter& chapter : book) chapters.append(QJsonArray::fromStringList(chapter));
        books.append(chapters);
    }
    // The outer object is joined by hand because QJsonObject sorts its keys and would put books
    // first.
    return "{\"id\":" + jsonString(id) + ",\"name\":" + jsonString(name) + ",\"lang\":" + jsonString(lang) +
           ",\"books\":" + QJsonDocument(books).toJson(QJsonDocument::Compact) + "}";
}

// QSaveFile replaces the target only on commit(), so a failed write leaves an earlier file as it
// was. The size printed is that of the JSON before compression.
void write(const QString& path, const QByteArray& json) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(qCompress(json, 9)) < 0 || !file.commit())
        throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
    std::fprintf(stderr, "%s: %lld bytes of JSON\n", qPrintable(path), qlonglong(json.size()));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QDir out(args.value(1, QStringLiteral(".")));
    try {
        // The raw English entries are kept because findHeadings() needs their markup after the
        // text has been assembled.
        const QList<Entry> kjvEntries = exportModule(QStringLiteral("engKJV2006eb"));
        const Bible kjv = assemble(kjvEntries);
        Bible rv = assemble(exportModule(QStringLiteral("spaRV1909eb")));
        dropSpanishHeadings(rv, findHeadings(kjvEntries));
        // Both editions are checked before the first write, so a failure in either leaves both
        // output files untouched. The headings are dropped earlier, so the check sees the final
        // Spanish text.
        check(kjv, kjv, QStringLiteral("engKJV2006eb"));
        check(rv, kjv, QStringLiteral("spaRV1909eb"));
        write(out.filePath(QStringLiteral("bible-en-kjv.qz")),
              toJson(kjv, QStringLiteral("KJV"), QStringLiteral("King James Version"), QStringLiteral("en")));
        write(out.filePath(QStringLiteral("bible-es-rv1909.qz")),
              toJson(rv, QStringLiteral("RV1909"), QStringLiteral("Reina-Valera 1909"), QStringLiteral("es")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sorvanta_biblegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
