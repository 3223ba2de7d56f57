#include "bible/VerseIndex.h"

#include <QJsonArray>
#include <algorithm>
#include <bit>

namespace bible {

namespace {

// A query longer than this is cut: no verse holds more words.
constexpr int kMaxTerms = 24;
// The last word also matches longer words from this many letters on.
constexpr int kPrefixLetters = 3;

// Combining marks count as word characters so that a letter written as base plus accent is not
// split in two.
bool inWord(QChar c) {
    return c.isLetterOrNumber() || c.category() == QChar::Mark_NonSpacing ||
           c.category() == QChar::Mark_SpacingCombining || c.category() == QChar::Mark_Enclosing;
}

// The typewriter and the typographic apostrophe (the King James text has
// U+2019: "Jeroboam’s").
bool isApostrophe(QChar c) {
    return c == u'\'' || c == QChar(0x2019);
}

// The words of a text as [start, end) ranges: runs of letters, digits and
// their combining marks; an apostrophe between two letters stays inside
// the word.
template <typename Visit> void eachWord(const QString& text, Visit visit) {
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        while (i < size && !inWord(text[i])) ++i;
        const qsizetype start = i;
        while (i < size &&
               (inWord(text[i]) || (isApostrophe(text[i]) && i > start && i + 1 < size && text[i + 1].isLetter())))
            ++i;
        if (i > start) visit(start, i);
    }
}

// A word as the reader spelled it: capitals and apostrophes dropped,
// accents kept ("Jeroboam’s" -> "jeroboams", "Amó" -> "amó").
QString spelled(const QString& word) {
    QString out = word.normalized(QString::NormalizationForm_C).toLower();
    out.removeIf(isApostrophe);
    return out;
}

// fold() of one word, apostrophes dropped; plain ASCII words, most of
// them, only lose their capitals.
QString foldWord(const QString& word) {
    for (const QChar c : word)
        if (c.unicode() >= 0x80 || isApostrophe(c)) return fold(spelled(word));
    return word.toLower();
}

struct Term {
    QString folded;   // as the index keeps it
    QString spelled;  // with the accents typed
};

QList<Term> queryTerms(const QString& query) {
    QList<Term> terms;
    const QString text = query.left(2000);
    eachWord(text, [&](qsizetype start, qsizetype end) {
        const QString word = text.mid(start, end - start);
        const QString folded = foldWord(word);
        if (!folded.isEmpty() && terms.size() < kMaxTerms) terms.append({folded, spelled(word)});
    });
    return terms;
}

const QChar kEllipsis(0x2026);

// The order of the matches, smallest first: how the words are held
// (whole words as a phrase, a phrase ending in an unfinished word, every
// word whole, the rest), then how many of them are spelled with the
// accents as typed (fewer misses first), then the New Testament before the
// Old (the verses looked up during a service are mostly from it, and a
// common word would otherwise list the whole Law first), then Bible order.
struct Rank {
    int held;
    int accentMisses;
    int oldTestament;
    std::uint32_t verse;
    auto operator<=>(const Rank&) const = default;
};

constexpr int kFirstNewTestamentBook = 39;

}  // namespace

VerseIndex::VerseIndex(const Local& bible) : id(bible.id), lang(bible.lang) {
    verses.reserve(31102);
    tokens.reserve(31102 * 28);
    QHash<QString, std::uint32_t> seen;  // word as written -> id, so each spelling is folded once
    for (qsizetype b = 0; b < bible.books.size() && b < 66; ++b) {
        const QJsonArray chapters = bible.books.at(b).toArray();
        for (qsizetype c = 0; c < chapters.size(); ++c) {
            const QJsonArray texts = chapters.at(c).toArray();
            for (qsizetype v = 0; v < texts.size(); ++v)
                add(int(b), int(c + 1), int(v + 1), texts.at(v).toString(), seen);
        }
    }
    // A possessive also answers for its name: "Jeroboam’s" for "jeroboam".
    stemOf.resize(size_t(words.size()));
    for (size_t w = 0; w < stemOf.size(); ++w) stemOf[w] = std::uint32_t(w);
    for (const auto& [written, id] : seen.asKeyValueRange()) {
        const auto cut = std::find_if(written.begin(), written.end(), isApostrophe);
        if (cut == written.end()) continue;
        const QString stem = foldWord(written.left(cut - written.begin()));
        const auto found = ids.constFind(stem);
        if (found != ids.constEnd()) stemOf[id] = *found;
    }
    byWord.resize(size_t(words.size()));
    for (size_t i = 0; i < byWord.size(); ++i) byWord[i] = std::uint32_t(i);
    std::sort(byWord.begin(), byWord.end(), [this](std::uint32_t a, std::uint32_t b) { return words[a] < words[b]; });
}

