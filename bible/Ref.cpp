#include "bible/Ref.h"

#include "bible/Book.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <map>

namespace bible {

namespace {

// "iii juan 1" -> "3 juan 1"; only the first ordinal that fits is replaced.
QString replaceRomanOrdinal(const QString& s) {
    for (int n = 3; n >= 1; --n) {
        const QString prefix = QString(n, u'i') + u' ';
        if (s.startsWith(prefix)) return QString::number(n) + u' ' + s.mid(prefix.size());
    }
    return s;
}

// Decimal digits to int; 0 when absent or too large for 32 bits.
int toNumber(const QString& digits) {
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value : 0;
}

// A verse number too long for an int is past the end of every chapter, so
// the Bible refuses it; read as 0 it would show the whole chapter.
constexpr int beyondEveryVerse = 1'000'000;

int toVerse(const QString& digits) {
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value : beyondEveryVerse;
}

// "mt. 5:3" -> "mt 5:3": a full stop closing the book abbreviation.
QString dropAbbreviationDot(const QString& s) {
    static const QRegularExpression dot(QStringLiteral("^(\\d?\\s*[a-z ]*[a-z])\\."));
    return QString(s).replace(dot, QStringLiteral("\\1"));
}

// The book of a name in the longer forms: the table as for the short ones,
// then the names said in full ("san juan", "el salmo").
int longerFormBook(const QString& name) {
    const int book = bookByName(name);
    return book >= 0 ? book : spokenBook(name);
}

// The book named by capture 1 of a match; -1 without a match or a book.
int matchedBook(const QRegularExpressionMatch& match, int (*lookup)(const QString&)) {
    if (!match.hasMatch()) return -1;
    const QString name = match.captured(1).simplified();
    return name.isEmpty() ? -1 : lookup(name);
}

// The short forms: a verse, a range or a whole chapter.
Ref parseShort(const QString& s, int (*lookup)(const QString&)) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d?\\s*[a-z ]+?)\\s*(\\d+)(?:\\s*[:.,]\\s*(\\d+)(?:\\s*[-\u2013]\\s*(\\d+))?)?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(s);
    Ref ref;
    ref.book = matchedBook(match, lookup);
    if (ref.book < 0) return ref;
    ref.chapter = toNumber(match.captured(2));
    ref.verse = match.hasCaptured(3) ? toVerse(match.captured(3)) : 0;
    ref.lastVerse = match.hasCaptured(4) ? toVerse(match.captured(4)) : ref.verse;
    return ref;
}

// "mateo 5:43-6:4". A range ending in its own chapter ("juan 3:16-3:18")
// is the plain range 16-18.
Ref parseCrossChapter(const QString& s) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d?\\s*[a-z ]+?)\\s*(\\d+)\\s*[:.,]\\s*(\\d+)\\s*[-\u2013]\\s*(\\d+)\\s*[:.]\\s*(\\d+)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(s);
    Ref ref;
    ref.book = matchedBook(match, longerFormBook);
    if (ref.book < 0) return ref;
    ref.chapter = toNumber(match.captured(2));
    ref.verse = toVerse(match.captured(3));
    const int lastChapter = toNumber(match.captured(4));
    ref.lastVerse = toVerse(match.captured(5));
    // Verse 0 (or one too long to read) names no verse to start or end at,
    // and would format as the whole chapter: refused.
    if (ref.verse < 1 || ref.lastVerse < 1) return Ref();
    if (lastChapter != ref.chapter) ref.lastChapter = lastChapter;
    return ref;
}

// Sorted by first verse; a piece that overlaps the one before joins it.
QList<VerseSpan> normalisedPieces(QList<VerseSpan> pieces) {
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const VerseSpan& a, const VerseSpan& b) { return a.verse < b.verse; });
    QList<VerseSpan> out;
    for (const VerseSpan& piece : pieces) {
        VerseSpan* last = out.isEmpty() ? nullptr : &out.last();
        if (last && last->lastVerse >= last->verse && piece.lastVerse >= piece.verse &&
            piece.verse <= last->lastVerse) {
            last->lastVerse = std::max(last->lastVerse, piece.lastVerse);
            continue;
        }
        out.append(piece);
    }
    return out;
}

// "juan 3:16,18", "jn 3:16, 18-20", "juan 3:16 y 18".
Ref parseList(const QString& s) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d?\\s*[a-z ]+?)\\s*(\\d+)\\s*[:.,]\\s*"
        "(\\d+(?:\\s*[-\u2013]\\s*\\d+)?(?:(?:\\s*[,;]\\s*|\\s+(?:y|and)\\s+)\\d+(?:\\s*[-\u2013]\\s*\\d+)?)+)\\s*$"));
    static const QRegularExpression separator(QStringLiteral("\\s*[,;]\\s*|\\s+(?:y|and)\\s+"));
    static const QRegularExpression dash(QStringLiteral("\\s*[-\u2013]\\s*"));
    const QRegularExpressionMatch match = pattern.match(s);
    Ref ref;
    if (!match.hasMatch()) return ref;
    const QStringList texts = match.captured(3).split(separator);
    if (texts.size() > kMaxListPieces) return ref;
    QList<VerseSpan> pieces;
    for (const QString& text : texts) {
        const QStringList ends = text.split(dash);
        const int verse = toNumber(ends.first());
        const int lastVerse = ends.size() > 1 ? toNumber(ends.last()) : verse;
        // A piece written backwards has no reading that formats back to
        // itself inside a list ("5:1, 3-8, 8-1"): the list is refused.
        if (verse < 1 || lastVerse < verse) return ref;
        pieces.append({verse, lastVerse});
    }
    ref.book = matchedBook(match, longerFormBook);
    if (ref.book < 0) return ref;
    ref.chapter = toNumber(match.captured(2));
    pieces = normalisedPieces(pieces);
    ref.verse = pieces.first().verse;
    ref.lastVerse = pieces.first().lastVerse;
    ref.more = pieces.mid(1);
    return ref;
}

