#pragma once
#include <QString>
#include <functional>
#include <gst/gst.h>

// The media framework's log hook: its warnings and errors go to the log
// file, at most 5 lines per call site (source file and line) per 60-second
// window, with one summary line of what was dropped when the next window of
// that call site starts, and to the terminal as the framework prints them.
// The sound server provider's "Failed to connect" of device discovery on a
// machine without that server is logged at debug level only.
//
// Runs on whatever thread the framework logs from (every streaming thread);
// the repetition table and the two writes of one call are serialised by the
// hook's own mutex.
void gstLogToFile(GstDebugCategory* category, GstDebugLevel level, const char* file, const char* function, int line,
                  GObject* object, GstDebugMessage* message, void* userData);

// At warning level, with the hook in place of the framework's own printer
// (the hook prints what it does not quieten). After gst_init.
void startGstLog();

namespace orvessa {

// The limiter's clock, whole seconds since the epoch. Tests replace it to
// cross 60-second windows without waiting; an empty function restores the
// wall clock. Set it only while no pipeline is logging.
void setGstLogClock(std::function<qint64()> clock);

}  // namespace orvessa
