/*
 * Pins down how typed Bible references become bible::Ref values through bible::parse and how
 * bible::formatRef turns them back into text. A function ending in `_data` fills a table, and the
 * test of the same name runs once per row, fetching the columns by name. Refused text is expected
 * as book -1, so tests on such rows stop at the book. Other tests loop over the book table itself,
 * or feed the output of formatRef into parse so that the two functions check each other. The tests
 * keep no state between them, so they may run in any order.
 */
#include "bible/Book.h"
#include "bible/Local.h"
#include "bible/Ref.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

// Qt Test pairs each test slot with the slot of the same name plus `_data`. Rename both together:
// a test left without its table has nothing for QFETCH to read.
class RefTest : public QObject {
    Q_OBJECT
private slots:
    void parseReadsTypedReferences_data();
    void parseReadsTypedReferences();
    void foldDropsAccentsCaseAndSpacing_data();
    void foldDropsAccentsCaseAndSpacing();
    void formatRefWritesBothLanguages_data();
    void formatRefWritesBothLanguages();
    void everyBookNameParsesBackToItsBook();
    void bookCodesAreUniqueAndAliasesPlain();
    void todaysFormsKeepTheirMeaning_data();
    void todaysFormsKeepTheirMeaning();
    void longerFormsParse_data();
    void longerFormsParse();
    void longerFormsWriteBackTheSame();
    void hostileTextNeverBreaksTheParser_data();
    void hostileTextNeverBreaksTheParser();
    void chapterCountsMatchTheBuiltInBible();
};

