/*
 * Checks the built-in Spanish and English Bibles word for word, and the loader that reads them.
 * Most tests send a written reference through bible::parse() and the resulting Ref through
 * Local::passage(); others build the Ref by hand to reach values directly. An empty string is the
 * answer for a passage that is not found. Books count from 0 and chapters and verses from 1, so
 * John 3:16 is book 42, chapter 3, verse 16. The loader tests use tiny generated Bibles instead of
 * the real ones.
 */
#include "bible/Local.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Any value other than "es" selects the English edition.
const bible::Local& edition(const QString& lang) {
    return lang == QLatin1String("es") ? bible::spanish() : bible::english();
}

// The language only picks the edition. The reference may be written in the other language, as when
// psalm119ShowsAll176NumberedVerses() asks the English edition for "Salmos 119".
QString passage(const QString& lang, const char* reference) {
    const bible::Ref ref = bible::parse(QString::fromUtf8(reference));
    return edition(lang).passage(ref);
}

// A built-in Bible file of `bookCount` books, each one chapter of two verses.
QByteArray smallBible(int bookCount) {
    // Nested as books, chapters, verses, the same shape the tests walk through in the real
    // editions.
    QJsonArray books;
    for (int b = 0; b < bookCount; ++b)
        books.append(QJsonArray{QJsonArray{QStringLiteral("first"), QStringLiteral("second")}});
    const QJsonObject root{{"id", "T"}, {"name", "Test"}, {"lang", "es"}, {"books", books}};
    // qCompress() puts the uncompressed length in front of the zlib data. The loader expects this
    // form and refuses the bare JSON.
    return qCompress(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

}  // namespace

class LocalTest : public QObject {
    Q_OBJECT
private slots:
    void builtInBiblesLoadWithTheirNames();
    void bothEditionsShareTheVersification();
    void versesHoldPlainTextOnly();
    void passagesShowTheEditionText_data();
    void passagesShowTheEditionText();
    void psalm23MatchesBothEditions();
    void psalm119ShowsAll176NumberedVerses();
    void missingPassagesAreNotFound_data();
    void missingPassagesAreNotFound();
    void rangeIsCutAtTheLastVerse();
    void emptySpanishVerseShowsOnlyItsNumberInARange();
    void listShowsItsVersesInOrderWithNumbers();
    void crossChapterRangeMarksTheNewChapter();
    void longerFormsBeyondTheBookAreNotFound_data();
    void longerFormsBeyondTheBookAreNotFound();
    void loaderReportsBrokenFiles_data();
    void loaderReportsBrokenFiles();
    void loaderReadsAFileOnDisk();
};

// ok is only true for a file with exactly 66 books, as the loader tests show, so it is checked
// before the names of each edition.
void LocalTest::builtInBiblesLoadWithTheirNames() {
    QVERIFY(bible::spanish().ok);
    QCOMPARE(bible::spanish().id, QString("RV1909"));
    QCOMPARE(bible::spanish().name, QString("Reina-Valera 1909"));
    QCOMPARE(bible::spanish().lang, QString("es"));
    QVERIFY(bible::english().ok);
    QCOMPARE(bible::english().id, QString("KJV"));
    QCOMPARE(bible::english().name, QString("King James Version"));
    QCOMPARE(bible::english().lang, QString("en"));
}

// One Ref is used for both editions without any conversion, which only works if each book has the
// same number of chapters and each chapter the same number of verses. Verses with empty text still
// count, since they keep their place in the array.
void LocalTest::bothEditionsShareTheVersification() {
    const QJsonArray& es = bible::spanish().books;
    const QJsonArray& en = bible::english().books;
    int chapters = 0;
    int verses = 0;
    for (int b = 0; b < 66; ++b) {
        const QJsonArray esBook = es.at(b).toArray();
        const QJsonArray enBook = en.at(b).toArray();
        QCOMPARE(esBook.size(), enBook.size());
        for (int c = 0; c < esBook.size(); ++c) {
            QCOMPARE(esBook.at(c).toArray().size(), enBook.at(c).toArray().size());
            verses += int(esBook.at(c).toArray().size());
        }
        chapters += int(esBook.size());
    }
    // The totals catch a chapter or verse absent from both editions alike, which the comparison of
    // one with the other would let pass.
    QCOMPARE(chapters, 1189);
    QCOMPARE(verses, 31102);
}

// Markup, Strong's numbers, pilcrows or stray spaces left by the export show
// up on the hall screens; the Spanish edition has exactly 18 verses whose
// text lives in a neighbouring verse, the English none.
void LocalTest::versesHoldPlainTextOnly() {
    // The pattern looks for markup characters and pilcrows, numbers such as H430, entities such as
    // &amp;, doubled or outer spaces, a space before punctuation, and a lower-case letter directly
    // followed by a capital, which means two words ran together. Words wholly in capitals, such as
    // JAH, do not match.
    static const QRegularExpression dirt(
        QStringLiteral("[<>\\\\\u00B6]|\\b[HG]\\d{3,4}\\b|strong:[HG]|&[a-z#0-9]+;|  |^ | $| "
                       "[,.;:?!]|[a-z\u00E1\u00E9\u00ED\u00F3\u00FA\u00F1][A-Z]"));
    for (const bible::Local* bible : {&bible::spanish(), &bible::english()}) {
        int empty = 0;
        for (const QJsonValue& book : bible->books)
            for (const QJsonValue& chapter : book.toArray())
                for (const QJsonValue& verse : chapter.toArray()) {
                    const QString text = verse.toString();
                    // A true result adds 1, so this counts the empty verses.
                    empty += text.isEmpty();
                    QVERIFY2(!text.contains(dirt), qPrintable(bible->id + ": " + text));
                }
        // Comparing the address tells which edition is being walked. An exact count is used so
        // that a verse that loses its text, or gains one, is noticed in both editions.
        QCOMPARE(empty, bible == &bible::spanish() ? 18 : 0);
    }
}

void LocalTest::passagesShowTheEditionText_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QString>("text");
    // The table texts are UTF-8 bytes, so the expected text is decoded as such; the reference
    // stays as bytes and is decoded in passage().
    auto row = [](const char* name, const char* lang, const char* reference, const char* text) {
        QTest::newRow(name) << lang << QByteArray(reference) << QString::fromUtf8(text);
    };
    row("Genesis 1:1 es", "es", "Génesis 1:1", "EN el principio crió Dios los cielos y la tierra.");
    row("Genesis 1:1 en", "en", "Genesis 1:1", "In the beginning God created the heaven and the earth.");
    row("John 3:16 es", "es", "Juan 3:16",
        "Porque de tal manera amó Dios al mundo, que ha dado á su Hijo unigénito, para que todo aquel que en "
        "él cree, no se pierda, mas tenga vida eterna.");
    row("John 3:16 en", "en", "John 3:16",
        "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him "
        "should not perish, but have everlasting life.");
    // A range puts the number before each verse, while the single-verse rows above show the text
    // alone.
    row("John 3:16-17 en numbers both verses", "en", "John 3:16-17",
        "16 For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him "
        "should not perish, but have everlasting life. 17 For God sent not his Son into the world to condemn "
        "the world; but that the world through him might be saved.");
    // The rows on headings and closing notes compare the complete verse. Such leftovers can be
    // ordinary clean words, which the pattern in versesHoldPlainTextOnly() would not notice.
    row("psalm superscription dropped es", "es", "Salmos 3:1",
        "¡OH Jehová, cuánto se han multiplicado mis enemigos! muchos se levantan contra mí.");
    row("psalm title dropped en", "en", "Psalms 3:1",
        "LORD, how are they increased that trouble me! many are they that rise up against me.");
    row("long superscription ending in a colon dropped es", "es", "Salmos 18:1",
        "AMARTE he, oh Jehová, fortaleza mía.");
    row("psalm 119 letter heading dropped es", "es", "Salmos 119:9",
        "¿Con qué limpiará el joven su camino? Con guardar tu palabra.");
    row("psalm 119 letter heading dropped en", "en", "Psalms 119:9",
        "Wherewithal shall a young man cleanse his way? by taking heed thereto according to thy word.");
    row("closing note of a letter dropped es", "es", "Romanos 16:27",
        "Al solo Dios sabio, sea gloria por Jesucristo para siempre. Amén.");
    row("closing note of a letter dropped en", "en", "Romans 16:27",
        "To God only wise, be glory through Jesus Christ for ever. Amen.");
    row("closing note before an empty last verse dropped es", "es", "2 Corintios 13:13",
        "La gracia del Señor Jesucristo, y el amor de Dios, y la participación del Espíritu Santo sea con "
        "vosotros todos. Amén.");
    // This row and the next pull in opposite directions: here a space must stand between two
    // words, while in "sácalo" the pronoun must stay attached. A change to how words are joined
    // has to satisfy both.
    row("added word after a tagged word gets its space es", "es", "Génesis 2:12",
        "Y el oro de aquella tierra es bueno: hay allí también bdelio y piedra cornerina.");
    row("enclitic pronoun stays joined es", "es", "Génesis 19:12",
        "Y dijeron los varones á Lot: ¿Tienes aquí alguno más? Yernos, y tus hijos y tus hijas, y todo lo "
        "que tienes en la ciudad, sácalo de este lugar:");
    row("divine name Jah in capitals en", "en", "Psalms 68:4",
        "Sing unto God, sing praises to his name: extol him that rideth upon the heavens by his name JAH, "
        "and rejoice before him.");
    // A space left inside a word is not dirt to the pattern above, so only a comparison with the
    // exact text finds it.
    row("word split across tags joined en", "en", "Mark 4:24",
        "And he said unto them, Take heed what ye hear: with what measure ye mete, it shall be measured to "
        "you: and unto you that hear shall more be given.");
}

