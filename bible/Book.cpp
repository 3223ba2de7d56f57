#include "bible/Book.h"

#include "base/comparesEqual.h"

namespace bible {

QString Book::name(const QString& lang) const {
    return QString::fromUtf8(comparesEqual(lang, "es") ? spanish : english);
}

const std::array<Book, 66>& books() {
    static const std::array<Book, 66> table{{
        {"Genesis", "Génesis", "gn|gen|genesis", "GEN"},
        {"Exodus", "Éxodo", "ex|exo|exodo", "EXO"},
        {"Leviticus", "Levítico", "lv|lev|levitico", "LEV"},
        {"Numbers", "Números", "nm|num|numeros", "NUM"},
        {"Deuteronomy", "Deuteronomio", "dt|deut|deuteronomio", "DEU"},
        {"Joshua", "Josué", "jos|josue|joshua", "JOS"},
        {"Judges", "Jueces", "jue|jdg|jueces|judges", "JDG"},
        {"Ruth", "Rut", "rt|rut|ruth", "RUT"},
        {"1 Samuel", "1 Samuel", "1sm|1sa|1 samuel|1samuel", "1SA"},
        {"2 Samuel", "2 Samuel", "2sm|2sa|2 samuel|2samuel", "2SA"},
        {"1 Kings", "1 Reyes", "1re|1r|1ki|1 reyes|1reyes|1 kings", "1KI"},
        {"2 Kings", "2 Reyes", "2re|2r|2ki|2 reyes|2reyes|2 kings", "2KI"},
        {"1 Chronicles", "1 Crónicas", "1cr|1ch|1 cronicas|1cronicas|1 chronicles", "1CH"},
        {"2 Chronicles", "2 Crónicas", "2cr|2ch|2 cronicas|2cronicas|2 chronicles", "2CH"},
        {"Ezra", "Esdras", "esd|ezr|esdras|ezra", "EZR"},
        {"Nehemiah", "Nehemías", "neh|ne|nehemias|nehemiah", "NEH"},
        {"Esther", "Ester", "est|ester|esther", "EST"},
        {"Job", "Job", "job", "JOB"},
        {"Psalms", "Salmos", "sal|ps|psa|salmo|salmos|psalm|psalms", "PSA"},
        {"Proverbs", "Proverbios", "pr|prov|proverbios|proverbs", "PRO"},
        {"Ecclesiastes", "Eclesiastés", "ec|ecl|eclesiastes|ecclesiastes", "ECC"},
        {"Song of Solomon", "Cantares", "cnt|cant|cantares|cantar de los cantares|song of solomon|song", "SNG"},
        {"Isaiah", "Isaías", "is|isa|isaias|isaiah", "ISA"},
        {"Jeremiah", "Jeremías", "jer|jeremias|jeremiah", "JER"},
        {"Lamentations", "Lamentaciones", "lm|lam|lamentaciones|lamentations", "LAM"},
        {"Ezekiel", "Ezequiel", "ez|eze|ezequiel|ezekiel", "EZK"},
        {"Daniel", "Daniel", "dn|dan|daniel", "DAN"},
        {"Hosea", "Oseas", "os|hos|oseas|hosea", "HOS"},
        {"Joel", "Joel", "jl|joel", "JOL"},
        {"Amos", "Amós", "am|amos", "AMO"},
        {"Obadiah", "Abdías", "abd|oba|abdias|obadiah", "OBA"},
        {"Jonah", "Jonás", "jon|jonas|jonah", "JON"},
        {"Micah", "Miqueas", "mi|miq|mic|miqueas|micah", "MIC"},
        {"Nahum", "Nahúm", "nah|nahum", "NAM"},
        {"Habakkuk", "Habacuc", "hab|habacuc|habakkuk", "HAB"},
        {"Zephaniah", "Sofonías", "sof|zep|sofonias|zephaniah", "ZEP"},
        {"Haggai", "Hageo", "hag|hageo|haggai", "HAG"},
        {"Zechariah", "Zacarías", "zac|zec|zacarias|zechariah", "ZEC"},
        {"Malachi", "Malaquías", "mal|malaquias|malachi", "MAL"},
        {"Matthew", "Mateo", "mt|mat|mateo|matthew", "MAT"},
        {"Mark", "Marcos", "mr|mc|mar|mk|marcos|mark", "MRK"},
        {"Luke", "Lucas", "lc|luc|lk|lucas|luke", "LUK"},
        {"John", "Juan", "jn|jua|juan|john", "JHN"},
        {"Acts", "Hechos", "hch|hech|act|hechos|acts", "ACT"},
        {"Romans", "Romanos", "ro|rom|romanos|romans", "ROM"},
        {"1 Corinthians", "1 Corintios", "1co|1cor|1 corintios|1corintios|1 corinthians", "1CO"},
        {"2 Corinthians", "2 Corintios", "2co|2cor|2 corintios|2corintios|2 corinthians", "2CO"},
        {"Galatians", "Gálatas", "ga|gal|galatas|galatians", "GAL"},
        {"Ephesians", "Efesios", "ef|eph|efesios|ephesians", "EPH"},
        {"Philippians", "Filipenses", "fil|flp|php|filipenses|philippians", "PHP"},
        {"Colossians", "Colosenses", "col|colosenses|colossians", "COL"},
        {"1 Thessalonians", "1 Tesalonicenses", "1ts|1te|1th|1 tesalonicenses|1tesalonicenses|1 thessalonians", "1TH"},
        {"2 Thessalonians", "2 Tesalonicenses", "2ts|2te|2th|2 tesalonicenses|2tesalonicenses|2 thessalonians", "2TH"},
        {"1 Timothy", "1 Timoteo", "1ti|1tm|1 timoteo|1timoteo|1 timothy", "1TI"},
        {"2 Timothy", "2 Timoteo", "2ti|2tm|2 timoteo|2timoteo|2 timothy", "2TI"},
        {"Titus", "Tito", "tit|tito|titus", "TIT"},
        {"Philemon", "Filemón", "flm|phm|filemon|philemon", "PHM"},
        {"Hebrews", "Hebreos", "he|heb|hebreos|hebrews", "HEB"},
        {"James", "Santiago", "stg|sant|jas|santiago|james", "JAS"},
        {"1 Peter", "1 Pedro", "1p|1pe|1pt|1 pedro|1pedro|1 peter", "1PE"},
        {"2 Peter", "2 Pedro", "2p|2pe|2pt|2 pedro|2pedro|2 peter", "2PE"},
        {"1 John", "1 Juan", "1jn|1 juan|1juan|1 john", "1JN"},
        {"2 John", "2 Juan", "2jn|2 juan|2juan|2 john", "2JN"},
        {"3 John", "3 Juan", "3jn|3 juan|3juan|3 john", "3JN"},
        {"Jude", "Judas", "jud|judas|jude", "JUD"},
        {"Revelation", "Apocalipsis", "ap|apoc|rev|apocalipsis|revelation", "REV"},
    }};
    return table;
}

}  // namespace bible
