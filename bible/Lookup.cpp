/*
 * Settles which language and source a verse is read from and builds the strings shown with it.
 * verseLanguage() reduces the setting and the target language to a short tag, and the functions
 * taking a verseLanguage branch on that tag. localVerse() runs the whole local path: parse, pick
 * the Bible, read the passage, format the references. The remaining functions build source labels
 * and map the choice box to its setting and back.
 */
#include "bible/Lookup.h"

#include "base/comparesEqual.h"
#include "i18n/Text.h"

#include <stdexcept>

namespace bible {

QString verseLanguage(const QString& choice, const QString& target) {
    for (const char* fixed : {"es", "en", "api"})
        if (comparesEqual(choice, fixed)) return choice;
    const QString language = target.trimmed().toLower();
    // Prefixes are compared, so "Spanish (Mexico)" still gives "es", and "espa" matches the word
    // with or without its ñ.
    if (language.startsWith(QLatin1String("spanish")) || language.startsWith(QLatin1String("espa")))
        return QStringLiteral("es");
    if (language.startsWith(QLatin1String("english")) || language.startsWith(QLatin1String("ingl")))
        return QStringLiteral("en");
    return QStringLiteral("other:") + language;
}

QString builtInLanguage(const QString& verseLanguage) {
    return comparesEqual(verseLanguage, "en") ? QStringLiteral("en") : QStringLiteral("es");
}

const Local& builtInBible(const QString& verseLanguage) {
    // Must make the same test as builtInLanguage(), or localVerse() would format book names in one
    // language and read the text in the other.
    return comparesEqual(verseLanguage, "en") ? english() : spanish();
}

QString translationLanguage(const QString& verseLanguage) {
    // 6 is the length of "other:". An empty target gives the bare tag "other:", which yields an
    // empty language here, as "es" does.
    return verseLanguage.startsWith(QLatin1String("other:")) ? verseLanguage.mid(6) : QString();
}

LocalVerse localVerse(const QString& text, const QString& verseLanguage) {
    LocalVerse verse;
    verse.ref = parse(text);
    // Chapter 0 also stands for a chapter number too large for an int, since parse() reads that as
    // 0.
    if (verse.ref.book < 0 || verse.ref.chapter <= 0)
        throw std::runtime_error("Cita no reconocida. Ejemplo: Juan 3:16 o Salmos 23");
    verse.lang = builtInLanguage(verseLanguage);
    const Local& bible = builtInBible(verseLanguage);
    // Tested before the passage is read; otherwise a Bible that failed to load would be reported
    // as a verse that does not exist.
    if (!bible.ok) throw std::runtime_error("Biblia incluida no disponible");
    verse.text = bible.passage(verse.ref);
    if (verse.text.isEmpty()) throw std::runtime_error("Esa cita no existe en la Biblia");
    verse.name = formatRef(verse.ref, verse.lang);
    verse.reference = withSource(verse.name, bible.id);
    verse.spanishRef = formatRef(verse.ref, QStringLiteral("es"));
    verse.englishRef = formatRef(verse.ref, QStringLiteral("en"));
    return verse;
}

QString withSource(const QString& reference, const QString& label) {
    // The separator's middle dot takes two bytes in UTF-8, so it has to be decoded as such and not
    // as Latin-1.
    return reference + QString::fromUtf8(kSourceSeparator) + label;
}

QString apiBibleLabel(const QString& currentText, bool hasCurrent) {
    if (!hasCurrent) return T("API.Bible");
    const qsizetype at = currentText.indexOf(QLatin1String(" ("));
    return at < 0 ? currentText : currentText.left(at);
}

QString apiBibleReference(const QString& spanishRef, const QString& currentText, bool hasCurrent) {
    return withSource(spanishRef, apiBibleLabel(currentText, hasCurrent));
}

QString translatedReference(const QString& englishRef) {
    return withSource(englishRef, T("traducción automática"));
}

QString keptBuiltInMessage(const QString& error) {
    return withSource(error, T("se mantiene RV1909"));
}

int preferredBible(const QList<std::pair<QString, QString>>& bibles) {
    // The label is the second of the pair; returning at the first match lets list order decide
    // between several.
    for (qsizetype i = 0; i < bibles.size(); ++i)
        if (bibles[i].second.contains(QLatin1String("1960"), Qt::CaseInsensitive)) return int(i);
    return -1;
}

QString bibleChoiceAt(int index) {
    switch (index) {
    case 1:
        return QStringLiteral("es");
    case 2:
        return QStringLiteral("en");
    case 3:
        return QStringLiteral("api");
    // Takes index 0 and any index outside the list, such as the -1 of a box without a selection.
    default:
        return QStringLiteral("auto");
    }
}

int bibleChoiceIndex(const QString& choice) {
    // Searches bibleChoiceAt() instead of keeping a second table, so the two stay inverse; a new
    // choice needs this bound raised. "auto" and unknown settings fall through to 0.
    for (int i = 1; i <= 3; ++i)
        if (choice == bibleChoiceAt(i)) return i;
    return 0;
}

}  // namespace bible