// Books are counted from 0: 0 is Génesis, 39 Mateo, 42 Juan and 65 Apocalipsis, while -1 means the
// text was refused. Verse 0 with last verse 0 stands for a whole chapter, and a single verse has
// both numbers equal.
void RefTest::parseReadsTypedReferences_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("book");
    QTest::addColumn<int>("chapter");
    QTest::addColumn<int>("verse");
    QTest::addColumn<int>("lastVerse");
    // The values must be streamed in the order the columns were added. The last four are all int,
    // so swapping two of them would compile, pass Qt's type check and quietly test the wrong
    // field.
    auto row = [](const char* name, const char* text, int book, int chapter, int verse, int lastVerse) {
        QTest::newRow(name) << QString::fromUtf8(text) << book << chapter << verse << lastVerse;
    };
    row("colon", "Juan 3:16", 42, 3, 16, 16);
    row("full stop", "juan 3.16", 42, 3, 16, 16);
    row("comma and capitals", "JUAN 3,16", 42, 3, 16, 16);
    row("abbreviation", "Jn 3:16", 42, 3, 16, 16);
    row("loose spacing", "  juan   3 :  16 ", 42, 3, 16, 16);
    row("english name", "John 3:16", 42, 3, 16, 16);
    row("accented name", "Génesis 1:1", 0, 1, 1, 1);
    row("unaccented name", "genesis 1:1", 0, 1, 1, 1);
    row("capital accented name, whole chapter", "Éxodo 20", 1, 20, 0, 0);
    row("accent on a later letter", "Filemón 1:4", 56, 1, 4, 4);
    row("multi-word spanish name", "Cantar de los Cantares 2:1", 21, 2, 1, 1);
    row("multi-word english name", "Song of Solomon 2:1", 21, 2, 1, 1);
    row("numbered book by prefix", "1 Co 13:4-7", 45, 13, 4, 7);
    row("numbered alias without space", "1co 13:4", 45, 13, 4, 4);
    row("numbered short alias typed with a space", "1 Jn 4:8", 61, 4, 8, 8);
    row("thessalonians short alias typed with a space", "1 Ts 5:17", 51, 5, 17, 17);
    // A full stop has two jobs. After an abbreviation it is dropped, and between two numbers it
    // separates chapter from verse. "Apoc. 3.20" below uses both at once and must still give
    // chapter 3, verse 20.
    row("abbreviation closed by a full stop", "Mt. 5:3", 39, 5, 3, 3);
    row("accented abbreviation with full stop, no space", "Gén.1:1", 0, 1, 1, 1);
    row("full stop between chapter and verse is still a separator", "Apoc. 3.20", 65, 3, 20, 20);
    row("roman one", "i juan 4:8", 61, 4, 8, 8);
    row("roman two", "ii reyes 2.11", 11, 2, 11, 11);
    row("roman three", "iii juan 1", 63, 1, 0, 0);
    row("capital roman", "II Timoteo 3:16", 54, 3, 16, 16);
    // A numeral picks the book only when it stands before the name. Here the 1 follows it, so it
    // is the chapter and the book stays 42 instead of becoming 61.
    row("plain john is not first john", "juan 1:1", 42, 1, 1, 1);
    // "ju" begins Jueces, Juan and Judas alike, so this row fixes which one wins: book 6. Changing
    // names or aliases in the book table can shift such short forms, and the rows around this one
    // would show it.
    row("ju is judges by longest prefix", "ju 1", 6, 1, 0, 0);
    row("exact alias beats longer prefixes", "ne 1", 15, 1, 0, 0);
    row("judas exact, not judges", "Judas 1:3", 64, 1, 3, 3);
    row("prefix of a full name", "fili 4:13", 49, 4, 13, 13);
    row("one letter matches nothing by prefix", "j 1:1", -1, 0, 0, 0);
    row("en dash range", "john 3,16\u201318", 42, 3, 16, 18);
    row("hyphen range", "Salmos 23:1-6", 18, 23, 1, 6);
    row("whole psalm", "Salmos 23", 18, 23, 0, 0);
    // Typed alone, a backwards range is accepted and keeps verse 6 and last verse 1, so code using
    // a Ref can't assume that lastVerse is at least verse. Inside a list the same thing is
    // refused, as the rows of longerFormsParse_data show.
    row("reversed range kept as typed", "Salmos 23:6-1", 18, 23, 6, 1);
    row("no chapter", "Juan", -1, 0, 0, 0);
    row("no book", "3:16", -1, 0, 0, 0);
    row("empty text", "", -1, 0, 0, 0);
    row("unknown book", "Hobbit 3:16", -1, 0, 0, 0);
    row("trailing words", "Juan 3:16 dice", -1, 0, 0, 0);
    // 99999999999 doesn't fit in a 32-bit int. The reference is still recognised as book 42, but
    // the chapter becomes 0, which no book has. In the next row the verse becomes 1000000, beyond
    // the end of any chapter, instead of wrapping round to a number that might exist.
    row("overflowing chapter is zero", "Juan 99999999999:1", 42, 0, 1, 1);
    row("overflowing verse is past every chapter", "Juan 3:99999999999", 42, 3, 1000000, 1000000);
}

void RefTest::parseReadsTypedReferences() {
    QFETCH(QString, text);
    const bible::Ref ref = bible::parse(text);
    QTEST(ref.book, "book");
    // For refused text only the book is promised. The zeros in those rows are placeholders and are
    // not compared.
    if (ref.book < 0) return;
    QTEST(ref.chapter, "chapter");
    QTEST(ref.verse, "verse");
    QTEST(ref.lastVerse, "lastVerse");
}

void RefTest::foldDropsAccentsCaseAndSpacing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("accents and capitals") << QString::fromUtf8("ÉXODO Josué") << "exodo josue";
    QTest::newRow("enye and dieresis") << QString::fromUtf8("Señor pingüino") << "senor pinguino";
    // The accent here is a separate code point, U+0301, placed after a plain u. Folding has to
    // remove that mark too, or text typed with combining accents would not equal the same name
    // typed with single accented letters.
    QTest::newRow("precomposed and combining forms agree") << QString::fromUtf8("Nahu\u0301m") << "nahum";
    // Spacing at both ends goes away and the three spaces inside shrink to one, so folded text can
    // be split on a single space.
    QTest::newRow("tabs and runs of spaces") << QString::fromUtf8("\t1   Reyes \n") << "1 reyes";
}

void RefTest::foldDropsAccentsCaseAndSpacing() {
    QFETCH(QString, text);
    QTEST(bible::fold(text), "folded");
}

