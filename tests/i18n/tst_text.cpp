/*
 * Checks the lookup T(), which turns a Spanish source text into the language on show, both against
 * the table of pairs it serves and with hand-picked texts on the edge of a match. The language and
 * the English table are state of the whole process, so each test sets the language before its
 * first lookup. What is built for one test stays built for those after it.
 */
#include "i18n/Text.h"
#include "i18n/TextTable.h"
#include "support/TestMain.h"

#include <QSet>

class TextTest : public QObject {
    Q_OBJECT
private slots:
    // Has to stay the first slot: Qt Test runs slots in declaration order, and the English lookups
    // below build the table that this one expects to be missing.
    void spanishLeavesEverythingAndNeverBuildsTheTable();
    void everyPairTranslates();
    void keysAreCompleteTexts_data();
    void keysAreCompleteTexts();
};

void TextTest::spanishLeavesEverythingAndNeverBuildsTheTable() {
    orvessa_i18n::language() = "es";
    QCOMPARE(T("Idioma"), QString("Idioma"));
    QCOMPARE(T("Fuente sin señal: x"), QString::fromUtf8("Fuente sin señal: x"));
    QCOMPARE(T(nullptr), QString());
    QCOMPARE(T(""), QString());
    QVERIFY(!orvessa_i18n::englishBuilt());
}

void TextTest::everyPairTranslates() {
    orvessa_i18n::language() = "en";
    QSet<QString> keys;
    for (const auto& pair : orvessa_i18n::textPairs()) {
        // A Spanish text listed twice stops the test here, with that text as the failure message.
        QVERIFY2(!keys.contains(QString::fromUtf8(pair.spanish)), pair.spanish);
        keys.insert(QString::fromUtf8(pair.spanish));
        QCOMPARE(T(pair.spanish), QString::fromUtf8(pair.english));
    }
    QVERIFY(orvessa_i18n::englishBuilt());
    // Keys are unique by now, so equal sizes mean no pair was lost or added in building.
    QCOMPARE(orvessa_i18n::english().size(), qsizetype(orvessa_i18n::textPairs().size()));
}

void TextTest::keysAreCompleteTexts_data() {
    QTest::addColumn<QByteArray>("spanish");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain key") << QByteArray("Idioma") << "Language";
    // A near miss comes back unchanged: "Idioma" is a key, "Idioma " is not.
    QTest::newRow("trailing space is part of the key") << QByteArray("Idioma ") << "Idioma ";
    QTest::newRow("two spaces before the arrow") << QByteArray("AL AIRE  →") << QString::fromUtf8("ON AIR  →");
    QTest::newRow("prefix kept with its space")
        << QByteArray("Audio detenido; video continúa. ") << "Audio stopped; video continues. ";
    // Only the part up to and including ": " is translated; the rest is carried over as it came.
    QTest::newRow("source error prefix translates the fixed part")
        << QByteArray("Fuente sin señal: Could not open resource") << "Source lost signal: Could not open resource";
    QTest::newRow("prefix alone") << QByteArray("Fuente sin señal: ") << "Source lost signal: ";
    QTest::newRow("prefix needs its exact case")
        << QByteArray("fuente sin señal: x") << QString::fromUtf8("fuente sin señal: x");
    QTest::newRow("unknown text stays Spanish")
        << QByteArray("Grabación guardada correctamente") << QString::fromUtf8("Grabación guardada correctamente");
    // Both languages share this word, so a hit and a miss would look alike here.
    QTest::newRow("identical twin") << QByteArray("Color") << "Color";
    QTest::newRow("last rows of the table are there")
        << QByteArray("No se pudo guardar en el almacén seguro. Desmarca guardar para mantenerla solo en memoria.")
        << "Could not save to the secure store. Uncheck save to keep it only in memory.";
    QTest::newRow("hall placeholder speaks English too")
        << QByteArray("Aquí aparecerá la traducción en vivo: se escribe de izquierda a derecha y hacia abajo, sin "
                      "moverse; al llenarse salen las frases de arriba y la nueva queda resaltada.")
        << "The live translation will appear here: it is written from left to right and downwards, without moving; "
           "when the area is full the top phrases leave and the new one stays highlighted.";
    QTest::newRow("project refusal") << QByteArray("Versión de proyecto inválida") << "Invalid project version";
}

void TextTest::keysAreCompleteTexts() {
    QFETCH(QByteArray, spanish);
    QFETCH(QString, shown);
    orvessa_i18n::language() = "en";
    QCOMPARE(T(spanish.constData()), shown);
}

SORVANTA_TEST_MAIN(TextTest, Offscreen)
#include "tst_text.moc"
