#include "Headings.h"

#include <QRegularExpression>

namespace biblegen {

QString dropSuperscription(const QString& verse) {
    // The edition capitalises the first word of each psalm ("JEHOVÁ",
    // "¿POR qué", "A TI"); superscriptions are never capitalised like that.
    static const QRegularExpression start(
        QStringLiteral("(?:^|(?<=[.:?!,]\\s))[¡¿(]?(?:A\\s+)?[A-ZÁÉÍÓÚÑÜ]{2,}(?![a-záéíóúñü])"));
    const QRegularExpressionMatch match = start.match(verse);
    return match.hasMatch() ? verse.mid(match.capturedStart()) : verse;
}

QString dropLetterHeading(const QString& verse) {
    static const QRegularExpression heading(QStringLiteral("^[A-Z]+\\.?\\s+"));
    return QString(verse).remove(heading);
}

QString dropClosingNote(const QString& verse) {
    static const QString amen = QString::fromUtf8("Amén.");
    const qsizetype at = verse.lastIndexOf(amen);
    return at < 0 ? verse : verse.left(at + amen.size());
}

}  // namespace biblegen
