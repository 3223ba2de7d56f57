#include "log/GstLog.h"

#include "log/Log.h"
#include "log/LogSecrets.h"

#include <QDateTime>
#include <QHash>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

// Guards `sites` and `testClock`; held only to count a message, never while
// a message is formatted or written.
std::mutex hookMutex;
QHash<QString, std::pair<qint64, int>> sites;  // key → (window start s, count)
std::function<qint64()> testClock;

// Set while this thread is inside a hook. Formatting a message can format an
// object, which may register a type, which logs and enters the hooks again
// on this same thread: such a message is dropped, never waited for.
thread_local bool inHook = false;

class HookEntry {
public:
    HookEntry() : reentered(inHook) { inHook = true; }
    ~HookEntry() {
        if (!reentered) inHook = false;
    }
    HookEntry(const HookEntry&) = delete;
    HookEntry& operator=(const HookEntry&) = delete;
    const bool reentered;
};

qint64 nowSeconds() {
    return testClock ? testClock() : QDateTime::currentSecsSinceEpoch();
}

QString text(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

// Counts one message of call site `key`: false when it is dropped, else
// `omitted` says how many of the window that just ended were dropped.
bool admit(const QString& key, int& omitted) {
    std::lock_guard<std::mutex> lock(hookMutex);
    const qint64 now = nowSeconds();
    auto& [start, count] = sites[key];
    omitted = 0;
    if (now - start < 60) return ++count <= 5;
    if (count >= 6) omitted = count - 5;
    start = now;
    count = 1;
    return true;
}

// The message text with every secret in use masked (stream keys, address
// credentials, passphrases): both hooks write nothing else.
QString maskedMessage(GstDebugMessage* message) {
    return orvessa::withoutLogSecrets(text(message ? gst_debug_message_get(message) : nullptr));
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
                  GObject*, GstDebugMessage* message, void*) {
    const HookEntry entry;
    if (entry.reentered) return;
    const QString categoryName = text(category ? gst_debug_category_get_name(category) : nullptr);
    if (isRoutine(categoryName, text(message ? gst_debug_message_get(message) : nullptr))) level = GST_LEVEL_DEBUG;
    const QString key = QString("%1:%2").arg(text(file)).arg(line);
    int omitted = 0;
    if (!admit(key, omitted)) return;
    if (omitted > 0) orvessa::logLine(QString("GST (%1 repeticiones omitidas de %2)").arg(omitted).arg(key));
    orvessa::logLine(QString("GST %1 %2 %3:%4 %5 : %6")
                         .arg(int(level))
                         .arg(categoryName)
                         .arg(text(file))
                         .arg(line)
                         .arg(text(function))
                         .arg(maskedMessage(message)));
}

void gstLogToStderr(GstDebugCategory* category, GstDebugLevel level, const char* file, const char* function, int line,
                    GObject*, GstDebugMessage* message, void*) {
    const HookEntry entry;
    if (entry.reentered) return;
    if (isRoutine(text(category ? gst_debug_category_get_name(category) : nullptr),
                  text(message ? gst_debug_message_get(message) : nullptr)))
        return;                                                  // in the log at debug level only
    static const GstClockTime first = gst_util_get_timestamp();  // time of the first line printed
    const GstClockTimeDiff elapsed = GST_CLOCK_DIFF(first, gst_util_get_timestamp());
    const QByteArray out = QString("%1 %2 %3 %4 %5:%6:%7: %8\n")
                               .arg(double(elapsed) / GST_SECOND, 0, 'f', 6)
                               .arg(QString::fromLatin1(gst_debug_level_get_name(level)), -7)
                               .arg(text(category ? gst_debug_category_get_name(category) : nullptr), -20)
                               .arg(QString::number(quintptr(g_thread_self()), 16))
                               .arg(text(file))
                               .arg(line)
                               .arg(text(function))
                               .arg(maskedMessage(message))
                               .toUtf8();
    // One write per line: lines of several threads do not mix.
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
}

void startGstLog() {
    gst_debug_set_default_threshold(GST_LEVEL_WARNING);
    // The framework's own printer writes messages as they come, stream keys
    // included; the program's hooks mask them first.
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(gstLogToFile, nullptr, nullptr);
    gst_debug_add_log_function(gstLogToStderr, nullptr, nullptr);
}