void RefTest::formatRefWritesBothLanguages_data() {
    QTest::addColumn<int>("book");
    QTest::addColumn<int>("chapter");
    QTest::addColumn<int>("verse");
    QTest::addColumn<int>("lastVerse");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::newRow("spanish verse") << 42 << 3 << 16 << 16 << "es"
                                   << "Juan 3:16";
    QTest::newRow("english verse") << 42 << 3 << 16 << 16 << "en"
                                   << "John 3:16";
    QTest::newRow("whole chapter") << 18 << 23 << 0 << 0 << "es"
                                   << "Salmos 23";
    QTest::newRow("spanish range") << 45 << 13 << 4 << 7 << "es"
                                   << "1 Corintios 13:4-7";
    QTest::newRow("english range") << 42 << 3 << 16 << 20 << "en"
                                   << "John 3:16-20";
    // A last verse of 15 is below the first verse of 16, so the range is left out and only "John
    // 3:16" is written. Parsing that text back gives 16 to 16, so a backwards range doesn't
    // survive the round trip.
    QTest::newRow("range ending before it starts shows one verse") << 42 << 3 << 16 << 15 << "en"
                                                                   << "John 3:16";
    QTest::newRow("accented name") << 0 << 1 << 1 << 1 << "es" << QString::fromUtf8("Génesis 1:1");
    // Only the lower-case code selects Spanish here: "ES" falls through to the English name
    // without any error.
    QTest::newRow("language code is case-sensitive") << 42 << 3 << 16 << 16 << "ES"
                                                     << "John 3:16";
    QTest::newRow("unrecognised reference is empty") << -1 << 3 << 16 << 16 << "es"
                                                     << "";
}

void RefTest::formatRefWritesBothLanguages() {
    QFETCH(int, book);
    QFETCH(int, chapter);
    QFETCH(int, verse);
    QFETCH(int, lastVerse);
    QFETCH(QString, lang);
    // Only the first four fields are given. The last chapter and the further pieces keep their
    // defaults, so these rows cover plain references and the longer forms are checked further
    // down.
    QTEST(bible::formatRef({book, chapter, verse, lastVerse}, lang), "text");
}

// A display name that parses to another book would send the operator's
// verse to the wrong place; this walks all 132 names.
void RefTest::everyBookNameParsesBackToItsBook() {
    for (int b = 0; b < int(bible::books().size()); ++b)
        for (const QString lang : {"es", "en"}) {
            // Chapter 2, verses 3 to 5 is used for every book, even those with a single chapter
            // such as Judas. That works because parse reads the numbers without checking that the
            // book has such a chapter.
            const QString text = bible::formatRef({b, 2, 3, 5}, lang);
            const bible::Ref ref = bible::parse(text);
            QVERIFY2(ref.book == b && ref.chapter == 2 && ref.verse == 3 && ref.lastVerse == 5, qPrintable(text));
        }
}

void RefTest::bookCodesAreUniqueAndAliasesPlain() {
    // Aliases may hold only lower-case letters without accents, digits, spaces and the | between
    // them, which is how fold leaves names such as "Éxodo". An alias written with a capital or an
    // accent fails here.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9 |]+$"));
    QSet<QString> codes;
    for (const bible::Book& book : bible::books()) {
        const QString code = QString::fromLatin1(book.code);
        // The lookup has to come before the insert below; the other way round every code would
        // already be in the set and the first book would fail.
        QVERIFY2(code.size() == 3 && !codes.contains(code), book.code);
        codes.insert(code);
        QVERIFY2(plain.match(QString::fromUtf8(book.aliases)).hasMatch(), book.aliases);
    }
}

// Every reference accepted before verse lists, cross-chapter ranges and
// spoken ordinals still means the same: the same rows, none of them a list
// or a range across chapters.
void RefTest::todaysFormsKeepTheirMeaning_data() {
    parseReadsTypedReferences_data();
}

