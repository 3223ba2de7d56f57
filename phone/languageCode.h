#pragma once
// The short code a language is served under on the phones' page: the
// two-letter code for the languages the studio lists (as the operator names
// them, in English or Spanish: "English", "Inglés", "Chinese (Mandarin)"),
// else the name itself in lower case with every run of other characters as
// one '-' ("Cebuano" → "cebuano"), at most 40 characters; "" when nothing
// is left. A phone picks its own language by the two-letter code.
#include <QString>

QString languageCode(const QString& name);
