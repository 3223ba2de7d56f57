/*
 * Keeps the base address and the time-outs in function-local statics for the whole process. An
 * empty stored base stands for the build default, which apiBibleBase() resolves at each call; both
 * sources pass through withTrailingSlash().
 */
#include "bible/ApiConfig.h"

#include "base/BuildConfig.h"

namespace bible {

namespace {

QString& configuredBase() {
    static QString base;
    return base;
}

QString withTrailingSlash(QString text) {
    if (!text.endsWith(u'/')) text += u'/';
    return text;
}

}  // namespace

QString apiBibleBase() {
    const QString& base = configuredBase();
    return base.isEmpty() ? withTrailingSlash(QString::fromUtf8(SORVANTA_APIBIBLE_BASE)) : base;
}

void setApiBibleBase(const QUrl& base) {
    configuredBase() = base.isEmpty() ? QString() : withTrailingSlash(base.toString());
}

QString apiBibleDomain() {
    return QUrl(apiBibleBase()).host();
}

RequestTimeouts& requestTimeouts() {
    static RequestTimeouts timeouts;
    return timeouts;
}

}  // namespace bible