void RefTest::todaysFormsKeepTheirMeaning() {
    QFETCH(QString, text);
    QFETCH(int, book);
    QFETCH(int, chapter);
    QFETCH(int, verse);
    QFETCH(int, lastVerse);
    const bible::Ref ref = bible::parse(text);
    if (book < 0) {
        QCOMPARE(ref.book, -1);
        return;
    }
    // Comparing whole Ref values also covers the last chapter and the further pieces, which the
    // four-argument constructor leaves at their defaults. An old form that began to parse as a
    // list would fail here even if its first four numbers still matched.
    QCOMPARE(ref, bible::Ref(book, chapter, verse, lastVerse));
}

// `more` lists the further pieces as "18-20,22" ("12:1" for a piece of
// another chapter); `lastChapter` is 0 when the range stays in its chapter.
void RefTest::longerFormsParse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("book");
    QTest::addColumn<int>("chapter");
    QTest::addColumn<int>("verse");
    QTest::addColumn<int>("lastVerse");
    QTest::addColumn<int>("lastChapter");
    QTest::addColumn<QString>("more");
    QTest::addColumn<QString>("display");
    auto row = [](const char* name, const char* text, int book, int chapter, int verse, int lastVerse, int lastChapter,
                  const char* more, const char* display) {
        QTest::newRow(name) << QString::fromUtf8(text) << book << chapter << verse << lastVerse << lastChapter
                            << QString::fromLatin1(more) << QString::fromUtf8(display);
    };
    row("list without space", "Juan 3:16,18", 42, 3, 16, 16, 0, "18", "Juan 3:16, 18");
    row("list with a range", "Jn 3:16, 18-20", 42, 3, 16, 16, 0, "18-20", "Juan 3:16, 18-20");
    row("list of ranges with en dash", "juan 3:1\u20133, 5\u20137", 42, 3, 1, 3, 0, "5-7", "Juan 3:1-3, 5-7");
    row("list joined by y", "Juan 3:16 y 18", 42, 3, 16, 16, 0, "18", "Juan 3:16, 18");
    row("list joined by and", "John 3:16 and 18", 42, 3, 16, 16, 0, "18", "Juan 3:16, 18");
    row("list with semicolons", "Romanos 8:1; 28", 44, 8, 1, 1, 0, "28", "Romanos 8:1, 28");
    // The first comma stands between chapter and verse, and the second starts a new piece. So
    // "3,16,18" is chapter 3 with verses 16 and 18, the same as "3:16,18".
    row("list after a comma chapter", "Juan 3,16,18", 42, 3, 16, 16, 0, "18", "Juan 3:16, 18");
    // Pieces are put in order before they are stored, so the Ref starts at the lowest verse
    // whatever was typed first: 18 then 16 gives verse 16, with 18 as the further piece.
    row("list sorted", "Juan 3:18, 16", 42, 3, 16, 16, 0, "18", "Juan 3:16, 18");
    // 16-18 and 17-20 share verses 17 and 18, so they become the single range 16-20 and nothing is
    // left in `more`. The result is then a plain range, equal to one typed as "3:16-20".
    row("overlapping pieces merged", "Juan 3:16-18, 17-20", 42, 3, 16, 20, 0, "", "Juan 3:16-20");
    row("repeated verse merged", "Juan 3:16, 16", 42, 3, 16, 16, 0, "", "Juan 3:16");
    row("list piece zero refused", "Juan 3:16, 0", -1, 0, 0, 0, 0, "", "");
    // One bad piece refuses the whole reference. Dropping just that piece would show a passage
    // other than the one typed.
    row("list with a backwards range refused", "Mateo 5:1, 3-8, 8-1", -1, 0, 0, 0, 0, "", "");
    row("list starting with a backwards range refused", "Mateo 2:5-2, 5-70", -1, 0, 0, 0, 0, "", "");
    row("list with a reversed last piece refused", "Juan 3:16, 20-18", -1, 0, 0, 0, 0, "", "");
    row("list piece of one verse written as a range", "Juan 3:16, 18-18", 42, 3, 16, 16, 0, "18", "Juan 3:16, 18");
    row("list piece overflowing refused", "Juan 3:16, 99999999999", -1, 0, 0, 0, 0, "", "");
    row("list into a later chapter", "Rom 8:28-30; 12:1", 44, 8, 28, 30, 0, "12:1", "Romanos 8:28-30; 12:1");
    // The 3 follows "12:1", so it is read in chapter 12, and "8:30" then goes back to chapter 8.
    // After sorting, 30 comes before 12:1 and 12:3. It carries no chapter of its own because 8 is
    // already the chapter of the Ref. In the display a semicolon marks the change of chapter.
    row("a named chapter holds for the pieces after it", "Romanos 8:28; 12:1, 3; 8:30", 44, 8, 28, 28, 0,
        "30,12:1,12:3", "Romanos 8:28, 30; 12:1, 3");
    row("chapters of a list sorted", "Rom 12:1; 8:28", 44, 8, 28, 28, 0, "12:1", "Romanos 8:28; 12:1");
    row("a list naming its own chapter again is plain", "Juan 3:16; 3:18", 42, 3, 16, 16, 0, "18", "Juan 3:16, 18");
    row("a later chapter's pieces merged", "Rom 8:28; 12:1-3, 2-5", 44, 8, 28, 28, 0, "12:1-5", "Romanos 8:28; 12:1-5");
    row("a backwards piece of a chapter list refused", "Rom 8:30-28; 12:1", -1, 0, 0, 0, 0, "", "");
    row("chapter zero in a list refused", "Rom 8:28; 0:1", -1, 0, 0, 0, 0, "", "");
    // In a range across chapters lastVerse belongs to lastChapter. Here it is 4 while verse is 43,
    // which is correct and not a backwards range, so look at lastChapter before comparing the two
    // verses.
    row("cross-chapter range", "Mateo 5:43-6:4", 39, 5, 43, 4, 6, "", "Mateo 5:43-6:4");
    row("cross-chapter range with full stops", "Mt. 5.43-6.4", 39, 5, 43, 4, 6, "", "Mateo 5:43-6:4");
    row("cross-chapter range from verse 0 refused", "Colosenses 3:0-4:2", -1, 0, 0, 0, 0, "", "");
    row("cross-chapter range to verse 0 refused", "Mateo 5:3-6:0", -1, 0, 0, 0, 0, "", "");
    // Naming the same chapter at the end adds nothing, so lastChapter stays 0 and the value equals
    // the one for "Juan 3:16-18". One passage thus has one form, which comparing Ref values relies
    // on.
    row("range into its own chapter is plain", "Juan 3:16-3:18", 42, 3, 16, 18, 0, "", "Juan 3:16-18");
    row("spanish ordinal with de", "Primera de Juan 4:8", 61, 4, 8, 8, 0, "", "1 Juan 4:8");
    row("spanish ordinal without de", "Segunda Corintios 5:17", 46, 5, 17, 17, 0, "", "2 Corintios 5:17");
    // Words such as "carta a los" between the ordinal and the name are skipped, and what remains
    // is read like "1 Corintios".
    row("spanish ordinal with letter", "Primera carta a los Corintios 13:4-7", 45, 13, 4, 7, 0, "",
        "1 Corintios 13:4-7");
    row("masculine ordinal", "Segundo de Reyes 2:11", 11, 2, 11, 11, 0, "", "2 Reyes 2:11");
    row("short spanish ordinal", "1ra Juan 4:8", 61, 4, 8, 8, 0, "", "1 Juan 4:8");
    row("ordinal sign", "1\u00aa Juan 4:8", 61, 4, 8, 8, 0, "", "1 Juan 4:8");
    row("digit with de", "2 de Timoteo 3:16", 54, 3, 16, 16, 0, "", "2 Timoteo 3:16");
    row("english ordinal", "First John 4:8", 61, 4, 8, 8, 0, "", "1 Juan 4:8");
    row("english third", "Third John 1:4", 63, 1, 4, 4, 0, "", "3 Juan 1:4");
    row("english short ordinal", "2nd Kings 2:11", 11, 2, 11, 11, 0, "", "2 Reyes 2:11");
    row("roman ordinal", "II Timoteo 3:16", 54, 3, 16, 16, 0, "", "2 Timoteo 3:16");
    row("roman ordinal with de", "i de Juan 4:8", 61, 4, 8, 8, 0, "", "1 Juan 4:8");
    row("ordinal with a list", "Primera de Juan 4:8, 16", 61, 4, 8, 8, 0, "16", "1 Juan 4:8, 16");
    row("saint's gospel", "San Juan 3:16", 42, 3, 16, 16, 0, "", "Juan 3:16");
    row("gospel of", "Evangelio de Lucas 2:11", 41, 2, 11, 11, 0, "", "Lucas 2:11");
    row("the psalm", "el salmo 23", 18, 23, 0, 0, 0, "", "Salmos 23");
    row("acts in full", "Hechos de los Apóstoles 2:38", 43, 2, 38, 38, 0, "", "Hechos 2:38");
    row("letter to the romans", "Carta a los Romanos 8:28", 44, 8, 28, 28, 0, "", "Romanos 8:28");
    row("song of songs", "Song of Songs 2:1", 21, 2, 1, 1, 0, "", "Cantares 2:1");
    row("revelations", "Revelations 3:20", 65, 3, 20, 20, 0, "", "Apocalipsis 3:20");
    // The ordinal is not simply ignored when the book has no numbered form: the text is refused
    // instead of being read as plain Mateo.
    row("ordinal of a book without one", "Primera de Mateo 5:3", -1, 0, 0, 0, 0, "", "");
    row("list with trailing words", "Juan 3:16, 18 dice", -1, 0, 0, 0, 0, "", "");
    // The odd verses from 1 to 61 make 31 pieces, with a gap between each two so that none overlap
    // and merging can't shorten the list. Too long a list is refused as a whole, not cut off at
    // the limit.
    row("list of too many pieces",
        "Salmos 119:1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31,33,35,37,39,41,43,45,47,49,51,53,55,57,59,61", -1, 0, 0,
        0, 0, "", "");
}