void LocalTest::passagesShowTheEditionText() {
    QFETCH(QString, lang);
    QFETCH(QByteArray, reference);
    // QTEST compares the result with the "text" column of the current row.
    QTEST(passage(lang, reference.constData()), "text");
}

// A whole chapter is one line: each verse follows its number, with single spaces in between. The
// number of the chapter itself does not appear.
void LocalTest::psalm23MatchesBothEditions() {
    QCOMPARE(passage("es", "Salmos 23"),
             QString::fromUtf8(
                 "1 JEHOVÁ es mi pastor; nada me faltará. 2 En lugares de delicados pastos me hará yacer: junto á "
                 "aguas de reposo me pastoreará. 3 Confortará mi alma; guiaráme por sendas de justicia por amor "
                 "de su nombre. 4 Aunque ande en valle de sombra de muerte, no temeré mal alguno; porque tú "
                 "estarás conmigo: tu vara y tu cayado me infundirán aliento. 5 Aderezarás mesa delante de mí, "
                 "en presencia de mis angustiadores: ungiste mi cabeza con aceite: mi copa está rebosando. "
                 "6 Ciertamente el bien y la misericordia me seguirán todos los días de mi vida: y en la casa de "
                 "Jehová moraré por largos días."));
    QCOMPARE(passage("en", "Psalm 23"),
             QString::fromUtf8(
                 "1 The LORD is my shepherd; I shall not want. 2 He maketh me to lie down in green pastures: he "
                 "leadeth me beside the still waters. 3 He restoreth my soul: he leadeth me in the paths of "
                 "righteousness for his name’s sake. 4 Yea, though I walk through the valley of the shadow of "
                 "death, I will fear no evil: for thou art with me; thy rod and thy staff they comfort me. "
                 "5 Thou preparest a table before me in the presence of mine enemies: thou anointest my head "
                 "with oil; my cup runneth over. 6 Surely goodness and mercy shall follow me all the days of my "
                 "life: and I will dwell in the house of the LORD for ever."));
}

