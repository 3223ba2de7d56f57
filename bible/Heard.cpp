/*
 * Finds the Bible references said in a sentence. tokens() folds the text and splits it into words
 * and a few punctuation marks; Reader then walks that list from left to right. At each position it
 * tries a book, then a chapter, then a verse with its range and list pieces, and it either jumps
 * behind the reference found or moves on by one token. The parsing methods are const and pass
 * positions along, so a failed attempt leaves nothing to undo. mergeHeard() is independent of this
 * and puts new finds in front of earlier ones.
 */
#include "bible/Heard.h"

#include "bible/Book.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace bible {

namespace {

constexpr int kMaxVerse = 176;
// A book's name as said is at most this many words ("apocalipsis de san juan").
constexpr int kMaxNameWords = 6;

// The folded sentence as words and the punctuation that can stand between
// numbers (":", ",", ".", "-"); other characters only separate.
QStringList tokens(const QString& text) {
    const QString s = fold(text.left(20000));
    QStringList out;
    QString word;
    auto flush = [&] {
        if (!word.isEmpty()) out << word;
        word.clear();
    };
    for (const QChar c : s) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            // "3ra", but "16y" is two words: digits and letters part unless
            // the letters follow a single ordinal digit.
            if (!word.isEmpty() && word.back().isDigit() != c.isDigit() && !(word.size() == 1 && c.isLetter())) flush();
            word += c;
            continue;
        }
        // A mark becomes a token of its own behind the word it ends. "?" and "!" become "|", which
        // no rule below accepts, so a number in the next sentence is not read as part of this
        // reference. Spaces and other characters leave no token.
        flush();
        if (c == u':' || c == u',' || c == u'.' || c == u'-' || c == u'\u2013' || c == u';')
            out << QString(c == u'\u2013' ? u'-' : c);
        else if (c == u'?' || c == u'!')
            out << QStringLiteral("|");
    }
    flush();
    return out;
}

bool isWord(const QString& token) {
    return !token.isEmpty() && token[0].isLetterOrNumber();
}

