/*
 * Checks the step that turns typed text and a Bible choice into a labelled verse: a language code
 * is picked, the built-in verse is read for it, and the reference is written with its source after
 * " · ". The codes that verseLanguage is checked to give ("es", "en", "api", "other:...") are the
 * kind localVerse is then called with. Refusals are checked by their exact Spanish message, since
 * localVerse reports them by throwing. One slot changes the process-wide interface language and
 * sets it back at its end.
 */
#include "bible/Lookup.h"
#include "i18n/Text.h"
#include "support/TestMain.h"

#include <stdexcept>

// Qt Test pairs a slot with its _data twin by name alone, so renaming one means renaming both. A
// Q_OBJECT class defined in a .cpp file also needs the matching .moc include at the bottom, or it
// does not link.
class LookupTest : public QObject {
    Q_OBJECT
private slots:
    void verseLanguageFollowsChoiceThenTarget_data();
    void verseLanguageFollowsChoiceThenTarget();
    void localVerseFillsTheLayerFields_data();
    void localVerseFillsTheLayerFields();
    void localVerseRefusesWithTheMessage_data();
    void localVerseRefusesWithTheMessage();
    void apiBibleLabelStopsAtTheParenthesis_data();
    void apiBibleLabelStopsAtTheParenthesis();
    void answeredReferencesNameTheirSource();
    void preferredBibleIsTheFirst1960();
    void bibleChoiceIndexesRoundTrip();
};

// Each row streams its values in the order the columns were added, and the types must match them.
// The fixed choices "es", "en" and "api" win over the target; everything else falls through to it.
void LookupTest::verseLanguageFollowsChoiceThenTarget_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("language");
    QTest::newRow("auto and Spanish") << "auto"
                                      << "Spanish"
                                      << "es";
    // The target is compared without its spaces, case or accents, so "  Español" counts as
    // Spanish.
    QTest::newRow("auto and espanol") << "auto" << QString::fromUtf8("  Español ") << "es";
    QTest::newRow("auto and English") << "auto"
                                      << "English"
                                      << "en";
    QTest::newRow("auto and ingles") << "auto" << QString::fromUtf8("Inglés") << "en";
    // A target that is neither Spanish nor English keeps its name in the code, trimmed and in
    // lower case: " Portuguese " gives "other:portuguese".
    QTest::newRow("auto and Portuguese in lower case") << "auto"
                                                       << " Portuguese "
                                                       << "other:portuguese";
    QTest::newRow("fixed es beats the target") << "es"
                                               << "English"
                                               << "es";
    QTest::newRow("fixed en") << "en"
                              << "Spanish"
                              << "en";
    QTest::newRow("api") << "api"
                         << "Portuguese"
                         << "api";
    // "API" is not the choice "api", so it is treated as unknown and the English target decides.
    QTest::newRow("choice is case-sensitive") << "API"
                                              << "English"
                                              << "en";
    QTest::newRow("unknown choice follows the target") << "kjv"
                                                       << "French"
                                                       << "other:french";
}

void LookupTest::verseLanguageFollowsChoiceThenTarget() {
    QFETCH(QString, choice);
    QFETCH(QString, target);
    QTEST(bible::verseLanguage(choice, target), "language");
}

void LookupTest::localVerseFillsTheLayerFields_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("textStart");
    QTest::newRow("Spanish") << "Juan 3:16"
                             << "es" << QString::fromUtf8("Juan 3:16 · RV1909") << "Porque de tal manera";
    QTest::newRow("English") << "Juan 3:16"
                             << "en" << QString::fromUtf8("John 3:16 · KJV") << "For God so loved";
    // The typed name does not pick the Bible, the language code does: "John 3:16" with
    // "other:portuguese" comes back as "Juan 3:16 · RV1909".
    QTest::newRow("another language reads the Spanish Bible")
        << "John 3:16"
        << "other:portuguese" << QString::fromUtf8("Juan 3:16 · RV1909") << "Porque de tal manera";
    QTest::newRow("api reads the Spanish Bible first")
        << "Jn 3:16"
        << "api" << QString::fromUtf8("Juan 3:16 · RV1909") << "Porque de tal manera";
    // The reference is rewritten with a space after the comma, and the text of a list starts each
    // verse with its number, hence "16 Porque" where a single verse starts with "Porque".
    QTest::newRow("a list, normalised") << "Jn 3:16,18"
                                        << "es" << QString::fromUtf8("Juan 3:16, 18 · RV1909") << "16 Porque";
    QTest::newRow("an ordinal") << "First John 4:8"
                                << "en" << QString::fromUtf8("1 John 4:8 · KJV") << "He that loveth not";
}

