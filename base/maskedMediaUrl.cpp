#include "base/maskedMediaUrl.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

const QString hidden = QString::fromUtf8("•••");

// The query with each value (or each bare item) hidden, keys kept in order.
QString maskedQuery(const QUrl& url) {
    QStringList items;
    for (const QString& item : url.query(QUrl::FullyEncoded).split('&')) {
        const qsizetype equals = item.indexOf('=');
        items << (item.isEmpty() ? item : equals < 0 ? hidden : item.left(equals + 1) + hidden);
    }
    return items.join('&');
}

}  // namespace

QString maskedMediaUrl(const QString& url) {
    QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || (parsed.password().isEmpty() && !parsed.hasQuery()))
        return url;
    // Rebuilt by hand, fully encoded so that every position below is known:
    // QUrl would percent-encode the dots of "•••".
    const bool password = !parsed.password().isEmpty();
    const QString user = parsed.userName(QUrl::FullyEncoded);
    parsed.setPassword(QString());
    QString out = parsed.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    const qsizetype authority = out.indexOf(QLatin1String("://"));
    if (password && authority >= 0) {
        // QUrl keeps the "@" of an empty user name, but not always.
        const qsizetype at = authority + 3 + user.size();
        out.insert(at, ':' + hidden + (out.mid(at, 1) == "@" ? "" : "@"));
    }
    if (parsed.hasQuery()) out += '?' + maskedQuery(parsed);
    if (parsed.hasFragment()) out += '#' + parsed.fragment(QUrl::FullyEncoded);
    return out;
}

QString maskMediaUrls(const QString& text) {
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s\"'<>]+"));
    if (!text.contains(QLatin1String("://"))) return text;
    QString out;
    qsizetype done = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Punctuation that ends a sentence or a list is not part of the address.
        QString url = m.captured();
        while (url.size() > 1 && QStringLiteral(",.;:)]").contains(url.back())) url.chop(1);
        out += text.mid(done, m.capturedStart() - done) + maskedMediaUrl(url);
        done = m.capturedStart() + url.size();
    }
    return out + text.mid(done);
}

namespace {

// "rtmp://host/app/key" and "rtmps://host:443/app/inst/key": the last path
// segment after at least one other is what a stream server takes as the key.
QString maskedStreamPaths(const QString& text) {
    if (!text.contains(QLatin1String("rtmp"), Qt::CaseInsensitive)) return text;
    static const QRegularExpression path(
        QStringLiteral("(rtmps?://[^\\s\"'<>/]+/[^\\s\"'<>?#]*/)([^\\s\"'<>/?#,;)\\]]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    return out.replace(path, QStringLiteral("\\1") + hidden);
}

QString maskedPassphrases(const QString& text) {
    if (!text.contains(QLatin1String("passphrase"), Qt::CaseInsensitive)) return text;
    static const QRegularExpression value(
        QStringLiteral("(passphrase\\s*[=:]\\s*(?:\\(string\\))?\\s*[\"']?)([^\\s&\"',;)]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    return out.replace(value, QStringLiteral("\\1") + hidden);
}

}  // namespace

QString withoutSecrets(QString text, const QStringList& secrets) {
    for (const QString& secret : secrets)
        if (!secret.isEmpty()) text.replace(secret, hidden);
    return text;
}

QString maskedLogText(QString text, const QStringList& secrets) {
    return maskedPassphrases(maskedStreamPaths(maskMediaUrls(withoutSecrets(std::move(text), secrets))));
}
