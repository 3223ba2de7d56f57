#pragma once
#include <QHash>
#include <QString>

// Interface language and the Spanish→English text lookup. Every shown text
// passes through T at the moment it is shown. GUI thread in practice; the
// two statics are built thread-safely on first use.
namespace orvessa_i18n {

// The process-wide language code, "es" until start-up assigns it.
QString& language();

// Spanish text → English twin; built at the first lookup made in English.
const QHash<QString, QString>& english();

// Whether english() has been built in this process (it never is in Spanish).
bool englishBuilt();

}  // namespace orvessa_i18n

// The text to show in the current language (UTF-8 in; null or empty → empty).
QString T(const char* text);
