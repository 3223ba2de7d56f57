/*
 * Builds a word index over one Bible and answers word queries from it. The constructor feeds each
 * text to add(), which splits it into words, gives each folded word an id through wordId() and
 * records the verse's tokens and postings. search() folds the query the same way, turns its terms
 * into bits on word ids, narrows the verses term by term through the postings and ranks what is
 * left by reading the tokens. VerseMatch::line() then cuts an excerpt, and MatchLine::html() marks
 * the matched words in it. Verse numbers, word ids and token offsets are plain vector positions,
 * so nothing may be reordered after building.
 */
#include "bible/VerseIndex.h"

#include <QJsonArray>
#include <algorithm>
#include <limits>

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

// The words of a text as [start, end) ranges: runs of letters, digits and
// their combining marks.
template <typename Visit> void eachWord(const QString& text, Visit visit) {
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        while (i < size && !inWord(text[i])) ++i;
        const qsizetype start = i;
        while (i < size && inWord(text[i])) ++i;
        // Text that ends in punctuation leaves start at size, and no empty range is reported.
        // "Juan 3:16" gives [0,4), [5,6) and [7,9).
        if (i > start) visit(start, i);
    }
}

QStringList queryTerms(const QString& query) {
    QStringList terms;
    const QString text = query.left(2000);
    eachWord(text, [&](qsizetype start, qsizetype end) {
        const QString word = fold(text.mid(start, end - start));
        // Words past the limit are still walked but dropped. Repeated words stay as separate
        // terms, which the phrase test needs.
        if (!word.isEmpty() && terms.size() < kMaxTerms) terms << word;
    });
    return terms;
}

const QChar kEllipsis(0x2026);

// fold() of one word; plain ASCII words, most of them, only lose their capitals.
QString foldWord(const QString& word) {
    // One character outside ASCII sends the whole word through fold(). queryTerms() calls fold()
    // directly, so the shortcut must give the same result as fold() for ASCII words, or queries
    // would miss them.
    for (const QChar c : word)
        if (c.unicode() >= 0x80) return fold(word);
    return word.toLower();
}

}  // namespace

VerseIndex::VerseIndex(const Local& bible) : id(bible.id), lang(bible.lang) {
    // Capacity only: both vectors can grow past these figures.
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
    // Sorting waits until all words have their ids, because byWord holds ids and compares through
    // `words`.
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
    const QStringList terms = queryTerms(query);
    if (terms.isEmpty() || limit <= 0 || verses.empty()) return {};
    const int termCount = int(terms.size());

    // For every word of the Bible, which terms it answers (bit i: term i)
    // and which it answers exactly.
    std::vector<std::uint32_t> answers(size_t(words.size()), 0);
    std::vector<std::uint32_t> exact(size_t(words.size()), 0);
    for (int t = 0; t < termCount; ++t) {
        // One bit per term; kMaxTerms keeps the shift within 32 bits.
        const std::uint32_t bit = 1u << t;
        const auto found = ids.constFind(terms[t]);
        if (found != ids.constEnd()) {
            answers[*found] |= bit;
            exact[*found] |= bit;
        }
        // Only the last term may match as a prefix, and that match goes into `answers` but not
        // `exact`.
        if (t != termCount - 1 || terms[t].size() < kPrefixLetters) continue;
        // Words sharing a prefix stand together in sorted order, so the scan starts at the first
        // word not below the term and stops at the first without the prefix: "amo" reaches "amor"
        // but not "ante".
        auto it = std::lower_bound(byWord.begin(), byWord.end(), terms[t],
                                   [this](std::uint32_t id, const QString& term) { return words[id] < term; });
        for (; it != byWord.end() && words[*it].startsWith(terms[t]); ++it) answers[*it] |= bit;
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
        // No verse holds the terms up to this one, so later terms cannot bring any back.
        if (stamp.empty()) return {};
    }

    // Ranked: 2 = the terms as a phrase, 1 = every term exactly, 0 = other.
    const std::uint32_t all = termCount == 32 ? std::numeric_limits<std::uint32_t>::max() : (1u << termCount) - 1;
    std::vector<std::uint32_t> ranked[3];
    for (size_t v = 0; v < verses.size(); ++v) {
        if (held[v] != termCount) continue;
        const Verse& verse = verses[v];
        const Token* first = tokens.data() + verse.firstToken;
        std::uint32_t exactSeen = 0;
        for (std::uint32_t i = 0; i < verse.tokenCount; ++i) exactSeen |= exact[first[i].word];
        bool phrase = false;
        // The window must fit in this verse's tokens, or it would read into the next verse. With 5
        // tokens and 3 terms, p runs from 0 to 2.
        for (std::uint32_t p = 0; !phrase && p + std::uint32_t(termCount) <= verse.tokenCount; ++p) {
            phrase = true;
            for (int j = 0; phrase && j < termCount; ++j)
                phrase = answers[first[p + std::uint32_t(j)].word] & (1u << j);
        }
        // A phrase may end in a prefix match: "de tal man" ranks "de tal manera" as 2 although
        // "man" is not exact.
        const int rank = phrase ? 2 : (exactSeen & all) == all ? 1 : 0;
        // Each group stops at `limit` on its own, since a later verse may still belong to a better
        // group.
        if (int(ranked[rank].size()) < limit) ranked[rank].push_back(std::uint32_t(v));
    }

    QList<VerseMatch> matches;
    for (int rank = 2; rank >= 0; --rank)
        for (const std::uint32_t v : ranked[rank]) {
            if (matches.size() >= limit) return matches;
            const Verse& verse = verses[v];
            VerseMatch match;
            match.ref = Ref{verse.book, verse.chapter, verse.verse, verse.verse};
            match.reference = formatRef(match.ref, lang);
            match.text = verse.text;
            const Token* first = tokens.data() + verse.firstToken;
            // Marks each word that answers a term, including those outside the phrase.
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
