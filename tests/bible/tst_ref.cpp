#include "bible/Book.h"
#include "bible/Ref.h"
#include "support/TestMain.h"

#include <QRegularExpression>
#include <QSet>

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
};

void RefTest::parseReadsTypedReferences_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("book");
    QTest::addColumn<int>("chapter");
    QTest::addColumn<int>("verse");
    QTest::addColumn<int>("lastVerse");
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
    row("abbreviation closed by a full stop", "Mt. 5:3", 39, 5, 3, 3);
    row("accented abbreviation with full stop, no space", "Gén.1:1", 0, 1, 1, 1);
    row("full stop between chapter and verse is still a separator", "Apoc. 3.20", 65, 3, 20, 20);
    row("roman one", "i juan 4:8", 61, 4, 8, 8);
    row("roman two", "ii reyes 2.11", 11, 2, 11, 11);
    row("roman three", "iii juan 1", 63, 1, 0, 0);
    row("capital roman", "II Timoteo 3:16", 54, 3, 16, 16);
    row("plain john is not first john", "juan 1:1", 42, 1, 1, 1);
    row("ju is judges by longest prefix", "ju 1", 6, 1, 0, 0);
    row("exact alias beats longer prefixes", "ne 1", 15, 1, 0, 0);
    row("judas exact, not judges", "Judas 1:3", 64, 1, 3, 3);
    row("prefix of a full name", "fili 4:13", 49, 4, 13, 13);
    row("one letter matches nothing by prefix", "j 1:1", -1, 0, 0, 0);
    row("en dash range", "john 3,16\u201318", 42, 3, 16, 18);
    row("hyphen range", "Salmos 23:1-6", 18, 23, 1, 6);
    row("whole psalm", "Salmos 23", 18, 23, 0, 0);
    row("reversed range kept as typed", "Salmos 23:6-1", 18, 23, 6, 1);
    row("no chapter", "Juan", -1, 0, 0, 0);
    row("no book", "3:16", -1, 0, 0, 0);
    row("empty text", "", -1, 0, 0, 0);
    row("unknown book", "Hobbit 3:16", -1, 0, 0, 0);
    row("trailing words", "Juan 3:16 dice", -1, 0, 0, 0);
    row("overflowing chapter is zero", "Juan 99999999999:1", 42, 0, 1, 1);
    row("overflowing verse is zero", "Juan 3:99999999999", 42, 3, 0, 0);
}

void RefTest::parseReadsTypedReferences() {
    QFETCH(QString, text);
    const bible::Ref ref = bible::parse(text);
    QTEST(ref.book, "book");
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
    QTest::newRow("precomposed and combining forms agree") << QString::fromUtf8("Nahu\u0301m") << "nahum";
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
    QTest::newRow("range ending before it starts shows one verse") << 42 << 3 << 16 << 15 << "en"
                                                                   << "John 3:16";
    QTest::newRow("accented name") << 0 << 1 << 1 << 1 << "es" << QString::fromUtf8("Génesis 1:1");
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
    QTEST(bible::formatRef({book, chapter, verse, lastVerse}, lang), "text");
}

// A display name that parses to another book would send the operator's
// verse to the wrong place; this walks all 132 names.
void RefTest::everyBookNameParsesBackToItsBook() {
    for (int b = 0; b < int(bible::books().size()); ++b)
        for (const QString lang : {"es", "en"}) {
            const QString text = bible::formatRef({b, 2, 3, 5}, lang);
            const bible::Ref ref = bible::parse(text);
            QVERIFY2(ref.book == b && ref.chapter == 2 && ref.verse == 3 && ref.lastVerse == 5, qPrintable(text));
        }
}

void RefTest::bookCodesAreUniqueAndAliasesPlain() {
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9 |]+$"));
    QSet<QString> codes;
    for (const bible::Book& book : bible::books()) {
        const QString code = QString::fromLatin1(book.code);
        QVERIFY2(code.size() == 3 && !codes.contains(code), book.code);
        codes.insert(code);
        QVERIFY2(plain.match(QString::fromUtf8(book.aliases)).hasMatch(), book.aliases);
    }
}

SORVANTA_TEST_MAIN(RefTest, Offscreen)
#include "tst_ref.moc"