namespace {

// Writes the further pieces as one string so that a table row can state them in a single column. A
// piece with chapter 0 belongs to the chapter of the Ref and gets no prefix; chapter 12 with
// verses 1 to 5 becomes "12:1-5". Pieces are written in stored order, so the sorting is tested as
// well.
QString piecesText(const QList<bible::VerseSpan>& pieces) {
    QStringList out;
    for (const bible::VerseSpan& piece : pieces)
        out << (piece.chapter ? QStringLiteral("%1:").arg(piece.chapter) : QString()) +
                   (piece.verse == piece.lastVerse ? QString::number(piece.verse)
                                                   : QStringLiteral("%1-%2").arg(piece.verse).arg(piece.lastVerse));
    return out.join(u',');
}

}  // namespace

void RefTest::longerFormsParse() {
    QFETCH(QString, text);
    const bible::Ref ref = bible::parse(text);
    QTEST(ref.book, "book");
    if (ref.book < 0) return;
    QTEST(ref.chapter, "chapter");
    QTEST(ref.verse, "verse");
    QTEST(ref.lastVerse, "lastVerse");
    QTEST(ref.lastChapter, "lastChapter");
    QTEST(piecesText(ref.more), "more");
    // The display is checked in Spanish even for rows typed in English, so "John 3:16 and 18" must
    // come out as "Juan 3:16, 18".
    QTEST(bible::formatRef(ref, "es"), "display");
}

