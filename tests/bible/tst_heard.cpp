/*
 * Feeds transcribed Spanish and English speech to bible::heardReferences and compares what it
 * finds with expected text or Ref fields. One table covers whole sentences, including ones that
 * must yield nothing, and a second covers number words by placing each as a verse of Psalm 119.
 * The list of recent references is tested apart from recognition, by passing each result of
 * bible::mergeHeard into the next call. Long, malformed and empty input comes last.
 */
#include "bible/Heard.h"
#include "support/TestMain.h"

#include <QStringList>

namespace {

// "Juan 3:16; 1 Corintios 13:4-7": the references found, in Spanish, as
// the display text the verse buttons show.
QString shown(const QList<bible::Ref>& refs) {
    // An empty list joins to an empty string, which is what the rows without a reference expect.
    // Names are formatted in Spanish whatever was spoken, so English rows expect Spanish names
    // too.
    QStringList out;
    for (const bible::Ref& ref : refs) out << bible::formatRef(ref, "es");
    return out.join(QStringLiteral("; "));
}

}  // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, so both names must
// change together.
class HeardTest : public QObject {
    Q_OBJECT
private slots:
    void spokenReferencesAreFound_data();
    void spokenReferencesAreFound();
    void numberWordsUpTo176_data();
    void numberWordsUpTo176();
    void recentListKeepsFiveNewestFirst();
    void hostileTextFindsNothingAndReturns();
};

void HeardTest::spokenReferencesAreFound_data() {
    QTest::addColumn<QString>("heard");
    QTest::addColumn<QString>("references");
    auto row = [](const char* name, const char* heard, const char* references) {
        QTest::newRow(name) << QString::fromUtf8(heard) << QString::fromUtf8(references);
    };
    row("chapter and verse words", "Leamos en Juan capítulo tres, versículo dieciséis.", "Juan 3:16");
    row("bare numbers after the book", "Juan tres dieciséis dice que Dios amó al mundo", "Juan 3:16");
    row("the psalm by its chapter", "Vamos a leer el salmo veintitrés", "Salmos 23");
    row("english ordinal and range", "First Corinthians thirteen four to seven", "1 Corintios 13:4-7");
    row("spanish ordinal and range", "Primera de Corintios trece, versículos cuatro al siete", "1 Corintios 13:4-7");
    row("transcribed digits", "Como dice Romanos 8:28, todo ayuda a bien", "Romanos 8:28");
    row("digits with a comma", "Juan 3, 16 es conocido", "Juan 3:16");
    row("digits with a dash range", "John 3:16-18 says", "Juan 3:16-18");
    row("verse list said with y", "Juan tres, versículos dieciséis y dieciocho", "Juan 3:16, 18");
    row("verse list said with and", "John three sixteen and eighteen", "Juan 3:16, 18");
    row("english chapter and verse words", "Turn to Romans chapter eight verse twenty-eight", "Romanos 8:28");
    row("compound spanish number", "Mateo cinco, versículo cuarenta y cuatro", "Mateo 5:44");
    row("chapter only with chapter word", "Abramos Isaías capítulo cincuenta y tres", "Isaías 53");
    row("chapter only with an ordinal", "Primera de Juan cuatro habla del amor", "1 Juan 4");
    row("gospel of", "el evangelio de Lucas dos once", "Lucas 2:11");
    row("saint's name", "San Juan tres dieciséis", "Juan 3:16");
    row("psalm with a hundred", "Psalm one hundred nineteen verse one hundred and five", "Salmos 119:105");
    row("two references in order", "Juan 3:16 y también Romanos 5:8", "Juan 3:16; Romanos 5:8");
    // Digits and words give the same reference here, so the second mention is dropped although it
    // is spelled differently.
    row("a reference said twice counts once", "Juan 3:16, repito, Juan tres dieciséis", "Juan 3:16");
    row("english second", "Second Timothy three sixteen", "2 Timoteo 3:16");
    row("spanish segunda de", "Segunda de Timoteo tres dieciséis", "2 Timoteo 3:16");
    row("numbers said", "Numbers six twenty-four", "Números 6:24");
    // No reference in these.
    row("a number of people", "tres personas vinieron", "");
    row("english count", "I have two things to say", "");
    // A number counts only where it follows the book directly; here a verb stands between them.
    row("a person called Juan", "Juan tiene tres hermanos", "");
    // A lone chapter number needs a cue: the chapter word, an ordinal before the book, or a psalm.
    // "Juan tres dieciséis" passes without one because it has two numbers.
    row("a name and a chapter number without a cue", "John three is here", "");
    row("a job", "my job two days ago", "");
    row("mark as a verb", "mark one thing", "");
    // Jude has one chapter, so nothing is left to show. In the next row the chapter exists and
    // only the verse is too high, so the chapter alone is kept.
    row("a chapter the book lacks", "Judas capítulo cinco", "");
    row("a verse beyond 176", "Salmo 119:200", "Salmos 119");
    row("an abbreviation is not said", "is three sixteen", "");
    // Reading on past the full stop would turn this into Salmos 23:3.
    row("the end of a sentence is not a verse", "Leamos el salmo veintitrés. Tres veces lo repitió", "Salmos 23");
}