// The table gives only the reference and the start of the text; the other fields are checked
// against the reference and against formatRef, so they cannot drift apart from them.
void LookupTest::localVerseFillsTheLayerFields() {
    QFETCH(QString, typed);
    QFETCH(QString, language);
    QFETCH(QString, textStart);
    const bible::LocalVerse verse = bible::localVerse(typed, language);
    QTEST(verse.reference, "reference");
    QVERIFY2(verse.text.startsWith(textStart), qPrintable(verse.text));
    // The name is the reference without its source: "John 3:16 · KJV" gives "John 3:16".
    QCOMPARE(verse.name, verse.reference.left(verse.reference.indexOf(QString::fromUtf8(" · "))));
    // Both spellings are filled in whichever Bible was read.
    QCOMPARE(verse.spanishRef, bible::formatRef(verse.ref, "es"));
    QCOMPARE(verse.englishRef, bible::formatRef(verse.ref, "en"));
}

void LookupTest::localVerseRefusesWithTheMessage_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // There are two refusals: text that gives no usable book and chapter, and a well-formed
    // reference to a chapter or verse the Bible does not hold.
    const QString unknown = QString::fromUtf8("Cita no reconocida. Ejemplo: Juan 3:16 o Salmos 23");
    const QString missing = QString::fromUtf8("Esa cita no existe en la Biblia");
    QTest::newRow("not a reference") << "hola" << unknown;
    QTest::newRow("chapter zero") << "Juan 0:1" << unknown;
    // The parser turns an overflowing chapter into 0, so this is refused with the same message as
    // "Juan 0:1".
    QTest::newRow("chapter overflowing") << "Juan 99999999999:1" << unknown;
    QTest::newRow("10,000 characters") << QString(10000, u'x') << unknown;
    QTest::newRow("Psalm 151") << "Salmos 151" << missing;
    QTest::newRow("verse past the chapter") << "Juan 3:40" << missing;
    // An overflowing verse must not become 0, because verse 0 stands for the whole chapter and the
    // text of all of John 3 would be shown.
    QTest::newRow("20-digit verse refused, not the whole chapter") << "Juan 3:12345678901234567890" << missing;
}

void LookupTest::localVerseRefusesWithTheMessage() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    if (message.isEmpty()) {
        // A verse that does not fit becomes 0, the whole chapter: shown, not refused.
        QVERIFY(bible::localVerse(typed, "es").text.startsWith("1 "));
        return;
    }
    // Only std::runtime_error is caught, so a refusal of another type fails the test. QFAIL is
    // reached when localVerse returns normally.
    try {
        (void)bible::localVerse(typed, "es");
        QFAIL("no refusal");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void LookupTest::apiBibleLabelStopsAtTheParenthesis_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("label");
    QTest::newRow("with abbreviation") << "Reina Valera 1960 (RVR60)" << true << "Reina Valera 1960";
    // Empty parentheses are cut too, together with the space before them.
    QTest::newRow("without abbreviation") << "Nueva Biblia Viva ()" << true << "Nueva Biblia Viva";
    QTest::newRow("no parenthesis") << "Biblia Libre" << true << "Biblia Libre";
    // The cut is at the first "(", so "Biblia (A) (B)" leaves "Biblia" and not "Biblia (A)".
    QTest::newRow("first parenthesis") << "Biblia (A) (B)" << true << "Biblia";
    // With no current item the text is not used and the fixed name stands in for it.
    QTest::newRow("no current item") << "" << false << T("API.Bible");
}

