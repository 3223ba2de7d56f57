#pragma once
#include <QString>

// OSIS markup of one exported verse -> the plain verse text shown on screen.
namespace biblegen {

// Word and added-word tags are removed without a space (a word may be split
// across tags); footnotes and titles go with their text; divine names read
// "LORD"/"JAH"; poetry, paragraph and milestone tags become a space; pilcrows,
// "\nd" remnants and entities are cleaned; white space is collapsed. Where a
// tagged word touches an added word with no space between them a space is
// put back, except for an enclitic pronoun joined to its verb ("sácalo").
QString plainText(QString osis);

}  // namespace biblegen
