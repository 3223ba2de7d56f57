/*
 * Cleans the markup of one verse through a fixed chain of regular-expression passes, each taking a
 * string and returning a rewritten one. plainText() runs the chain; its helpers share nothing but
 * constant patterns and word sets. The passes that read tags come before the one that strips them,
 * and entities are decoded after it, so a decoded angle bracket is not mistaken for a tag.
 */
#include "OsisText.h"

#include <QRegularExpression>
#include <QSet>
#include <functional>

namespace biblegen {

namespace {

using Rewrite = std::function<QString(const QRegularExpressionMatch&)>;

// Copies the text between matches and puts the callback's result in place of each match, for
// replacements that must be computed. Text without a match comes back unchanged.
QString replaceEach(const QString& text, const QRegularExpression& pattern, const Rewrite& rewrite) {
    QString out;
    qsizetype from = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += rewrite(match);
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

// Object pronouns the Spanish edition tags as added words after a verb
// ("sáca" + "lo", "di" + "les").
bool isEnclitic(const QString& added) {
    static const QSet<QString> pronouns{"me", "te", "se", "nos", "os", "lo", "la", "los", "las", "le", "les"};
    return pronouns.contains(added);
}

// Words in front of such a pronoun that are not verbs, so the pronoun stays
// a word of its own ("y la", "como lo", "Dios lo"); every other case in the
// edition is an enclitic verb form.
bool isFreeStanding(const QString& word) {
    static const QSet<QString> words{"y",     "que",    "os",    "no",     "como", "gentes",
                                     "ellos", "cuánto", "josué", "jehová", "dios"};
    return words.contains(word.toLower());
}

QString separateGluedWords(const QString& osis) {
    // The first group holds only the last word before the closing word tag: "di" + "les" stays
    // joined as "diles", while "y" + "la" becomes "y la".
    static const QRegularExpression wordThenAdded(
        QStringLiteral("([^\\s>]*)</w>(<transChange[^>]*>)([^<]*)</transChange>"));
    static const QRegularExpression addedThenWord(QStringLiteral("</transChange><w\\b"));
    const QString joined = replaceEach(osis, wordThenAdded, [](const QRegularExpressionMatch& m) {
        const bool glue = isEnclitic(m.captured(3)) && !isFreeStanding(m.captured(1));
        return m.captured(1) + (glue ? "</w>" : "</w> ") + m.captured(2) + m.captured(3) + "</transChange>";
    });
    return QString(joined).replace(addedThenWord, QStringLiteral("</transChange> <w"));
}

QString upperDivineNames(const QString& osis) {
    static const QRegularExpression divine(QStringLiteral("<divineName>(.*?)</divineName>"));
    static const QRegularExpression lord(QStringLiteral("\\bLord\\b"));
    static const QRegularExpression jah(QStringLiteral("\\bJah\\b"));
    return replaceEach(osis, divine, [](const QRegularExpressionMatch& m) {
        return m.captured(1).replace(lord, QStringLiteral("LORD")).replace(jah, QStringLiteral("JAH"));
    });
}

// The ampersand entity goes last: decoded before the others, &amp;lt; would be decoded twice and
// end as an angle bracket instead of &lt;.
QString decodeEntities(QString text) {
    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9A-Fa-f]+);"));
    text = replaceEach(text, numeric, [](const QRegularExpressionMatch& m) {
        const uint code = m.captured(2).toUInt(nullptr, m.captured(1).isEmpty() ? 10 : 16);
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    });
    return text.replace("&lt;", "<")
        .replace("&gt;", ">")
        .replace("&quot;", "\"")
        .replace("&apos;", "'")
        .replace("&amp;", "&");
}

}  // namespace

QString plainText(QString osis) {
    static const QRegularExpression note(QStringLiteral("<note\\b[^>]*>.*?</note>|<note\\b[^>]*/>"));
    static const QRegularExpression title(QStringLiteral("<title\\b[^>]*>.*?</title>|<title\\b[^>]*/>"));
    static const QRegularExpression spacing(QStringLiteral("</?(?:div|milestone|chapter|l|lg|lb|p)\\b[^>]*>"));
    static const QRegularExpression anyTag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression usfmRemnant(QStringLiteral("\\\\\\+?nd\\*?"));
    // Notes and titles go while their tags still mark where they end; stripping tags alone would
    // leave their text in the verse.
    osis.replace(note, QString()).replace(title, QString());
    osis = upperDivineNames(separateGluedWords(osis));
    // Spacing tags go first, or the general pattern would join the last word of one poetry line to
    // the first of the next.
    osis.replace(spacing, QStringLiteral(" ")).replace(anyTag, QString());
    osis.replace(usfmRemnant, QString()).replace(QChar(0x00B6), QChar(u' '));
    return decodeEntities(osis).simplified();
}

}  // namespace biblegen