// ids, words and postings grow together here, so one id is valid in all three.
std::uint32_t VerseIndex::wordId(const QString& folded) {
    const auto found = ids.constFind(folded);
    if (found != ids.constEnd()) return *found;
    const auto id = std::uint32_t(words.size());
    words << folded;
    ids.insert(folded, id);
    postings.emplace_back();
    return id;
}

void VerseIndex::add(int book, int chapter, int verse, const QString& text, QHash<QString, std::uint32_t>& seen) {
    // Empty verses (text joined to a neighbour in that edition) are kept out.
    if (text.isEmpty() || chapter > 0xffff || verse > 0xff) return;
    // The verse's number is the position it takes in `verses` at the end of this call; the
    // postings store it before the verse is pushed.
    const auto number = std::uint32_t(verses.size());
    Verse entry{std::uint8_t(book), std::uint8_t(verse), std::uint16_t(chapter), std::uint32_t(tokens.size()), 0, text};
    eachWord(text, [&](qsizetype start, qsizetype end) {
        // Token offsets are 16 bits wide, so a word ending beyond 65535 is left out of the index.
        if (end > 0xffff) return;
        const QString written = text.mid(start, end - start);
        auto found = seen.constFind(written);
        if (found == seen.constEnd()) {
            const QString folded = foldWord(written);
            if (folded.isEmpty()) return;
            found = seen.insert(written, wordId(folded));
        }
        tokens.push_back({*found, std::uint16_t(start), std::uint16_t(end - start)});
        std::vector<std::uint32_t>& list = postings[*found];
        // Verses arrive in ascending order, so a word repeated within a verse can only find that
        // verse at the back. This check alone keeps the list sorted and free of duplicates.
        if (list.empty() || list.back() != number) list.push_back(number);
    });
    entry.tokenCount = std::uint32_t(tokens.size()) - entry.firstToken;
    verses.push_back(std::move(entry));
}

