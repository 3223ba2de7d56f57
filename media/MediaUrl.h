#pragma once
#include "base/maskedMediaUrl.h"

#include <QString>

// Whether `url` is an address a URI source accepts: a valid URL whose scheme
// is file, http(s), rtsp(s) or rtmp(s). A bare Windows path ("C:\...") is
// refused; file choosers turn paths into "file:" URLs first.
bool isSupportedMediaUrl(const QString& url);

// Throws std::runtime_error("URL multimedia no compatible") unless
// isSupportedMediaUrl(url).
void checkMediaUrl(const QString& url);
