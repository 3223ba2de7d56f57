/*
 * Turns folded book names into book numbers by two separate routes. bookByName() serves typed
 * names: it scans the aliases and folded display names of each book, exact matches first and
 * prefixes second. spokenBook() looks up whole names in a hash and, failing that, looks again
 * without the leading filler words. ordinalToDigit() does not search at all; it rewrites a spoken
 * ordinal into the "1 juan" form that both routes can match. Book numbers are row indexes of
 * books(), so the table, the chapter list and the spoken forms have to agree on the order.
 */
#include "bible/Book.h"

#include "base/comparesEqual.h"
#include "bible/Ref.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <vector>

namespace bible {

namespace {

// The words a book answers to: its aliases (empty parts kept, they never
// match a non-empty name), then both folded display names.
std::vector<QStringList> buildCandidates() {
    // Entry i belongs to book i; exactOrPrefix() relies on this when it returns a position as the
    // book number. The aliases go in as written, so the table has to hold them already folded.
    std::vector<QStringList> all;
    all.reserve(books().size());
    for (const Book& book : books()) {
        QStringList words = QString::fromUtf8(book.aliases).split(u'|');
        words << fold(QString::fromUtf8(book.spanish)) << fold(QString::fromUtf8(book.english));
        all.push_back(words);
    }
    return all;
}

const std::vector<QStringList>& candidates() {
    static const std::vector<QStringList> words = buildCandidates();
    return words;
}

// The exact pass covers the whole table before a prefix is tried. "jud" shows why: it is an alias
// of Jude (64), but as a prefix it would go to Judges (6), whose "judges" is the longest word that
// starts with it.
int exactOrPrefix(const QString& name) {
    const auto& all = candidates();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].contains(name)) return int(i);
    if (name.size() < 2) return -1;
    // The strict comparison below is what keeps the earlier book on a tie. "ma" starts words of
    // Malachi, Matthew and Mark, and "malaquias" with nine letters beats "matthew" with seven, so
    // the result is 38.
    int best = -1;
    qsizetype bestLength = 0;
    for (size_t i = 0; i < all.size(); ++i)
        for (const QString& word : all[i])
            if (word.startsWith(name) && word.size() > bestLength) {
                best = int(i);
                bestLength = word.size();
            }
    return best;
}

// "1 jn" -> "1jn": the numbered books' short aliases are written without the
// space that operators often type ("1 Jn 4:8", "1 Ts 5:17").
QString joinOrdinal(const QString& name) {
    if (name.size() > 2 && name[0].isDigit() && name[1] == u' ') return name.left(1) + name.mid(2);
    return name;
}

// The forms go into the hash as they are, without fold(), so an entry with a capital or an accent
// would not match a folded name.
struct SpokenForm {
    const char* words;  // folded
    int book;
};

// Names said or written out in full that are neither a display name nor an
// alias of the table.
constexpr SpokenForm kSpokenForms[] = {
    {"salmo", 18},
    {"psalm", 18},
    {"proverbio", 19},
    {"proverb", 19},
    {"cantar de cantares", 21},
    {"cantar de los cantares", 21},
    {"cantico de los canticos", 21},
    {"song of songs", 21},
    {"canticles", 21},
    {"lamentaciones de jeremias", 24},
    {"hechos de los apostoles", 43},
    {"acts of the apostles", 43},
    {"apocalipsis de juan", 65},
    {"apocalipsis de san juan", 65},
    {"revelacion", 65},
    {"revelations", 65},
    {"revelation of john", 65},
    {"revelation of jesus christ", 65},
};

// Words said before a book's name that do not change the book, longest
// first so that "carta a los" goes before "carta a".
const QStringList& leadingFillers() {
    // Each entry ends in a space, so that it matches whole words: "san " comes off "san juan" but
    // does not touch "santiago".
    static const QStringList words = {
        QStringLiteral("gospel according to "),
        QStringLiteral("evangelio segun "),
        QStringLiteral("evangelio de "),
        QStringLiteral("gospel of "),
        QStringLiteral("epistola a los "),
        QStringLiteral("epistola de "),
        QStringLiteral("epistola a "),
        QStringLiteral("epistle to the "),
        QStringLiteral("epistle of "),
        QStringLiteral("epistle to "),
        QStringLiteral("letter to the "),
        QStringLiteral("letter of "),
        QStringLiteral("carta a los "),
        QStringLiteral("carta de "),
        QStringLiteral("carta a "),
        QStringLiteral("libro de los "),
        QStringLiteral("libro del "),
        QStringLiteral("libro de "),
        QStringLiteral("book of "),
        QStringLiteral("the prophet "),
        QStringLiteral("profeta "),
        QStringLiteral("prophet "),
        QStringLiteral("saint "),
        QStringLiteral("san "),
        QStringLiteral("st "),
        QStringLiteral("los "),
        QStringLiteral("las "),
        QStringLiteral("the "),
        QStringLiteral("el "),
        QStringLiteral("la "),
    };
    return words;
}