const QHash<QString, int>& smallNumbers() {
    static const QHash<QString, int> numbers = [] {
        QHash<QString, int> n;
        const char* spanish[] = {"cero",        "uno",        "dos",         "tres",       "cuatro",
                                 "cinco",       "seis",       "siete",       "ocho",       "nueve",
                                 "diez",        "once",       "doce",        "trece",      "catorce",
                                 "quince",      "dieciseis",  "diecisiete",  "dieciocho",  "diecinueve",
                                 "veinte",      "veintiuno",  "veintidos",   "veintitres", "veinticuatro",
                                 "veinticinco", "veintiseis", "veintisiete", "veintiocho", "veintinueve"};
        const char* english[] = {"zero",     "one",     "two",     "three",     "four",     "five",    "six",
                                 "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
                                 "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
        for (int i = 1; i < 30; ++i) n.insert(QString::fromLatin1(spanish[i]), i);
        for (int i = 1; i < 20; ++i) n.insert(QString::fromLatin1(english[i]), i);
        n.insert(QStringLiteral("un"), 1);
        n.insert(QStringLiteral("una"), 1);
        n.insert(QStringLiteral("veintiun"), 21);
        n.insert(QStringLiteral("veintiuna"), 21);
        return n;
    }();
    return numbers;
}

struct Tens {
    int value;
    bool spanish;
};

const QHash<QString, Tens>& tens() {
    static const QHash<QString, Tens> numbers = {
        {QStringLiteral("diez"), {10, true}},      {QStringLiteral("veinte"), {20, true}},
        {QStringLiteral("treinta"), {30, true}},   {QStringLiteral("cuarenta"), {40, true}},
        {QStringLiteral("cincuenta"), {50, true}}, {QStringLiteral("sesenta"), {60, true}},
        {QStringLiteral("setenta"), {70, true}},   {QStringLiteral("ochenta"), {80, true}},
        {QStringLiteral("noventa"), {90, true}},   {QStringLiteral("twenty"), {20, false}},
        {QStringLiteral("thirty"), {30, false}},   {QStringLiteral("forty"), {40, false}},
        {QStringLiteral("fifty"), {50, false}},    {QStringLiteral("sixty"), {60, false}},
        {QStringLiteral("seventy"), {70, false}},  {QStringLiteral("eighty"), {80, false}},
        {QStringLiteral("ninety"), {90, false}},
    };
    return numbers;
}

// A number said at tokens[at]: its value and how many tokens it takes
// (0 when there is none there). Digits, "dieciséis", "treinta y uno",
// "twenty-three", "ciento setenta y seis", "one hundred and nineteen".
struct Number {
    int value = 0;
    int length = 0;
    // Written in figures. This keeps "ciento 5" as 100 followed by a separate 5, and lets "3, 16"
    // be read as chapter and verse.
    bool digits = false;
};

class Reader {
public:
    explicit Reader(QStringList words) : t(std::move(words)) {}

    QList<Ref> all() {
        QList<Ref> found;
        for (int i = 0; i < int(t.size());) {
            int next = i + 1;
            // referenceAt() can move next and still return no reference, so next counts only when
            // a book came back. Otherwise the walk goes on by one token, since a reference can
            // start inside the phrase just rejected.
            const Ref ref = referenceAt(i, next);
            if (ref.book >= 0 && !found.contains(ref)) found.append(ref);
            i = ref.book >= 0 ? next : i + 1;
        }
        return found;
    }

private:
    // A position outside the list gives an empty string, which matches no word and holds no
    // number, so the look-ahead in the parsing methods needs no bounds checks.
    QString at(int i) const { return i >= 0 && i < int(t.size()) ? t[i] : QString(); }
    bool is(int i, std::initializer_list<const char*> words) const {
        const QString word = at(i);
        return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == QLatin1String(w); });
    }

    Number below100(int i) const {
        const QString word = at(i);
        if (word.isEmpty()) return {};
        // A token in figures may exceed 99 here: "119" gives 119. More than four digits, or a
        // token such as "3ra", gives 100000, which is still a number to the callers but fails the
        // chapter and verse limits.
        if (word[0].isDigit()) {
            bool ok = false;
            const int value = word.size() <= 4 ? word.toInt(&ok) : 0;
            return ok ? Number{value, 1, true} : Number{100000, 1, true};
        }
        if (const auto ten = tens().constFind(word); ten != tens().constEnd()) {
            // "treinta y uno", "diez y seis"; "twenty-three", "twenty three".
            const bool spanish = ten->spanish;
            // A Spanish ten without "y" stands alone, marked by -1: "juan veinte dos" is chapter
            // 20, verse 2. "treinta y uno" has its unit two tokens on and so takes three tokens.
            int unit = i + 1;
            if (spanish && is(unit, {"y"}))
                ++unit;
            else if (!spanish && is(unit, {"-"}))
                ++unit;
            else if (spanish)
                unit = -1;
            const int value = unit > 0 ? smallNumbers().value(at(unit), 0) : 0;
            // If the unit is not 1 to 9, the joiner stays unread for the caller: in "veinte y
            // veintidos" the number is 20, and listPieces() can pick up the "y" and 22.
            if (value >= 1 && value <= 9) return {ten->value + value, unit - i + 1, false};
            return {ten->value, 1, false};
        }
        const int value = smallNumbers().value(word, 0);
        return value > 0 ? Number{value, 1, false} : Number{};
    }

    Number number(int i) const {
        if (is(i, {"cien"})) return {100, 1, false};
        if (is(i, {"ciento"})) {
            const Number rest = below100(i + 1);
            return rest.length && !rest.digits ? Number{100 + rest.value, 1 + rest.length, false}
                                               : Number{100, 1, false};
        }
        // For "one hundred and nineteen", hundred is i + 1 and the tail starts at i + 3, so the
        // value is 119 and the length 3 + 1 = 4. Without a spelled tail the "and" is left unread.
        int hundred = i;
        if (is(i, {"one", "a"}) && is(i + 1, {"hundred"})) hundred = i + 1;
        if (is(hundred, {"hundred"})) {
            int rest = hundred + 1;
            if (is(rest, {"and"})) ++rest;
            const Number tail = below100(rest);
            if (tail.length && !tail.digits) return {100 + tail.value, rest - i + tail.length, false};
            return {100, hundred - i + 1, false};
        }
        return below100(i);
    }

    // The book said at tokens[i], and where its name ends; -1 without one.
    // An ordinal first ("primera de", "first", "2") gives the numbered book.
    int bookAt(int i, int& end, bool& ordinal) const {
        static const QHash<QString, int> ordinals = {
            {QStringLiteral("primera"), 1}, {QStringLiteral("primero"), 1}, {QStringLiteral("primer"), 1},
            {QStringLiteral("first"), 1},   {QStringLiteral("1"), 1},       {QStringLiteral("1ra"), 1},
            {QStringLiteral("1st"), 1},     {QStringLiteral("segunda"), 2}, {QStringLiteral("segundo"), 2},
            {QStringLiteral("second"), 2},  {QStringLiteral("2"), 2},       {QStringLiteral("2da"), 2},
            {QStringLiteral("2nd"), 2},     {QStringLiteral("tercera"), 3}, {QStringLiteral("tercero"), 3},
            {QStringLiteral("tercer"), 3},  {QStringLiteral("third"), 3},   {QStringLiteral("3"), 3},
            {QStringLiteral("3ra"), 3},     {QStringLiteral("3rd"), 3},
        };
        ordinal = false;
        if (const int n = ordinals.value(at(i), 0); n > 0) {
            int name = i + 1;
            while (is(name, {"de", "del", "a", "los", "la", "carta", "epistola", "libro", "of", "the", "epistle",
                             "book", "letter", "to"}))
                ++name;
            const int book = nameAt(name, QString::number(n) + u' ', end);
            if (book >= 0) {
                ordinal = true;
                return book;
            }
        }
        return nameAt(i, QString(), end);
    }

    int nameAt(int i, const QString& prefix, int& end) const {
        // The longest name goes first. With the short one first, "apocalipsis de san juan 3" would
        // stop at "apocalipsis", find no chapter behind it, and later be read as John 3 from "san
        // juan".
        for (int words = kMaxNameWords; words >= 1; --words) {
            QStringList name;
            for (int k = 0; k < words && isWord(at(i + k)) && !at(i + k)[0].isDigit(); ++k) name << at(i + k);
            if (name.size() != words) continue;
            const int book = spokenBook(prefix + name.join(u' '));
            if (book >= 0) {
                end = i + words;
                return book;
            }
        }
        return -1;
    }

    bool verseNumber(const Number& n) const { return n.length > 0 && n.value >= 1 && n.value <= kMaxVerse; }

    // A reference starting at tokens[i]; `next` is set past it.
    Ref referenceAt(int i, int& next) const {
        Ref ref;
        int j = 0;
        bool ordinal = false;
        const int book = bookAt(i, j, ordinal);
        if (book < 0) return ref;
        bool chapterCue = false;
        while (is(j, {",", "en", "el", "in", "capitulo", "cap", "chapter"})) {
            chapterCue = chapterCue || is(j, {"capitulo", "cap", "chapter"});
            ++j;
        }
        const Number chapter = number(j);
        if (chapter.length == 0 || chapter.value < 1 || chapter.value > chapterCount(book)) return ref;
        j += chapter.length;
        ref.book = book;
        ref.chapter = chapter.value;
        next = j;

        // The verse: right after the chapter ("tres dieciséis"), after ":"
        // or a verse word, or after "," / "." between digits ("3, 16").
        int v = j;
        // Tells whether what stands between the two numbers marks the second as a verse. A comma
        // or full stop does so between figures; after a spelled chapter a comma is stepped over
        // but needs a verse word behind it, as in "tres, versiculo dieciseis".
        bool separated = false;
        if (is(v, {":"})) {
            ++v;
            separated = true;
        } else if (is(v, {",", "."}) && chapter.digits) {
            ++v;
            separated = number(v).digits;
        } else if (is(v, {","})) {
            ++v;
        }
        if (is(v, {"versiculo", "versiculos", "verso", "versos", "verse", "verses", "vers", "vs", "v"})) {
            ++v;
            separated = true;
            while (is(v, {"del", "desde", "from", "el"})) ++v;
        }
        const Number verse = number(v);
        const bool adjacent = v == j;
        if (verseNumber(verse) && (separated || adjacent)) {
            v += verse.length;
            ref.verse = ref.lastVerse = verse.value;
            v = rangeEnd(v, ref.lastVerse);
            v = listPieces(v, ref);
            next = v;
            return ref;
        }
        // A chapter without a verse needs stronger evidence: a chapter word, a numbered book or
        // the Psalms (18). Otherwise a book name that is also an everyday word or a person's name,
        // as in "mark 2", would count as a reference.
        if (chapterCue || ordinal || book == 18) return ref;
        return Ref();
    }

    // "al dieciocho", "to seven", "-20": moves `last` and returns the
    // position after it; unchanged when no range follows.
    int rangeEnd(int v, int& last) const {
        if (!is(v, {"-", "al", "a", "hasta", "to", "through", "thru", "till", "until"})) return v;
        int n = v + 1;
        while (is(n, {"el", "versiculo", "verse"})) ++n;
        const Number end = number(n);
        // The end has to lie after the start. If not, the position of the joining word is
        // returned, and the text from there on can be read as something else.
        if (!verseNumber(end) || end.value <= last) return v;
        last = end.value;
        return n + end.length;
    }

    // ", 18", "y 20", "and 22-24": further pieces of a verse list.
    int listPieces(int v, Ref& ref) const {
        // Pieces must rise: each starts above the last verse taken, so the list never overlaps
        // itself. In "3:16, 18 y 20-22" the verse is 16 and the pieces are 18-18 and 20-22. v
        // moves when a piece is accepted, so a comma without a verse behind it stays unread.
        int last = ref.lastVerse;
        while (is(v, {",", "y", "and"}) && ref.more.size() < kMaxListPieces) {
            int n = v + 1;
            while (is(n, {"el", "versiculo", "verse"})) ++n;
            const Number piece = number(n);
            if (!verseNumber(piece) || piece.value <= last) break;
            VerseSpan span{piece.value, piece.value};
            n = rangeEnd(n + piece.length, span.lastVerse);
            ref.more.append(span);
            last = span.lastVerse;
            v = n;
        }
        return v;
    }

    QStringList t;
};

}  // namespace

QList<Ref> heardReferences(const QString& text) {
    return Reader(tokens(text)).all();
}

QList<Ref> mergeHeard(const QList<Ref>& recent, const QList<Ref>& found, int keep) {
    QList<Ref> out;
    // Read backwards, so the reference said last comes first. One that is already in recent moves
    // to the front instead of appearing twice: recent A, B with found B, C gives C, B, A.
    for (auto it = found.crbegin(); it != found.crend(); ++it)
        if (!out.contains(*it)) out.append(*it);
    for (const Ref& ref : recent)
        if (!out.contains(ref)) out.append(ref);
    // A negative length would make mid() return the whole list, so it is raised to 0.
    return out.mid(0, std::max(keep, 0));
}

}  // namespace bible