// "romanos 8:28-30; 12:1, 3": a list whose later pieces may name their own
// chapter ("12:" holds for the pieces after it). Pieces of one chapter are
// sorted and merged as in a plain list, the chapters in order.
Ref parseChapterList(const QString& s) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d?\\s*[a-z ]+?)\\s*(\\d+\\s*[:.]\\s*\\d+(?:\\s*[-\u2013]\\s*\\d+)?"
        "(?:(?:\\s*[,;]\\s*|\\s+(?:y|and)\\s+)(?:\\d+\\s*[:.]\\s*)?\\d+(?:\\s*[-\u2013]\\s*\\d+)?)+)\\s*$"));
    static const QRegularExpression separator(QStringLiteral("\\s*[,;]\\s*|\\s+(?:y|and)\\s+"));
    static const QRegularExpression chapterMark(QStringLiteral("\\s*[:.]\\s*"));
    static const QRegularExpression dash(QStringLiteral("\\s*[-\u2013]\\s*"));
    const QRegularExpressionMatch match = pattern.match(s);
    Ref ref;
    if (!match.hasMatch()) return ref;
    const QStringList texts = match.captured(2).split(separator);
    if (texts.size() > kMaxListPieces) return ref;
    std::map<int, QList<VerseSpan>> byChapter;
    int chapter = 0;
    bool named = false;  // a later piece names its chapter; plain lists are parseList's
    for (const QString& text : texts) {
        QStringList parts = text.split(chapterMark);
        if (parts.size() > 1) {
            if (chapter != 0) named = true;
            chapter = toNumber(parts.takeFirst());
        }
        const QStringList ends = parts.first().split(dash);
        const int verse = toNumber(ends.first());
        const int lastVerse = ends.size() > 1 ? toNumber(ends.last()) : verse;
        // A range that runs backwards is no passage.
        if (chapter < 1 || verse < 1 || lastVerse < verse) return ref;
        byChapter[chapter].append({verse, lastVerse, chapter});
    }
    if (!named) return ref;
    ref.book = matchedBook(match, longerFormBook);
    if (ref.book < 0) return ref;
    QList<VerseSpan> pieces;
    for (auto& [c, spans] : byChapter)
        for (VerseSpan piece : normalisedPieces(spans)) pieces.append({piece.verse, piece.lastVerse, c});
    ref.chapter = pieces.first().chapter;
    ref.verse = pieces.first().verse;
    ref.lastVerse = pieces.first().lastVerse;
    for (VerseSpan piece : pieces.mid(1)) {
        if (piece.chapter == ref.chapter) piece.chapter = 0;
        ref.more.append(piece);
    }
    return ref;
}

// The forms the table alone does not cover: ordinals said in words, names
// said in full, verse lists and ranges across a chapter.
Ref parseLonger(const QString& folded) {
    const QString s = ordinalToDigit(folded);
    Ref ref = parseShort(s, longerFormBook);
    if (ref.book < 0) ref = parseCrossChapter(s);
    if (ref.book < 0) ref = parseList(s);
    if (ref.book < 0) ref = parseChapterList(s);
    return ref;
}

}  // namespace

QString fold(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) kept.append(c);
    return kept.toLower().simplified();
}

Ref parse(const QString& text) {
    const QString s = replaceRomanOrdinal(fold(text));
    // The short forms are read exactly as they always were; the longer ones
    // are only tried on text those did not recognise, so a reference that
    // was accepted before keeps its meaning.
    Ref ref = parseShort(s, bookByName);
    if (ref.book >= 0) return ref;
    // Operators often close an abbreviation with a full stop.
    const QString undotted = dropAbbreviationDot(s);
    if (undotted != s) ref = parseShort(undotted, bookByName);
    if (ref.book >= 0) return ref;
    ref = parseLonger(s);
    if (ref.book < 0 && undotted != s) ref = parseLonger(undotted);
    return ref;
}

QString formatRef(const Ref& ref, const QString& lang) {
    if (ref.book < 0 || ref.book >= int(books().size())) return {};
    QString text = books()[size_t(ref.book)].name(lang) + u' ' + QString::number(ref.chapter);
    if (ref.verse <= 0) return text;
    text += u':' + QString::number(ref.verse);
    if (ref.crossesChapters())
        return text + u'-' + QString::number(ref.lastChapter) + u':' + QString::number(ref.lastVerse);
    if (ref.verse < ref.lastVerse) text += u'-' + QString::number(ref.lastVerse);
    int shownChapter = ref.chapter;
    for (const VerseSpan& piece : ref.more) {
        if (ref.chapterOf(piece) == shownChapter) {
            text += QStringLiteral(", ") + QString::number(piece.verse);
        } else {
            shownChapter = ref.chapterOf(piece);
            text += QStringLiteral("; %1:%2").arg(shownChapter).arg(piece.verse);
        }
        if (piece.verse < piece.lastVerse) text += u'-' + QString::number(piece.lastVerse);
    }
    return text;
}

}  // namespace bible
