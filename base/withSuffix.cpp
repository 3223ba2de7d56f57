/*
 * Ignores case when testing: "a.WEBM" stays, "a" becomes "a.webm".
 */
#include "base/withSuffix.h"

QString withSuffix(const QString& path, const QString& suffix) {
    if (path.isEmpty() || path.endsWith(suffix, Qt::CaseInsensitive)) return path;
    return path + suffix;
}