void LocalTest::psalm119ShowsAll176NumberedVerses() {
    for (const QString lang : {"es", "en"}) {
        const QString text = passage(lang, "Salmos 119");
        QVERIFY(!text.contains(u'\n'));
        // Index of the last character already matched, so the next verse starts at at + 1. It
        // begins at -1 to make verse 1 start at 0; if that verse with its number and space takes
        // 50 characters, at becomes 49 and verse 2 is expected at 50.
        qsizetype at = -1;
        for (int v = 1; v <= 176; ++v) {
            const QString piece = edition(lang).passage({18, 119, v, v});
            // The last verse has no space after it, so the expected text ends exactly where the
            // passage does.
            const QString numbered = QString::number(v) + u' ' + piece + (v < 176 ? " " : "");
            QVERIFY2(!piece.isEmpty(), qPrintable(lang + QString::number(v)));
            QCOMPARE(text.mid(at + 1, numbered.size()), numbered);
            at += numbered.size();
        }
        // Nothing may follow verse 176.
        QCOMPARE(at + 1, text.size());
    }
}

void LocalTest::missingPassagesAreNotFound_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("book");
    QTest::addColumn<int>("chapter");
    QTest::addColumn<int>("verse");
    QTest::addColumn<int>("lastVerse");
    // Verse 0 to 0 names no verse, only the chapter.
    QTest::newRow("psalm 151 es") << "es" << 18 << 151 << 0 << 0;
    QTest::newRow("psalm 151 en") << "en" << 18 << 151 << 0 << 0;
    // A start past the end of the chapter is not found, whereas a range that starts inside it and
    // runs past the end is cut; see rangeIsCutAtTheLastVerse().
    QTest::newRow("John 3:40 beyond 36 verses") << "es" << 42 << 3 << 40 << 40;
    QTest::newRow("John 3:17-16 ends before it starts") << "en" << 42 << 3 << 17 << 16;
    // The verse exists in the array but has no text, so asking for it alone gives the same result
    // as a verse that does not exist.
    QTest::newRow("empty Spanish verse Numbers 12:16 alone") << "es" << 3 << 12 << 16 << 16;
    QTest::newRow("chapter zero") << "en" << 42 << 0 << 1 << 1;
    QTest::newRow("book past the table") << "en" << 66 << 1 << 1 << 1;
}

