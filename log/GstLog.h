#pragma once
#include <QString>
#include <functional>
#include <gst/gst.h>

// The media framework's log hooks. The framework's own printer is removed
// at start-up: it would print stream keys as the framework writes them.
// Every line either hook writes has the secrets in use masked first
// (orvessa::withoutLogSecrets).
// The sound server provider's "Failed to connect" of device discovery on a
// machine without that server is logged at debug level only, and not printed.
//
// Both run on whatever thread the framework logs from (every streaming
// thread). The repetition table is guarded by the hook's own mutex, held only
// to count; a message is formatted and written outside it. A hook entered
// again on the same thread while it formats (formatting an object can
// register a type, which logs) drops that inner message.

// The messages at or above the active threshold go to the log file, at most
// 5 lines per call site (source file and line) per 60-second window, with one
// summary line of what was dropped when the next window of that call site
// starts.
void gstLogToFile(GstDebugCategory* category, GstDebugLevel level, const char* file, const char* function, int line,
                  GObject* object, GstDebugMessage* message, void* userData);

// Every message at or above the active threshold to the standard error, one
// line each: "<seconds> <LEVEL> <category> <thread> <file>:<line>:<function>:
// <message>". In place of the framework's printer: the terminal gets what it
// printed (warnings and above, or what GST_DEBUG asks for), masked.
void gstLogToStderr(GstDebugCategory* category, GstDebugLevel level, const char* file, const char* function, int line,
                    GObject* object, GstDebugMessage* message, void* userData);

// Both hooks in place of the framework's own printer, at warning level
// (GST_DEBUG may ask for more). After gst_init.
void startGstLog();

namespace orvessa {

// The limiter's clock, whole seconds since the epoch. Tests replace it to
// cross 60-second windows without waiting; an empty function restores the
// wall clock. Set it only while no pipeline is logging.
void setGstLogClock(std::function<qint64()> clock);

}  // namespace orvessa
