/*
 * Checks the word search over the Spanish and English Bibles: which verses are found, in what
 * order, which words are highlighted and how a match is shown as a line. Most tests call
 * VerseIndex::search directly on two indexes shared through index(), and read the returned matches
 * from the best one down. Typed words and verse text are compared in the form bible::fold gives,
 * while highlights are positions in the original text. The last test goes through
 * bible::searchVerses instead, which answers later by callback and needs a running event loop.
 */
#include "bible/Local.h"
#include "bible/VerseIndex.h"
#include "bible/VerseSearch.h"
#include "support/TestMain.h"

#include <QStringList>
#include <memory>

namespace {

// The indexes are built once for the whole test (a few hundred ms each).
const bible::VerseIndex& index(const QString& lang) {
    // Both indexes are built on the first call, whichever language it asks for, because control
    // passes both declarations before the return. They then live until the program ends, so the
    // returned reference stays valid. Any code other than "en" gets the Spanish one.
    static const bible::VerseIndex spanish(bible::spanish());
    static const bible::VerseIndex english(bible::english());
    return lang == QLatin1String("en") ? english : spanish;
}

// Keeps the order of the matches, so comparing two of these lists compares the ranking too.
QStringList references(const QList<bible::VerseMatch>& matches) {
    QStringList out;
    for (const bible::VerseMatch& match : matches) out << match.reference;
    return out;
}

}  // namespace

class SearchTest : public QObject {
    Q_OBJECT
private slots:
    void phraseIsFoundFirstInBothBibles_data();
    void phraseIsFoundFirstInBothBibles();
    void everyMatchHoldsEveryWord();
    void accentsAndCaseAreIgnored();
    void wholeWordsAndTypedAccentsComeFirst_data();
    void wholeWordsAndTypedAccentsComeFirst();
    void apostrophesAreDropped_data();
    void apostrophesAreDropped();
    void noMatchGivesAnEmptyList_data();
    void noMatchGivesAnEmptyList();
    void atMostFiftyMatches();
    void lastWordMayBeUnfinished();
    void matchReadsBackAsItsReference();
    void lineShowsTheWordsInAnExcerpt();
    void indexIsBuiltOnceOffTheInterfaceThread();
};

void SearchTest::phraseIsFoundFirstInBothBibles_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("first");
    QTest::newRow("spanish phrase") << "es" << QString::fromUtf8("de tal manera amó") << "Juan 3:16";
    QTest::newRow("english phrase") << "en"
                                    << "so loved the world"
                                    << "John 3:16";
    QTest::newRow("spanish psalm") << "es" << QString::fromUtf8("Jehová es mi pastor") << "Salmos 23:1";
    QTest::newRow("english psalm") << "en"
                                   << "the LORD is my shepherd"
                                   << "Psalms 23:1";
    // No verse has to hold these words in this order: "world loved God so" must still put John
    // 3:16 first.
    QTest::newRow("words out of order still found") << "en"
                                                    << "world loved God so"
                                                    << "John 3:16";
}

void SearchTest::phraseIsFoundFirstInBothBibles() {
    QFETCH(QString, lang);
    QFETCH(QString, words);
    const QList<bible::VerseMatch> matches = index(lang).search(words);
    // Must come before first(), which may not be called on an empty list.
    QVERIFY(!matches.isEmpty());
    QTEST(matches.first().reference, "first");
}

void SearchTest::everyMatchHoldsEveryWord() {
    const QStringList words{"luz", "tinieblas"};
    const QList<bible::VerseMatch> matches = index("es").search(words.join(u' '));
    QVERIFY(matches.size() > 3);
    for (const bible::VerseMatch& match : matches) {
        const QString text = bible::fold(match.text);
        // This only asks that the folded verse contains the word somewhere, even inside a longer
        // one. The check on the ranges below is stricter: each highlighted piece must fold to
        // exactly one of the two words.
        for (const QString& word : words) QVERIFY2(text.contains(word), qPrintable(match.reference));
        // The highlighted ranges are exactly the words searched for.
        QVERIFY(!match.words.isEmpty());
        for (const bible::TextRange& range : match.words)
            QVERIFY2(words.contains(bible::fold(match.text.mid(range.start, range.length))),
                     qPrintable(match.text.mid(range.start, range.length)));
    }
}

