#pragma once
// Everything the media framework says at warning level and above (what the
// program's log hook would write to the log), collected instead of printed
// for the life of a test program: streams fed faster than real time would
// flood the test's output with dropped-buffer warnings. Streaming threads
// write, the test reads: one mutex guards the lines.
#include <QMutex>
#include <QStringList>
#include <gst/gst.h>

#include <utility>

namespace output_test {

class FrameworkLines {
public:
    static void begin() {
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_set_default_threshold(GST_LEVEL_WARNING);
        gst_debug_add_log_function(collect, nullptr, nullptr);
    }
    static void end() {
        gst_debug_remove_log_function(collect);
        gst_debug_set_default_threshold(GST_LEVEL_NONE);
        gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    }
    static QStringList take() {
        QMutexLocker lock(&mutex());
        return std::exchange(lines(), {});
    }

private:
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    static void collect(GstDebugCategory*, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
                        GstDebugMessage* message, gpointer) {
        if (level > GST_LEVEL_WARNING) return;
        QMutexLocker lock(&mutex());
        lines() << QString::fromUtf8(gst_debug_message_get(message));
    }
};

}  // namespace output_test