void HeardTest::spokenReferencesAreFound() {
    QFETCH(QString, heard);
    QTEST(shown(bible::heardReferences(heard)), "references");
}

void HeardTest::numberWordsUpTo176_data() {
    QTest::addColumn<QString>("verse");
    QTest::addColumn<int>("value");
    auto row = [](const char* words, int value) { QTest::newRow(words) << QString::fromUtf8(words) << value; };
    row("uno", 1);
    row("quince", 15);
    row("dieciséis", 16);
    row("diez y seis", 16);
    row("veintiún", 21);
    row("veintitrés", 23);
    row("treinta y uno", 31);
    row("noventa y nueve", 99);
    row("cien", 100);
    row("ciento uno", 101);
    row("ciento diecinueve", 119);
    row("ciento setenta y seis", 176);
    row("one", 1);
    row("nineteen", 19);
    row("twenty", 20);
    row("forty-two", 42);
    row("ninety nine", 99);
    row("a hundred", 100);
    row("one hundred and one", 101);
    row("one hundred seventy-six", 176);
    row("176", 176);
}

// As the verse of Psalm 119, which has all 176.
void HeardTest::numberWordsUpTo176() {
    QFETCH(QString, verse);
    QFETCH(int, value);
    const QList<bible::Ref> refs = bible::heardReferences("Salmo 119 versículo " + verse);
    // Checked before first(), which must not be called on an empty list; a failed QCOMPARE leaves
    // the test here.
    QCOMPARE(refs.size(), 1);
    // Books count from 0, so Psalms, the 19th, is 18. A single verse has the same first and last
    // verse.
    QCOMPARE(refs.first(), bible::Ref(18, 119, value, value));
}

void HeardTest::recentListKeepsFiveNewestFirst() {
    const bible::Ref john(42, 3, 16, 16), psalm(18, 23, 0, 0), romans(44, 8, 28, 28);
    // The new references come in spoken order, so the last one heard ends up at the front.
    QList<bible::Ref> recent = bible::mergeHeard({}, {john, psalm});
    QCOMPARE(recent, (QList<bible::Ref>{psalm, john}));
    // John is already in the list and moves to the front instead of appearing twice.
    recent = bible::mergeHeard(recent, {romans, john});
    QCOMPARE(recent, (QList<bible::Ref>{john, romans, psalm}));
    // Six more references push out the three old ones and chapter 1, leaving chapters 6, 5, 4, 3
    // and 2.
    for (int chapter = 1; chapter <= 6; ++chapter) recent = bible::mergeHeard(recent, {bible::Ref(0, chapter, 1, 1)});
    QCOMPARE(recent.size(), 5);
    QCOMPARE(recent.first(), bible::Ref(0, 6, 1, 1));
    QCOMPARE(recent.last(), bible::Ref(0, 2, 1, 1));
}

void HeardTest::hostileTextFindsNothingAndReturns() {
    QString noise;
    // Each "juan tres" is a chapter without a cue, so 30000 characters of them must still give no
    // reference.
    for (int i = 0; i < 3000; ++i) noise += QStringLiteral("juan tres ");
    QVERIFY(bible::heardReferences(noise).isEmpty());
    QVERIFY(bible::heardReferences(QString(100000, u'9')).isEmpty());
    // Control characters and a text direction override sit between the parts. Finding John 3:16 or
    // finding nothing both pass; more than one result does not.
    QVERIFY(bible::heardReferences(QString::fromUtf8("Juan \x01 3:\x7f 16 \xe2\x80\xae")).size() <= 1);
    // The chapter is too large for a signed 64-bit integer, so it must not wrap round into a valid
    // number.
    QVERIFY(bible::heardReferences(QStringLiteral("Juan 12345678901234567890:1")).isEmpty());
    QVERIFY(bible::heardReferences(QString()).isEmpty());
}

SORVANTA_TEST_MAIN(HeardTest, Offscreen)
#include "tst_heard.moc"