// The display reference of a list or cross-chapter range is itself a
// reference the parser reads back, in both languages.
void RefTest::longerFormsWriteBackTheSame() {
    for (const char* text : {"Juan 3:16, 18-20", "Mateo 5:43-6:4", "1 Juan 4:8, 16", "Salmos 119:1-3, 5, 7-9",
                             "Romanos 8:28-30; 12:1", "Romanos 8:28, 30; 12:1, 3"})
        for (const QString lang : {"es", "en"}) {
            const bible::Ref ref = bible::parse(QString::fromUtf8(text));
            QVERIFY2(ref.book >= 0, text);
            const QString shown = bible::formatRef(ref, lang);
            // The book is held as a number, so the language of the name plays no part in this
            // comparison. The further pieces and the last chapter do, so any of them lost in
            // writing or reading fails here.
            QVERIFY2(bible::parse(shown) == ref, qPrintable(shown));
        }
}

void RefTest::hostileTextNeverBreaksTheParser_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("10,000 letters") << QString(10000, u'a');
    QTest::newRow("10,000 characters ending in a reference") << QString(9990, u' ') + "Juan 3:16";
    QTest::newRow("a list of 10,000 characters") << "Juan 3:" + QString("1,").repeated(5000);
    QTest::newRow("digits only") << QString(10000, u'7');
    QTest::newRow("20-digit verse") << "Juan 3:12345678901234567890";
    QTest::newRow("20-digit list piece") << "Juan 3:16, 12345678901234567890";
    QTest::newRow("20-digit cross-chapter end") << "Mateo 5:43-12345678901234567890:4";
    // The literal is split after \x02 because a hex escape takes in every hex digit that follows,
    // and the "a" of "an" would become part of it. The explicit length sets how many bytes are
    // read, without relying on a terminating zero.
    QTest::newRow("control characters") << QString::fromUtf8("Ju\x01\x02"
                                                             "an\x1b[31m 3:16\x7f\t\r\n\x00",
                                                             20);
    // Some of these characters lie above U+FFFF, such as U+1F600, and take two UTF-16 units each.
    // That is why they are held as char32_t and converted with fromUcs4.
    QString everyClass;
    // One character of each Unicode general category, some twice.
    for (const char32_t c :
         {U'A',      U'a',      U'\u01c5', U'\u02b0', U'\u05d0',     U'\u0301',     U'\u0903', U'\u20dd',
          U'9',      U'\u2167', U'\u00bd', U'_',      U'-',          U'(',          U')',      U'\u00ab',
          U'\u00bb', U'!',      U'+',      U'$',      U'^',          U'\u00a9',     U' ',      U'\u2028',
          U'\u2029', U'\u0007', U'\u00ad', U'\ue000', U'\U0001F600', U'\U00010400', U'\u0378', U'\uFFFF'})
        everyClass += QString::fromUcs4(&c, 1);
    QTest::newRow("a book name of every Unicode class") << everyClass + " 3:16";
    // A high surrogate without its low half, and a low one without its high half, are not valid
    // UTF-16, but a QString can still hold them, so the parser may meet them.
    QTest::newRow("lone surrogates") << QString(QChar(0xD800)) + "Juan" + QChar(0xDC00) + " 3:16";
    QTest::newRow("right-to-left name") << QString::fromUtf8("יוחנן 3:16");
    // Unicode counts these as decimal digits although they are not the characters 0 to 9. The test
    // accepts either a reference or a refusal, as long as the value is well formed.
    QTest::newRow("fullwidth digits") << QString::fromUtf8("Juan ３:１６");
    QTest::newRow("ordinal alone") << "Primera de";
    QTest::newRow("fillers alone") << "Carta a los 3:16";
}