void LocalTest::missingPassagesAreNotFound() {
    QFETCH(QString, lang);
    QFETCH(int, book);
    QFETCH(int, chapter);
    QFETCH(int, verse);
    QFETCH(int, lastVerse);
    // A null and an empty QString compare equal, so either one passes here.
    QCOMPARE(edition(lang).passage({book, chapter, verse, lastVerse}), QString());
}

void LocalTest::rangeIsCutAtTheLastVerse() {
    // John 3 ends at verse 36, so 35-99 gives verses 35 and 36. The expected text is put together
    // from single-verse answers, which come without numbers.
    QCOMPARE(passage("es", "Juan 3:35-99"), "35 " + passage("es", "Juan 3:35") + " 36 " + passage("es", "Juan 3:36"));
    // Guards the comparison above, which would also hold if the text of the verse were empty on
    // both sides.
    QVERIFY(passage("es", "Juan 3:36").startsWith(QString::fromUtf8("El que cree en el Hijo, tiene vida eterna")));
}

void LocalTest::emptySpanishVerseShowsOnlyItsNumberInARange() {
    // The number is followed by its usual space and then by no text, so the passage ends in "16 "
    // with the space kept.
    QCOMPARE(passage("es", "Números 12:15-16"), "15 " + passage("es", "Números 12:15") + " 16 ");
    QVERIFY(passage("en", "Numbers 12:16").startsWith("And afterward the people removed from Hazeroth"));
}

// Verses come out in Bible order whatever the order asked: "3:18, 16" starts with 16. Each verse
// has its number, also when a piece is a single verse.
void LocalTest::listShowsItsVersesInOrderWithNumbers() {
    const QString v16 = passage("es", "Juan 3:16");
    const QString v18 = passage("es", "Juan 3:18");
    QCOMPARE(passage("es", "Juan 3:18, 16"), "16 " + v16 + " 18 " + v18);
    QCOMPARE(passage("es", "Jn 3:16, 18-19"), "16 " + v16 + " 18 " + v18 + " 19 " + passage("es", "Juan 3:19"));
    // A range inside a list is cut at the end of the chapter just as one asked alone.
    QCOMPARE(passage("en", "John 3:35, 36-99"),
             "35 " + passage("en", "John 3:35") + " 36 " + passage("en", "John 3:36"));
    // Into a later chapter: its first verse names the chapter.
    QCOMPARE(passage("es", "Rom 8:28-29; 12:1"), "28 " + passage("es", "Romanos 8:28") + " 29 " +
                                                     passage("es", "Romanos 8:29") + " 12:1 " +
                                                     passage("es", "Romanos 12:1"));
}