void SearchTest::accentsAndCaseAreIgnored() {
    const QList<bible::VerseMatch> matches = index("es").search("DE TAL MANERA AMO");
    QVERIFY(!matches.isEmpty());
    const bible::VerseMatch& john = matches.first();
    QCOMPARE(john.reference, QString("Juan 3:16"));
    QStringList highlighted;
    for (const bible::TextRange& range : john.words) highlighted << john.text.mid(range.start, range.length);
    // The range is cut from the original verse, so the highlight shows "amó" with its accent
    // although "AMO" was typed.
    QVERIFY2(highlighted.contains(QString::fromUtf8("amó")), qPrintable(highlighted.join(u',')));
    // "Señor" by "senor", and the other way round.
    QVERIFY(!index("es").search("senor").isEmpty());
    // Both spellings must give the same verses in the same order, not merely some result for each.
    QCOMPARE(references(index("es").search(QString::fromUtf8("Señor"))), references(index("es").search("senor")));
}

void SearchTest::wholeWordsAndTypedAccentsComeFirst_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("firstFive");  // a verse among the first five
    QTest::addColumn<QString>("wordFirst");  // what the first match highlights, folded
    QTest::newRow("amó finds John 3:16") << "es" << QString::fromUtf8("amó") << "Juan 3:16"
                                         << "amo";
    // The empty third column means that no particular verse is expected among the first five, and
    // the test skips that check.
    QTest::newRow("amo lists the word before amor") << "es"
                                                    << "amo"
                                                    << ""
                                                    << "amo";
    QTest::newRow("loved lists the word before lovedst") << "en"
                                                         << "loved"
                                                         << "John 3:16"
                                                         << "loved";
    QTest::newRow("a phrase of whole words first") << "es" << QString::fromUtf8("de tal manera amó") << "Juan 3:16"
                                                   << "de tal manera amo";
}

// A one-word search lists the verses holding the word itself, spelled as
// typed, before those holding it with other accents or as the start of a
// longer word.
void SearchTest::wholeWordsAndTypedAccentsComeFirst() {
    QFETCH(QString, lang);
    QFETCH(QString, words);
    QFETCH(QString, firstFive);
    QFETCH(QString, wordFirst);
    const QList<bible::VerseMatch> matches = index(lang).search(words);
    QVERIFY(!matches.isEmpty());
    if (!firstFive.isEmpty())
        QVERIFY2(references(matches.mid(0, 5)).contains(firstFive),
                 qPrintable(references(matches.mid(0, 5)).join(", ")));
    QStringList highlighted;
    for (const bible::TextRange& range : matches.first().words)
        highlighted << bible::fold(matches.first().text.mid(range.start, range.length));
    // The joined highlights must equal the expected text exactly, in order and number. For "amo"
    // that means a single range in the first match: "amor" would fail, and so would "amo amo".
    QCOMPARE(highlighted.join(u' '), wordFirst);
    // Whole words before longer ones: once a match holds the word only as
    // the start of a longer one, so does every match after it.
    bool longer = false;
    // Splitting on one space is enough because fold leaves no runs of spaces. The terms are folded
    // so that they can be compared with the folded highlights below.
    const QStringList terms = bible::fold(words).split(u' ');
    for (const bible::VerseMatch& match : matches) {
        // A match counts as whole only if each typed word has a highlight equal to it. For "amo",
        // a verse highlighting just "amor" sets `longer`, and any later verse highlighting "amo"
        // itself then fails the test.
        bool whole = true;
        for (const QString& term : terms) {
            bool found = false;
            for (const bible::TextRange& range : match.words)
                found = found || bible::fold(match.text.mid(range.start, range.length)) == term;
            whole = whole && found;
        }
        QVERIFY2(!(longer && whole), qPrintable(match.reference + " holds the whole word after a longer one"));
        longer = longer || !whole;
    }
    // The typed accents first: every "amó" before any verse with "amo" alone.
    if (words == QString::fromUtf8("amó")) {
        // Works like `longer` above: once a verse without "amó" has been seen, no later verse may
        // contain it. The text is compared unfolded here, since folding would erase the very
        // accent being tested.
        bool plain = false;
        for (const bible::VerseMatch& match : matches) {
            const bool accented = match.text.contains(QString::fromUtf8("amó"));
            QVERIFY2(!(plain && accented), qPrintable(match.reference));
            plain = plain || !accented;
        }
    }
}

