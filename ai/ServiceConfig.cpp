/*
 * Keeps one process-wide origin and builds from it the URLs and authorised requests for the AI
 * service. Each call reads the origin again, so a change applies to requests built afterwards, not
 * to those already made.
 */
#include "ai/ServiceConfig.h"

#include "base/headerSafe.h"

#include "base/BuildConfig.h"

#include <QString>

namespace {

// An empty URL here means that no override is set and the build's origin applies.
QUrl& configuredOrigin() {
    static QUrl origin;
    return origin;
}

// Paths are appended with their own leading slash, so an origin kept as "host/" would give
// "host//v1/".
QUrl withoutTrailingSlash(const QUrl& url) {
    QString text = url.toString();
    while (text.endsWith(u'/')) text.chop(1);
    return QUrl(text);
}

}  // namespace

QUrl aiServiceOrigin() {
    const QUrl& origin = configuredOrigin();
    if (!origin.isEmpty()) return origin;
    return withoutTrailingSlash(QUrl(QString::fromUtf8(SORVANTA_AI_ORIGIN)));
}

void setAiServiceOrigin(const QUrl& origin) {
    configuredOrigin() = origin.isEmpty() ? QUrl() : withoutTrailingSlash(origin);
}

QUrl aiServiceUrl(const QString& path) {
    // Joining as text lets a "?" in `path` start the query; QUrl::setPath would treat it as part
    // of the path.
    return QUrl(aiServiceOrigin().toString() + QStringLiteral("/v1/") + path);
}

QByteArray aiAuthorization(const QString& key) {
    return "Bearer " + headerSafe(key);
}

QNetworkRequest aiServiceRequest(const QString& path, const QString& key, int timeoutMs, bool json) {
    QNetworkRequest request(aiServiceUrl(path));
    request.setRawHeader("Authorization", aiAuthorization(key));
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (json) request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}