// Only the first verse of a new chapter carries the chapter, as "6:1"; the next is plain "2"
// again. The opening chapter is not marked, so the text starts with "47".
void LocalTest::crossChapterRangeMarksTheNewChapter() {
    const QString text = passage("en", "Matthew 5:47-6:2");
    QCOMPARE(text, "47 " + passage("en", "Matthew 5:47") + " 48 " + passage("en", "Matthew 5:48") + " 6:1 " +
                       passage("en", "Matthew 6:1") + " 2 " + passage("en", "Matthew 6:2"));
    // This range runs through the whole of chapter 6, so a marker is due both there and at chapter
    // 7.
    QVERIFY(passage("es", "Mateo 5:43-7:1").contains(" 7:1 "));
    QVERIFY(passage("es", "Mateo 5:43-7:1").contains(" 6:1 "));
}

// One bad piece makes the whole list not found, even if the others exist: "Juan 3:16, 40" gives
// nothing because John 3 has 36 verses. Matthew 5 ends at verse 48, so a range starting at 5:49
// has no valid start.
void LocalTest::longerFormsBeyondTheBookAreNotFound_data() {
    QTest::addColumn<QString>("reference");
    QTest::newRow("a list piece past the chapter") << "Juan 3:16, 40";
    QTest::newRow("a list in a missing chapter") << "Juan 30:1, 2";
    QTest::newRow("a list into a missing chapter") << "Juan 3:16; 30:1";
    QTest::newRow("cross-chapter into a missing chapter") << "Judas 1:24-2:1";
    QTest::newRow("cross-chapter starting past the chapter") << "Mateo 5:49-6:1";
    QTest::newRow("cross-chapter backwards") << "Mateo 6:4-5:43";
}

void LocalTest::longerFormsBeyondTheBookAreNotFound() {
    QFETCH(QString, reference);
    const bible::Ref ref = bible::parse(reference);
    // Makes sure the reference was understood. Otherwise the empty result could come from the
    // parser and say nothing about the lookup.
    QVERIFY(ref.book >= 0);
    QCOMPARE(bible::spanish().passage(ref), QString());
}

void LocalTest::loaderReportsBrokenFiles_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("id");
    QTest::newRow("66 books load") << smallBible(66) << true << "T";
    // With the wrong number of books the header is still read, so the id is there although ok is
    // false.
    QTest::newRow("65 books load with ok false") << smallBible(65) << false << "T";
    QTest::newRow("67 books load with ok false") << smallBible(67) << false << "T";
    QTest::newRow("uncompressed JSON refused") << qUncompress(smallBible(66)) << false << "";
    // The 40 bytes keep the length and the start of the stream, so decompression begins but cannot
    // finish.
    QTest::newRow("truncated stream refused") << smallBible(66).left(40) << false << "";
    QTest::newRow("empty file refused") << QByteArray() << false << "";
    // Decompresses and parses, but the root is an array and has no id to read.
    QTest::newRow("JSON array root refused") << qCompress("[1,2,3]") << false << "";
    // The id is kept even though the books are unusable, so callers must look at ok and not at
    // whether there is an id.
    QTest::newRow("books not an array refused") << qCompress(R"({"id":"T","books":"x"})") << false << "T";
}

void LocalTest::loaderReportsBrokenFiles() {
    QFETCH(QByteArray, data);
    const bible::Local bible = bible::Local::fromCompressed(data);
    QTEST(bible.ok, "ok");
    QTEST(bible.id, "id");
    // Book 65 is the last one, so this reads the far end of the generated Bible. Rows that fail to
    // load have no passage to compare.
    if (bible.ok) QCOMPARE(bible.passage({65, 1, 1, 2}), QString("1 first 2 second"));
}

void LocalTest::loaderReadsAFileOnDisk() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("bible.qz"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(smallBible(66));
    // Closing writes out what is still buffered, so the loader reads the complete file.
    file.close();
    const bible::Local bible(file.fileName());
    QVERIFY(bible.ok);
    QCOMPARE(bible.name, QString("Test"));
    // A single verse comes without its number, here "second" and not "2 second".
    QCOMPARE(bible.passage({0, 1, 2, 2}), QString("second"));
    // A path with no file behind it gives a Local with ok false and no books, which can still be
    // queried for its state.
    QVERIFY(!bible::Local(dir.filePath("missing.qz")).ok);
    QVERIFY(bible::Local(dir.filePath("missing.qz")).books.isEmpty());
}

SORVANTA_TEST_MAIN(LocalTest, Offscreen)
#include "tst_local.moc"