// Strips one filler per round and starts the list again, as fillers can be stacked: "evangelio de
// san juan" becomes "san juan" and then "juan". The size test keeps a non-empty name from turning
// empty, and the loop ends because each round that strips shortens the name.
QString withoutLeadingFillers(QString name) {
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const QString& filler : leadingFillers())
            if (name.startsWith(filler) && name.size() > filler.size()) {
                name = name.mid(filler.size());
                stripped = true;
                break;
            }
    }
    return name;
}

// Folded display names of both languages and the spoken forms.
QHash<QString, int> buildFullNames() {
    QHash<QString, int> names;
    // insert() replaces the value of a key already present, so a display name, added later, would
    // win over a spoken form with the same spelling.
    for (const SpokenForm& form : kSpokenForms) names.insert(QString::fromLatin1(form.words), form.book);
    // Inserted last book first, so that a name two books share keeps the earlier.
    for (int i = int(books().size()) - 1; i >= 0; --i) {
        names.insert(fold(QString::fromUtf8(books()[size_t(i)].english)), i);
        names.insert(fold(QString::fromUtf8(books()[size_t(i)].spanish)), i);
    }
    return names;
}

// The default has to be -1, because 0 is Genesis.
int fullName(const QString& name) {
    static const QHash<QString, int> names = buildFullNames();
    return names.value(name, -1);
}

}  // namespace

QString Book::name(const QString& lang) const {
    return QString::fromUtf8(comparesEqual(lang, "es") ? spanish : english);
}

const std::array<Book, 66>& books() {
    // Row order is part of the interface: a moved row would change what the numbers in
    // kSpokenForms, chapterCount() and the callers mean. The array size is fixed at 66, and a
    // missing row would still compile, leaving a last row of null pointers.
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

int chapterCount(int book) {
    static constexpr std::array<int, 66> chapters{
        50, 40, 27, 36, 34, 24, 21, 4, 31, 24, 22, 25, 29, 36, 10, 13, 10, 42, 150, 31, 12, 8,
        66, 52, 5,  48, 12, 14, 3,  9, 1,  4,  7,  3,  3,  3,  2,  14, 4,  28, 16,  24, 21, 28,
        16, 16, 13, 6,  6,  4,  4,  5, 3,  6,  4,  3,  1,  13, 5,  5,  3,  5,  1,   1,  1,  22,
    };
    // The 0 for an unknown book lets a caller reject it with the same test as a chapter that is
    // too high, since any chapter from 1 up exceeds it.
    return book >= 0 && book < int(chapters.size()) ? chapters[size_t(book)] : 0;
}

// The joined spelling is a second attempt, made when the name as typed finds nothing: "1 co"
// already matches "1 corinthians" as a prefix, while "1 jn" fails and then hits the alias "1jn"
// (61). If joining changed nothing, the same search is not run twice.
int bookByName(const QString& name) {
    const int book = exactOrPrefix(name);
    if (book >= 0) return book;
    const QString joined = joinOrdinal(name);
    return joined == name ? -1 : exactOrPrefix(joined);
}

int spokenBook(const QString& name) {
    const int book = fullName(name);
    return book >= 0 ? book : fullName(withoutLeadingFillers(name));
}

// Groups 1 to 3 hold the ordinal for 1, 2 and 3, and group 4 the joining words after it. The
// lookahead asks for a letter behind the last space, so "first" alone or "1 23" comes back
// unchanged, and so does "1jn", which has no space.
QString ordinalToDigit(const QString& folded) {
    // The ordinal, then any of the words that join it to the name
    // ("primera carta de", "second epistle to the").
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:(primera|primero|primer|1ra|1era|1er|1a|1o|1\\x{aa}|1\\x{ba}|first|1st|1)|"
        "(segunda|segundo|2da|2do|2a|2o|2\\x{aa}|2\\x{ba}|second|2nd|2)|"
        "(tercera|tercero|tercer|3ra|3era|3er|3a|3o|3\\x{aa}|3\\x{ba}|third|3rd|3))"
        "((?:\\s+(?:de|del|a|los|la|carta|epistola|libro|of|the|epistle|book|letter|to))*)\\s+(?=[a-z])"));
    const QRegularExpressionMatch match = pattern.match(folded);
    if (!match.hasMatch()) return folded;
    // The digit doubles as the number of the group that matched, so captured(digit) is the ordinal
    // as written.
    const int digit = match.hasCaptured(1) ? 1 : match.hasCaptured(2) ? 2 : 3;
    const QString word = match.captured(digit);
    // A bare digit with nothing after it is already the table's form.
    if (word.size() == 1 && match.captured(4).isEmpty()) return folded;
    // The lookahead consumes nothing, so the match ends right before the name: for "1a carta a los
    // corintios" it covers everything up to "corintios", and the result is "1 " plus that word.
    return QString::number(digit) + u' ' + folded.mid(match.capturedEnd(0));
}

}  // namespace bible
