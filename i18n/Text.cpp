/*
 * Translates interface texts, using the Spanish wording as the key. T returns its input unless
 * language() is exactly "en"; then it searches the table that english() fills from textPairs() on
 * its first call. A text without a twin comes back in Spanish.
 */
#include "i18n/Text.h"

#include "i18n/TextTable.h"

namespace orvessa_i18n {

QString& language() {
    static QString code = QStringLiteral("es");
    return code;
}

namespace {
bool built = false;
}

bool englishBuilt() {
    return built;
}

const QHash<QString, QString>& english() {
    static const QHash<QString, QString> table = [] {
        // Set inside the initializer, so englishBuilt() can answer without causing the build.
        built = true;
        QHash<QString, QString> t;
        const auto& pairs = textPairs();
        t.reserve(int(pairs.size()));
        for (const TextPair& p : pairs) t.insert(QString::fromUtf8(p.spanish), QString::fromUtf8(p.english));
        return t;
    }();
    return table;
}

}  // namespace orvessa_i18n

QString T(const char* text) {
    if (!text || !*text) return {};
    const QString s = QString::fromUtf8(text);
    if (orvessa_i18n::language() != QLatin1String("en")) return s;
    const auto& table = orvessa_i18n::english();
    const auto it = table.constFind(s);
    if (it != table.constEnd()) return it.value();
    // Source errors are this prefix plus the media framework's own message.
    static const QString lostSignal = QString::fromUtf8("Fuente sin señal: ");
    // Only the prefix is translated; the rest follows unchanged.
    if (s.startsWith(lostSignal)) return QStringLiteral("Source lost signal: ") + s.mid(lostSignal.size());
    return s;
}