// Nothing here is a reference worth trusting; the parser only has to
// answer, quickly, with a well-formed value.
void RefTest::hostileTextNeverBreaksTheParser() {
    QFETCH(QString, text);
    QElapsedTimer timer;
    timer.start();
    const bible::Ref ref = bible::parse(text);
    QVERIFY(ref.book >= -1 && ref.book < 66);
    QVERIFY(ref.more.size() <= bible::kMaxListPieces);
    (void)bible::formatRef(ref, "es");
    // The clock started before parse and is read after formatRef, so the two seconds cover both
    // calls together.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
}

void RefTest::chapterCountsMatchTheBuiltInBible() {
    // Checked first because the loop below takes its expected counts from this Bible; if it had
    // not loaded, the comparison would mean nothing.
    QVERIFY(bible::spanish().ok);
    for (int b = 0; b < 66; ++b) QCOMPARE(bible::chapterCount(b), int(bible::spanish().books.at(b).toArray().size()));
    // An index just outside 0 to 65 on either side must give 0. That includes -1, the book of
    // refused text.
    QCOMPARE(bible::chapterCount(-1), 0);
    QCOMPARE(bible::chapterCount(66), 0);
}

// The include below brings in the code moc generates for the Q_OBJECT class. It is needed here
// because the class is declared in a .cpp, and it has to come after the class.
SORVANTA_TEST_MAIN(RefTest, Offscreen)
#include "tst_ref.moc"
