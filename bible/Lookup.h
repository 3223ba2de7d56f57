#pragma once
#include "bible/Local.h"
#include "bible/Ref.h"

#include <QList>
#include <QString>
#include <utility>

// The rules of the verse lookup that depend only on plain values, so that
// the window's part is reading its controls and writing the layer.
// Interface thread (the built-in Bibles are loaded on first use there).
namespace bible {

// Between a verse's display reference and its source: "Juan 3:16 · RV1909".
inline constexpr const char* kSourceSeparator = " \u00b7 ";

// "es", "en", "api" or "other:<language in lower case>". choice is the
// setting "bible_choice"; target the translation language as shown (the
// language box's text, or the setting "translation_target"), used when the
// choice is "auto" or anything else: Spanish/espa... -> "es",
// English/ingl... -> "en", otherwise "other:" + target trimmed, lower case.
QString verseLanguage(const QString& choice, const QString& target);

// The language of the built-in Bible a verse language reads: "en" for
// "en", "es" for everything else.
QString builtInLanguage(const QString& verseLanguage);

// bible::english() for "en", bible::spanish() otherwise.
const Local& builtInBible(const QString& verseLanguage);

// "portuguese" for "other:portuguese"; empty for the other verse languages.
QString translationLanguage(const QString& verseLanguage);

// A typed reference read from the built-in Bible: what the verse layer
// shows at once, before any network reply.
struct LocalVerse {
    Ref ref;
    QString lang;        // "es" or "en": the built-in Bible's language
    QString name;        // formatRef(ref, lang): the layer's name
    QString reference;   // name + " · " + the Bible's id: "Juan 3:16 · RV1909"
    QString text;        // the passage
    QString spanishRef;  // formatRef(ref, "es"): kept for an API.Bible reply
    QString englishRef;  // formatRef(ref, "en"): kept for a translation reply
};

// Throws std::runtime_error with the Spanish message (shown through T by
// the caller): "Cita no reconocida. Ejemplo: Juan 3:16 o Salmos 23" for a
// text that is not a reference (or chapter 0), "Biblia incluida no
// disponible" when the built-in Bible did not load, "Esa cita no existe en
// la Biblia" when the passage is not in it.
LocalVerse localVerse(const QString& text, const QString& verseLanguage);

// reference + " · " + label.
QString withSource(const QString& reference, const QString& label);

// The label of an API.Bible passage from the Bible list's current text:
// the text up to its first " (" ("Reina Valera 1960 (RVR60)" -> "Reina
// Valera 1960"), T("API.Bible") when the list has no current item.
QString apiBibleLabel(const QString& currentText, bool hasCurrent);

// A verse layer's reference once an answer replaced the built-in text:
// "Juan 3:16 · Reina Valera 1960" for an API.Bible passage (label as
// apiBibleLabel), "John 3:16 · traducción automática" (through T) for a
// translation.
QString apiBibleReference(const QString& spanishRef, const QString& currentText, bool hasCurrent);
QString translatedReference(const QString& englishRef);

// The status line after a failed API.Bible passage: the error, then
// " · " + T("se mantiene RV1909").
QString keptBuiltInMessage(const QString& error);

// The Bible to choose after a list arrives: the first whose label holds
// "1960" (any case); -1 when none does.
int preferredBible(const QList<std::pair<QString, QString>>& bibles);

// The Bible choice box: index 0..3 <-> "auto", "es", "en", "api".
QString bibleChoiceAt(int index);
int bibleChoiceIndex(const QString& choice);

}  // namespace bible
