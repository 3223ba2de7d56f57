#pragma once
#include <QString>

// Whether `url` is an address a URI source accepts: a valid URL whose scheme
// is file, http(s), rtsp(s) or rtmp(s). A bare Windows path ("C:\...") is
// refused; file choosers turn paths into "file:" URLs first.
bool isSupportedMediaUrl(const QString& url);

// Throws std::runtime_error("URL multimedia no compatible") unless
// isSupportedMediaUrl(url).
void checkMediaUrl(const QString& url);

// An address as it may be shown or logged: its password and every query
// value replaced by "•••" (a query item without "=" is replaced whole), since
// cameras and stream servers take credentials and tokens there. Anything
// else, and any text that is not such an address, comes back unchanged.
QString maskedMediaUrl(const QString& url);

// `text` (a media framework message, a log line) with every address in it
// ("scheme://" up to the next space or quote) masked as maskedMediaUrl does.
QString maskMediaUrls(const QString& text);
