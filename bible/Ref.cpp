#include "bible/Ref.h"

#include "bible/Book.h"

#include <QRegularExpression>
#include <QStringList>
#include <vector>

namespace bible {

namespace {

// The words a book answers to: its aliases (empty parts kept, they never
// match a non-empty name), then both folded display names.
std::vector<QStringList> buildCandidates() {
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

// "iii juan 1" -> "3 juan 1"; only the first ordinal that fits is replaced.
QString replaceRomanOrdinal(const QString& s) {
    for (int n = 3; n >= 1; --n) {
        const QString prefix = QString(n, u'i') + u' ';
        if (s.startsWith(prefix)) return QString::number(n) + u' ' + s.mid(prefix.size());
    }
    return s;
}

// An exact word anywhere in the table beats every prefix match; among the
// prefix matches the longest word wins and ties keep the earlier book.
int findBook(const QString& name) {
    const auto& all = candidates();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].contains(name)) return int(i);
    if (name.size() < 2) return -1;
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
// space that operators often type ("1 Jn 4:8", "1 Ts 5:17"). Only tried when
// the name as typed matched nothing, so it never changes a recognised book.
QString joinOrdinal(const QString& name) {
    if (name.size() > 2 && name[0].isDigit() && name[1] == u' ') return name.left(1) + name.mid(2);
    return name;
}

// Decimal digits to int; 0 when absent or too large for 32 bits.
int toNumber(const QString& digits) {
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value : 0;
}

// "mt. 5:3" -> "mt 5:3": a full stop closing the book abbreviation.
QString dropAbbreviationDot(const QString& s) {
    static const QRegularExpression dot(QStringLiteral("^(\\d?\\s*[a-z ]*[a-z])\\."));
    return QString(s).replace(dot, QStringLiteral("\\1"));
}

Ref parseFolded(const QString& s) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d?\\s*[a-z ]+?)\\s*(\\d+)(?:\\s*[:.,]\\s*(\\d+)(?:\\s*[-\u2013]\\s*(\\d+))?)?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(s);
    Ref ref;
    if (!match.hasMatch()) return ref;
    const QString name = match.captured(1).simplified();
    if (name.isEmpty()) return ref;
    ref.book = findBook(name);
    if (ref.book < 0) ref.book = findBook(joinOrdinal(name));
    if (ref.book < 0) return ref;
    ref.chapter = toNumber(match.captured(2));
    ref.verse = match.hasCaptured(3) ? toNumber(match.captured(3)) : 0;
    ref.lastVerse = match.hasCaptured(4) ? toNumber(match.captured(4)) : ref.verse;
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
    const Ref ref = parseFolded(s);
    if (ref.book >= 0) return ref;
    // Operators often close an abbreviation with a full stop; tried only when
    // the text as typed was not recognised.
    const QString undotted = dropAbbreviationDot(s);
    return undotted == s ? ref : parseFolded(undotted);
}

QString formatRef(const Ref& ref, const QString& lang) {
    if (ref.book < 0 || ref.book >= int(books().size())) return {};
    QString text = books()[size_t(ref.book)].name(lang) + u' ' + QString::number(ref.chapter);
    if (ref.verse > 0) {
        text += u':' + QString::number(ref.verse);
        if (ref.verse < ref.lastVerse) text += u'-' + QString::number(ref.lastVerse);
    }
    return text;
}

}  // namespace bible
