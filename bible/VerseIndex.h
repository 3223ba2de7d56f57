#pragma once
#include "bible/Local.h"
#include "bible/Ref.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

namespace bible {

// The most matches one search returns.
inline constexpr int kMaxMatches = 50;

// Characters [start, start + length) of a verse text or of a line.
struct TextRange {
    int start = 0;
    int length = 0;
    bool operator==(const TextRange&) const = default;
};

// A line for a list of matches: "Juan 3:16 — …de tal manera amó Dios…",
// with the matched words' places in `text`.
struct MatchLine {
    QString text;
    QList<TextRange> words;
    // The line as rich text: escaped, matched words in <b>.
    QString html() const;
};

// One verse that holds every word searched for.
struct VerseMatch {
    Ref ref;                 // one verse
    QString reference;       // formatRef(ref, the Bible's language); parse() reads it back
    QString text;            // the whole verse
    QList<TextRange> words;  // the matched words in `text`, in order

    // reference + " — " + an excerpt of about `maxChars` characters around
    // the first matched word, cut at word boundaries and marked with "…".
    MatchLine line(int maxChars = 90) const;
};

// A word index of one built-in Bible: every verse's words folded like
// references (accents and case dropped), so that "amo" finds "amó" and
// "senor" finds "Señor". Immutable once built: search() may run on any
// thread, any number at once. Building takes a few hundred milliseconds, so
// the program builds it off the interface thread (see VerseSearch.h).
class VerseIndex {
public:
    explicit VerseIndex(const Local& bible);

    // The verses holding every word of `words` (the last word may also be
    // the start of a longer word once it has three letters, for text still
    // being typed), at most `limit`: verses holding the words whole as a
    // phrase first, then as a phrase ending in the start of a longer word,
    // then those holding each word whole, then the rest; within each group
    // the words spelled with the accents as typed first, then the New
    // Testament before the Old, then Bible order. Apostrophes are dropped
    // ("jeroboams" finds "Jeroboam’s", and so does "jeroboam"). Empty for
    // text without words.
    QList<VerseMatch> search(const QString& words, int limit = kMaxMatches) const;

    QString id;    // the Bible's "id" ("RV1909")
    QString lang;  // its language ("es")
    int verseCount() const { return int(verses.size()); }

private:
    struct Verse {
        std::uint8_t book;
        std::uint8_t verse;
        std::uint16_t chapter;
        std::uint32_t firstToken;
        std::uint32_t tokenCount;
        QString text;
    };
    struct Token {
        std::uint32_t word;  // into `words`
        std::uint16_t start;
        std::uint16_t length;
    };

    void add(int book, int chapter, int verse, const QString& text, QHash<QString, std::uint32_t>& seen);
    std::uint32_t wordId(const QString& folded);

    std::vector<Verse> verses;                         // in Bible order
    std::vector<Token> tokens;                         // every verse's words, verse after verse
    QStringList words;                                 // folded words by id
    QHash<QString, std::uint32_t> ids;                 // folded word -> id
    std::vector<std::vector<std::uint32_t>> postings;  // id -> verses holding it, ascending
    std::vector<std::uint32_t> byWord;                 // ids sorted by their word, for prefixes
    std::vector<std::uint32_t> stemOf;  // id -> the id it also answers for (a possessive's name), or itself
};

}  // namespace bible