void LookupTest::apiBibleLabelStopsAtTheParenthesis() {
    QFETCH(QString, text);
    QFETCH(bool, current);
    QTEST(bible::apiBibleLabel(text, current), "label");
    QCOMPARE(bible::withSource("Juan 3:16", bible::apiBibleLabel(text, current)),
             QString::fromUtf8("Juan 3:16 · ") + bible::apiBibleLabel(text, current));
}

void LookupTest::answeredReferencesNameTheirSource() {
    QCOMPARE(bible::apiBibleReference("Juan 3:16", "Reina Valera 1960 (RVR60)", true),
             QString::fromUtf8("Juan 3:16 · Reina Valera 1960"));
    // The reference goes through the same fallback as the label, so no current item still names a
    // source.
    QCOMPARE(bible::apiBibleReference("Juan 3:16", "", false), QString::fromUtf8("Juan 3:16 · API.Bible"));
    QCOMPARE(bible::translatedReference("John 3:16"), QString::fromUtf8("John 3:16 · traducción automática"));
    QCOMPARE(bible::keptBuiltInMessage("API.Bible: sin respuesta (HTTP 0)"),
             QString::fromUtf8("API.Bible: sin respuesta (HTTP 0) · se mantiene RV1909"));
    // In the English interface the fixed words are translated, the reference is not.
    orvessa_i18n::language() = "en";
    QCOMPARE(bible::translatedReference("John 3:16"), QString::fromUtf8("John 3:16 · automatic translation"));
    QCOMPARE(bible::keptBuiltInMessage("x"), QString::fromUtf8("x · keeping RV1909"));
    // The language is one value for the whole process, and the slots that run after this one would
    // otherwise see English.
    orvessa_i18n::language() = "es";
}

void LookupTest::preferredBibleIsTheFirst1960() {
    // The result is a position in the list: the first entry has no "1960" in its name, so the
    // second, index 1, is chosen.
    QCOMPARE(bible::preferredBible({{"a", "Reina Valera Actualizada (RVA)"}, {"b", "Reina Valera 1960 (RVR60)"}}), 1);
    // "rvr1960" counts although it is in lower case and has no space, and with two candidates the
    // earlier one wins.
    QCOMPARE(bible::preferredBible({{"a", "rvr1960"}, {"b", "Reina Valera 1960"}}), 0);
    // -1 means no entry qualifies, and an empty list gives the same answer.
    QCOMPARE(bible::preferredBible({{"a", "Nueva Biblia Viva (NBV)"}}), -1);
    QCOMPARE(bible::preferredBible({}), -1);
}

void LookupTest::bibleChoiceIndexesRoundTrip() {
    const QStringList choices{"auto", "es", "en", "api"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(bible::bibleChoiceAt(i), choices[i]);
        QCOMPARE(bible::bibleChoiceIndex(choices[i]), i);
    }
    // An index outside 0 to 3, such as the -1 a combo box gives for no selection, falls back to
    // "auto".
    QCOMPARE(bible::bibleChoiceAt(-1), QString("auto"));
    QCOMPARE(bible::bibleChoiceAt(7), QString("auto"));
    // An unknown choice maps to index 0, which is "auto"; "ES" is unknown because the match is
    // case-sensitive.
    QCOMPARE(bible::bibleChoiceIndex("ES"), 0);
    QCOMPARE(bible::translationLanguage("other:portuguese"), QString("portuguese"));
    // Only codes starting with "other:" carry a language to translate into, so the others give an
    // empty string.
    QCOMPARE(bible::translationLanguage("es"), QString());
}

SORVANTA_TEST_MAIN(LookupTest, Offscreen)
#include "tst_lookup.moc"