QList<VerseMatch> VerseIndex::search(const QString& query, int limit) const {
    const QList<Term> terms = queryTerms(query);
    if (terms.isEmpty() || limit <= 0 || verses.empty()) return {};
    const int termCount = int(terms.size());

    // For every word of the Bible, which terms it answers (bit i: term i)
    // and which it answers whole.
    std::vector<std::uint32_t> answers(size_t(words.size()), 0);
    std::vector<std::uint32_t> exact(size_t(words.size()), 0);
    for (int t = 0; t < termCount; ++t) {
        const std::uint32_t bit = 1u << t;
        const QString& term = terms[t].folded;
        const auto found = ids.constFind(term);
        if (found != ids.constEnd()) {
            answers[*found] |= bit;
            exact[*found] |= bit;
        }
        if (t != termCount - 1 || term.size() < kPrefixLetters) continue;
        auto it = std::lower_bound(byWord.begin(), byWord.end(), term,
                                   [this](std::uint32_t id, const QString& key) { return words[id] < key; });
        for (; it != byWord.end() && words[*it].startsWith(term); ++it) answers[*it] |= bit;
    }
    for (size_t w = 0; w < stemOf.size(); ++w) {
        answers[w] |= answers[stemOf[w]];
        exact[w] |= exact[stemOf[w]];
    }

    // Verses holding every term: a verse counts term t only when it already
    // holds terms 0..t-1, so `held` ends at termCount for the matches.
    std::vector<std::uint8_t> held(verses.size(), 0);
    for (int t = 0; t < termCount; ++t) {
        const std::uint32_t bit = 1u << t;
        std::vector<std::uint32_t> stamp;  // verses counted for this term
        for (size_t w = 0; w < answers.size(); ++w) {
            if (!(answers[w] & bit)) continue;
            for (const std::uint32_t v : postings[w])
                if (held[v] == t) {
                    held[v] = std::uint8_t(t + 1);
                    stamp.push_back(v);
                }
        }
        if (stamp.empty()) return {};
    }

    const std::uint32_t all = (1u << termCount) - 1;  // termCount ≤ kMaxTerms < 32
    auto rankOf = [&](std::uint32_t v) {
        const Verse& verse = verses[v];
        const Token* first = tokens.data() + verse.firstToken;
        std::uint32_t whole = 0;
        std::uint32_t accented = 0;  // terms held whole with the accents as typed
        for (std::uint32_t i = 0; i < verse.tokenCount; ++i) {
            const std::uint32_t bits = exact[first[i].word];
            whole |= bits;
            if (!(bits & ~accented)) continue;
            const QString written = spelled(verse.text.mid(first[i].start, first[i].length));
            for (int t = 0; t < termCount; ++t)
                if ((bits & (1u << t)) && written == terms[t].spelled) accented |= 1u << t;
        }
        // The terms in a row: whole words only (0), or the last one
        // unfinished (1).
        int phrase = 2;
        for (std::uint32_t p = 0; phrase > 0 && p + std::uint32_t(termCount) <= verse.tokenCount; ++p) {
            bool inRow = true;
            bool allWhole = true;
            for (int j = 0; inRow && j < termCount; ++j) {
                const std::uint32_t word = first[p + std::uint32_t(j)].word;
                inRow = answers[word] & (1u << j);
                allWhole = allWhole && (exact[word] & (1u << j));
            }
            if (inRow) phrase = std::min(phrase, allWhole ? 0 : 1);
        }
        const int heldAs = phrase < 2 ? phrase : whole == all ? 2 : 3;
        return Rank{heldAs, termCount - std::popcount(accented), verse.book < kFirstNewTestamentBook ? 1 : 0, v};
    };
    std::vector<Rank> ranks;
    for (size_t v = 0; v < verses.size(); ++v)
        if (held[v] == termCount) ranks.push_back(rankOf(std::uint32_t(v)));
    const size_t kept = std::min(ranks.size(), size_t(limit));
    std::partial_sort(ranks.begin(), ranks.begin() + qsizetype(kept), ranks.end());

    QList<VerseMatch> matches;
    for (size_t r = 0; r < kept; ++r) {
        const Verse& verse = verses[ranks[r].verse];
        VerseMatch match;
        match.ref = Ref{verse.book, verse.chapter, verse.verse, verse.verse};
        match.reference = formatRef(match.ref, lang);
        match.text = verse.text;
        const Token* first = tokens.data() + verse.firstToken;
        for (std::uint32_t i = 0; i < verse.tokenCount; ++i)
            if (answers[first[i].word]) match.words.append({first[i].start, first[i].length});
        matches.append(match);
    }
    return matches;
}

MatchLine VerseMatch::line(int maxChars) const {
    const int size = int(text.size());
    int start = 0;
    int end = size;
    if (size > maxChars) {
        const int anchor = words.isEmpty() ? 0 : words.first().start;
        // Puts about a third of the excerpt before the first match. With size 200, maxChars 90 and
        // anchor 100, start is 70 and end 160; with anchor 190, start is held at 110 so the
        // excerpt stays full.
        start = std::clamp(anchor - maxChars / 3, 0, size - maxChars);
        end = start + maxChars;
        // Whole words only: move the start forward and the end back to a space.
        if (start > 0) {
            const qsizetype space = text.indexOf(u' ', start);
            // A space at or after the anchor is ignored, as moving there would cut off the first
            // match.
            if (space >= 0 && space < anchor) start = int(space) + 1;
        }
        if (end < size) {
            const qsizetype space = text.lastIndexOf(u' ', end);
            if (space > start) end = int(space);
        }
    }
    MatchLine out;
    out.text = reference + QStringLiteral(" \u2014 ");
    if (start > 0) out.text += kEllipsis;
    // Moves verse positions to line positions. A 9-character reference, the 3-character dash and
    // an ellipsis make 13; with start 70 the shift is -57, so a word at 100 lands at 43.
    const int shift = int(out.text.size()) - start;
    out.text += text.mid(start, end - start);
    if (end < size) out.text += kEllipsis;
    for (const TextRange& word : words)
        if (word.start >= start && word.start + word.length <= end) out.words.append({word.start + shift, word.length});
    return out;
}

QString MatchLine::html() const {
    QString out;
    int at = 0;
    for (const TextRange& word : words) {
        // Pieces are escaped one by one because the ranges count unescaped characters. The ranges
        // must be ascending and must not overlap.
        out += text.mid(at, word.start - at).toHtmlEscaped();
        out += QStringLiteral("<b>") + text.mid(word.start, word.length).toHtmlEscaped() + QStringLiteral("</b>");
        at = word.start + word.length;
    }
    return out + text.mid(at).toHtmlEscaped();
}

}  // namespace bible
