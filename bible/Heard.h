#pragma once
#include "bible/Ref.h"

#include <QList>
#include <QString>

namespace bible {

// The Bible references in a sentence as a preacher says them and the
// transcriber writes them down, in Spanish or English: "Juan capítulo
// tres, versículo dieciséis", "Juan tres dieciséis", "el salmo
// veintitrés", "First Corinthians thirteen four to seven", "Romanos 8:28".
// Numbers may be words (up to one hundred seventy-six) or digits.
//
// Books count only by their full names or spoken forms ("San Juan",
// "primera de Juan"), never by abbreviations; the chapter must exist in the
// book and verses run 1..176. A book followed by a chapter alone counts only
// when it is said as a chapter ("Juan capítulo tres"), with an ordinal
// ("Primera de Juan cuatro") or for the Psalms ("el salmo veintitrés"):
// "Juan tiene tres hermanos" holds no reference. The references come in
// the order said, each once. Pure; any thread.
QList<Ref> heardReferences(const QString& text);

// The list of recently heard references after new ones: newest first
// (the last of `found` at the front), each reference once (a repeated one
// moves to the front), at most `keep`.
QList<Ref> mergeHeard(const QList<Ref>& recent, const QList<Ref>& found, int keep = 5);

}  // namespace bible
