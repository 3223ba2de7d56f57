/*
 * Writes framework messages to the log, thinning out repeats by source file and line. One mutex is
 * held from the table lookup to the last write, so a summary and the message after it stay
 * together. A changed clock takes effect from the next message.
 */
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

}  // namespace

namespace orvessa {

void setGstLogClock(std::function<qint64()> c) {
    std::lock_guard<std::mutex> lock(hookMutex);
    testClock = std::move(c);
}

}  // namespace orvessa

void gstLogToFile(GstDebugCategory* category, GstDebugLevel level, const char* file, const char* function, int line,
                  GObject*, GstDebugMessage* message, void*) {
    std::lock_guard<std::mutex> lock(hookMutex);
    const QString key = QString("%1:%2").arg(text(file)).arg(line);
    const qint64 now = nowSeconds();
    // A site not seen before starts as (0, 0), so by the wall clock its first message opens a
    // window and no summary is due.
    auto& [start, count] = sites[key];
    if (now - start < 60) {
        if (++count > 5) return;
    } else {
        // Nine messages in one window leave count at 9 with five written, so this reports 9 - 5 =
        // 4.
        if (count >= 6) orvessa::logLine(QString("GST (%1 repeticiones omitidas de %2)").arg(count - 5).arg(key));
        start = now;
        count = 1;
    }
    // The message goes in last, so percent escapes inside it are not taken for placeholders.
    orvessa::logLine(QString("GST %1 %2 %3:%4 %5 : %6")
                         .arg(int(level))
                         .arg(text(category ? gst_debug_category_get_name(category) : nullptr))
                         .arg(text(file))
                         .arg(line)
                         .arg(text(function))
                         // Sources name their address, credentials included.
                         .arg(maskMediaUrls(text(message ? gst_debug_message_get(message) : nullptr))));
}
