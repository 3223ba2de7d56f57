#pragma once
#include <QString>

// Text that the Spanish edition prints inside verses but that is not verse
// text; the English edition carries the same pieces as titles, which
// plainText() already drops. Both Bibles then show the same verses.
namespace biblegen {

// "Salmo de David. JEHOVÁ es mi pastor" -> "JEHOVÁ es mi pastor": the psalm's
// own text starts at its first capitalised word.
QString dropSuperscription(const QString& verse);

// "ALEPH. BIENAVENTURADOS ..." -> "BIENAVENTURADOS ...", in Psalm 119.
QString dropLetterHeading(const QString& verse);

// "... Amén. Fué escrita de Corinto ..." -> "... Amén.": the note on where a
// letter was written, after its last verse.
QString dropClosingNote(const QString& verse);

}  // namespace biblegen