void SearchTest::apostrophesAreDropped_data() {
    QTest::addColumn<QString>("words");
    QTest::newRow("possessive typed without the apostrophe") << "jeroboams wife";
    QTest::newRow("typewriter apostrophe") << "jeroboam's wife";
    QTest::newRow("typographic apostrophe") << QString::fromUtf8("Jeroboam’s wife");
    // Without the final s the word is only the beginning of "jeroboams", the possessive with its
    // apostrophe dropped. It still has to find the verse, although it is not the last word typed.
    QTest::newRow("the name alone") << "jeroboam wife";
}

// The King James text writes "Jeroboam’s wife" with U+2019.
void SearchTest::apostrophesAreDropped() {
    QFETCH(QString, words);
    const QList<bible::VerseMatch> matches = index("en").search(words);
    QVERIFY(!matches.isEmpty());
    QCOMPARE(matches.first().reference, QString("1 Kings 14:4"));
    const bible::VerseMatch& first = matches.first();
    QVERIFY(first.text.contains(QString::fromUtf8("Jeroboam’s wife")));
    QStringList highlighted;
    for (const bible::TextRange& range : first.words) highlighted << first.text.mid(range.start, range.length);
    // Whichever way the name was typed, the highlight covers the whole possessive with its
    // apostrophe. Its length therefore comes from the verse text and not from the typed word.
    QVERIFY2(highlighted.contains(QString::fromUtf8("Jeroboam’s")), qPrintable(highlighted.join(u',')));
}

void SearchTest::noMatchGivesAnEmptyList_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("words");
    QTest::newRow("a word no verse holds") << "es"
                                           << "xyzzyq";
    // A word that isn't found empties the result; it is not skipped in favour of verses that hold
    // only "shepherd".
    QTest::newRow("two words never together") << "en"
                                              << "shepherd submarine";
    QTest::newRow("blank") << "es"
                           << "   ";
    // Text that leaves no word to look for, like the blank row above, must give no matches instead
    // of every verse.
    QTest::newRow("punctuation only") << "en"
                                      << ";:,.!?";
    QTest::newRow("10,000 characters") << "es" << QString(10000, u'z');
    QTest::newRow("control characters") << "en" << QString::fromUtf8("\x01\x02\x1b[0m\x7f");
}

void SearchTest::noMatchGivesAnEmptyList() {
    QFETCH(QString, lang);
    QFETCH(QString, words);
    QVERIFY(index(lang).search(words).isEmpty());
}

void SearchTest::atMostFiftyMatches() {
    // The size is compared for equality, so both words must occur in at least as many verses as
    // the limit. The second argument of search, used below, sets a smaller limit for one call.
    QCOMPARE(index("es").search("Dios").size(), bible::kMaxMatches);
    QCOMPARE(index("en").search("the").size(), bible::kMaxMatches);
    QCOMPARE(index("en").search("the", 7).size(), 7);
    // A query of more words than any verse holds does not break the search.
    QVERIFY(index("en").search(QString("the ").repeated(200)).size() <= bible::kMaxMatches);
}

void SearchTest::lastWordMayBeUnfinished() {
    // "wor" has to stand for "world" here, as someone still typing would expect. The three words
    // before it are complete.
    const QStringList found = references(index("en").search("so loved the wor"));
    QVERIFY(found.contains("John 3:16"));
    // Two letters are too few to stand for a longer word.
    QVERIFY(index("en").search("shepherd zq").isEmpty());
}

// Choosing a match shows it like a typed reference: its reference parses
// back to it.
void SearchTest::matchReadsBackAsItsReference() {
    for (const QString lang : {"es", "en"})
        for (const bible::VerseMatch& match : index(lang).search("amor")) {
            QCOMPARE(bible::parse(match.reference), match.ref);
            // The variable has the same name as the namespace. The calls to bible::english() and
            // bible::spanish() still work because a name before :: is never looked up as a
            // variable, but from the next line on a plain `bible` means this object.
            const bible::Local& bible = lang == QLatin1String("en") ? bible::english() : bible::spanish();
            // The text of a match must be exactly what the Bible gives for its reference, so
            // positions in match.words hold for that passage too.
            QCOMPARE(bible.passage(match.ref), match.text);
        }
}

