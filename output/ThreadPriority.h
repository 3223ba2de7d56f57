#pragma once
// Raising one thread's priority the way a desktop program can without
// privileges: a nice value set directly where the system allows it (root,
// CAP_SYS_NICE, or a generous RLIMIT_NICE); else asked of RealtimeKit over
// the system bus (org.freedesktop.RealtimeKit1, as sound servers do), which
// grants a nice value down to its MinNiceLevel; else the lowest nice value
// the user's RLIMIT_NICE allows. Only nice values: real-time scheduling is
// never asked for (see output_parts::streamingNice).
//
// Threads: raiseCallingThread() runs on the thread it raises (a streaming
// thread as it starts). The RealtimeKit call waits at most `busTimeoutMs`
// for the bus, and only until the first time the service is found absent;
// every thread after that skips it. Each new way of granting is logged once.
#include <QString>

#include <sys/resource.h>

namespace thread_priority {

enum class Way { Direct, RealtimeKit, Limit, Unchanged };

struct Grant {
    Way way = Way::Unchanged;
    int nice = 0;  // the thread's nice value afterwards
};

// How long a call to RealtimeKit may hold the starting thread.
constexpr int busTimeoutMs = 500;

// The lowest nice value a user under RLIMIT_NICE `limit` may set (20 -
// limit, clamped to -20 ... 19), but never below `wanted`.
int lowestAllowed(rlim_t limit, int wanted);

// Raises the calling thread towards nice `wanted` by the first way that
// grants anything (a way that grants no better than the thread's own value
// counts as nothing). Unchanged when none does.
Grant raiseCallingThread(int wanted);

// "nice -15 (setpriority)", for the log.
QString describe(const Grant& grant);

}  // namespace thread_priority
