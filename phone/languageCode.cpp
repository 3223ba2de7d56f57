/*
 * Turns a language's name into a short code. Names in the table give their two-letter code; any
 * other name is reduced to lower-case ASCII letters, digits and single dashes, so the result can
 * be empty.
 */
#include "phone/languageCode.h"

#include <QRegularExpression>

#include <iterator>

namespace {

struct Known {
    const char* code;
    const char* english;
    const char* spanish;
};

// The first match wins; "zh" is listed twice so that the name with and without "(mandarin)" gives
// one code.
const Known kKnown[] = {{"en", "english", "inglés"},        {"es", "spanish", "español"},
                        {"pt", "portuguese", "portugués"},  {"fr", "french", "francés"},
                        {"de", "german", "alemán"},         {"it", "italian", "italiano"},
                        {"ko", "korean", "coreano"},        {"zh", "chinese (mandarin)", "chino (mandarín)"},
                        {"zh", "chinese", "chino"},         {"ja", "japanese", "japonés"},
                        {"ru", "russian", "ruso"},          {"ar", "arabic", "árabe"},
                        {"hi", "hindi", "hindi"},           {"tl", "tagalog", "tagalo"},
                        {"vi", "vietnamese", "vietnamita"}, {"ht", "haitian creole", "criollo haitiano"},
                        {"sw", "swahili", "suajili"}};

constexpr qsizetype kLongest = 40;

}  // namespace

QString languageCode(const QString& name) {
    const QString folded = name.simplified().toLower();
    // Compared before accents are stripped, so names in the table must be lower case,
    // single-spaced and keep their accents.
    for (const Known& known : kKnown)
        if (folded == QLatin1String(known.english) || folded == QString::fromUtf8(known.spanish))
            return QString::fromLatin1(known.code);
    // Accents go with their letters ("Créole" → "creole"); the rest becomes '-'.
    QString plain;
    // Decomposition splits "é" into "e" and a combining mark, so dropping the marks keeps the
    // letter.
    for (const QChar c : folded.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing) plain.append(c);
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    plain.replace(other, QStringLiteral("-"));
    while (plain.startsWith(u'-')) plain.remove(0, 1);
    // Cut before the trailing dashes are removed, because the cut itself can leave a dash at the
    // end.
    plain.truncate(kLongest);
    while (plain.endsWith(u'-')) plain.chop(1);
    // "original" is the speech itself, never a translation's name.
    return plain == QLatin1String("original") ? QStringLiteral("original-language") : plain;
}