void SearchTest::lineShowsTheWordsInAnExcerpt() {
    // Takes a copy, because the list returned by search is gone at the end of this statement and a
    // reference into it would dangle.
    const bible::VerseMatch john = index("es").search(QString::fromUtf8("de tal manera amó")).first();
    const bible::MatchLine line = john.line(60);
    QVERIFY2(line.text.startsWith(QString::fromUtf8("Juan 3:16 — ")), qPrintable(line.text));
    QVERIFY(line.text.contains(QString::fromUtf8("de tal manera amó Dios al mundo")));
    QVERIFY(line.text.endsWith(QChar(0x2026)));
    // The 60 passed to line() is not a strict limit on the whole text, which also holds the
    // reference in front and the ellipsis. The test allows anything under 80.
    QVERIFY(line.text.size() < 60 + 20);
    QVERIFY(!line.words.isEmpty());
    // These ranges count from the start of the line, reference included, and not from the start of
    // the verse. Using them on john.text would cut out the wrong words.
    for (const bible::TextRange& word : line.words)
        QVERIFY(
            QStringList({"de", "tal", "manera", "amo"}).contains(bible::fold(line.text.mid(word.start, word.length))));
    QVERIFY(line.html().contains(QString::fromUtf8("<b>amó</b>")));
    // Ranges refer to the text before escaping: position 5 of "a<b> & c" is the &, which must come
    // out as a bold "&amp;". If the text were escaped first, position 5 would be the letter b.
    QCOMPARE((bible::MatchLine{"a<b> & c", {{5, 1}}}).html(), QString("a&lt;b&gt; <b>&amp;</b> c"));
}

void SearchTest::indexIsBuiltOnceOffTheInterfaceThread() {
    QObject context;
    QList<bible::VerseMatch> got;
    bool answered = false;
    bible::searchVerses(&context, "en", "so loved the world", [&](QList<bible::VerseMatch> matches) {
        // The answer must arrive on the application's thread, where it may touch the interface. A
        // failed QCOMPARE only returns from this lambda, so `answered` stays false and the wait
        // below then times out.
        QCOMPARE(QThread::currentThread(), qApp->thread());
        got = matches;
        answered = true;
    });
    QVERIFY(!answered);  // never inside the call
    // Waiting this way keeps the event loop running, which the answer needs in order to arrive.
    // The long limit leaves time for building the index, which this call can't take from index()
    // above because those objects are private to that function.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
    QCOMPARE(got.first().reference, QString("John 3:16"));
    const bible::VerseIndex* built = bible::builtVerseIndex("en");
    QVERIFY(built);

    // Built: the next search answers through the event loop from the same index.
    answered = false;
    bible::searchVerses(&context, "en", "xyzzyq", [&](QList<bible::VerseMatch> matches) {
        got = matches;
        answered = true;
    });
    QVERIFY(!answered);
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QVERIFY(got.isEmpty());
    // The same address as after the first search shows that the second one reused the index and
    // did not build another.
    QCOMPARE(bible::builtVerseIndex("en"), built);

    // A context gone before the answer: nothing runs.
    bool late = false;
    {
        // The context is destroyed at the closing brace, straight after the search is asked for.
        // The callback would write to `late`, so a run after that point is noticed.
        auto gone = std::make_unique<QObject>();
        bible::searchVerses(gone.get(), "es", "Dios", [&](QList<bible::VerseMatch>) { late = true; });
    }
    // Waiting for the Spanish index gives the search time to reach its answer, and the
    // processEvents call after it delivers whatever is queued. Checked earlier, `late` would be
    // false simply because nothing had happened yet.
    QTRY_VERIFY_WITH_TIMEOUT(bible::builtVerseIndex("es") != nullptr, 60000);
    QCoreApplication::processEvents();
    QVERIFY(!late);
}

SORVANTA_TEST_MAIN(SearchTest, Offscreen)
#include "tst_search.moc"
