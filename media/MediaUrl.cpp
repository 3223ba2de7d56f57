/*
 * Judges an address by its syntax and scheme alone, so an accepted one may still name a missing
 * file or an unreachable server.
 */
#include "media/MediaUrl.h"

#include "base/comparesEqual.h"

#include <QUrl>

#include <stdexcept>

bool isSupportedMediaUrl(const QString& url) {
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    for (const char* accepted : {"file", "https", "http", "rtsp", "rtsps", "rtmp", "rtmps"})
        if (comparesEqual(scheme, accepted)) return true;
    return false;
}

void checkMediaUrl(const QString& url) {
    if (!isSupportedMediaUrl(url)) throw std::runtime_error("URL multimedia no compatible");
}
