/*
 * Picks the prompt texts by speech language code, with a plain English text for any other code,
 * and reduces a transcript to the form that Translation::translate compares with recent ones.
 */
#include "ai/Transcript.h"

#include "base/comparesEqual.h"

#include <QRegularExpression>

QString transcriptionPrompt(const QString& source) {
    if (comparesEqual(source, "es"))
        return QStringLiteral(
            "Prédica cristiana en una iglesia, pantallas de la sala, transmisión a YouTube y Facebook.");
    if (comparesEqual(source, "en"))
        return QStringLiteral("Christian sermon in a church, hall screens, livestream to YouTube and Facebook.");
    return QStringLiteral("Church sermon.");
}

QString livePrompt(const QString& source) {
    if (comparesEqual(source, "es")) return QStringLiteral("Prédica cristiana en una iglesia.");
    if (comparesEqual(source, "en")) return QStringLiteral("Christian sermon in a church.");
    return QStringLiteral("Church sermon.");
}

QString normalizedTranscript(const QString& text) {
    static const QRegularExpression notWordOrSpace(QStringLiteral("[^\\p{L}\\p{N} ]"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    QString normal = text.toLower();
    // Removed before simplified, because a lone dash leaves two spaces behind: "Sí — no" becomes
    // "sí  no" and then "sí no". Text of punctuation alone ends up empty.
    normal.remove(notWordOrSpace);
    return normal.simplified();
}
