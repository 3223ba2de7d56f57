#include "log/GstLog.h"

#include "base/maskedMediaUrl.h"
#include "log/Log.h"

#include <QDateTime>
#include <QHash>
#include <mutex>
#include <utility>

namespace {

// Guards `sites` and `clock`; held for the whole hook call.
std::mutex hookMutex;
QHash<QString, std::pair<qint64, int>> sites;  // key → (window start s, count)
std::function<qint64()> testClock;

qint64 nowSeconds() {
    return testClock ? testClock() : QDateTime::currentSecsSinceEpoch();
}

QString text(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

// Device discovery starts the sound server's provider on every start; on a
// machine without that server it reports its two failed connections as
// errors, though discovery goes on with the other providers. Kept in the
// log as the debug lines they are, and off the terminal.
bool isRoutine(const QString& category, const QString& message) {
    return category == QLatin1String("pulse") && message.startsWith(QLatin1String("Failed to connect"));
}

}  // namespace

namespace orvessa {

void setGstLogClock(std::function<qint64()> c) {
    std::lock_guard<std::mutex> lock(hookMutex);
    testClock = std::move(c);
}

}  // namespace orvessa

void gstLogToFile(GstDebugCategory* category, GstDebugLevel level, const char* file, const char* function, int line,
                  GObject* object, GstDebugMessage* message, void*) {
    const QString categoryName = text(category ? gst_debug_category_get_name(category) : nullptr);
    const QString body = text(message ? gst_debug_message_get(message) : nullptr);
    if (isRoutine(categoryName, body)) {
        level = GST_LEVEL_DEBUG;
    } else {
        gst_debug_log_default(category, level, file, function, line, object, message, nullptr);
    }
    std::lock_guard<std::mutex> lock(hookMutex);
    const QString key = QString("%1:%2").arg(text(file)).arg(line);
    const qint64 now = nowSeconds();
    auto& [start, count] = sites[key];
    if (now - start < 60) {
        if (++count > 5) return;
    } else {
        if (count >= 6) orvessa::logLine(QString("GST (%1 repeticiones omitidas de %2)").arg(count - 5).arg(key));
        start = now;
        count = 1;
    }
    orvessa::logLine(QString("GST %1 %2 %3:%4 %5 : %6")
                         .arg(int(level))
                         .arg(categoryName)
                         .arg(text(file))
                         .arg(line)
                         .arg(text(function))
                         // Sources name their address, credentials included.
                         .arg(maskMediaUrls(body)));
}

void startGstLog() {
    gst_debug_set_default_threshold(GST_LEVEL_WARNING);
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(gstLogToFile, nullptr, nullptr);
}
