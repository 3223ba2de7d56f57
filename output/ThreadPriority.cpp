// GLib headers come before Qt's: gio uses "signals" as a member name, which
// Qt defines as a macro.
#include <gio/gio.h>

#include "output/ThreadPriority.h"

#include "log/Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace thread_priority {

namespace {

pid_t callingThread() {
    return pid_t(syscall(SYS_gettid));
}

// The calling thread's nice value; `fallback` when it cannot be read.
int niceNow(int fallback) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(callingThread()));
    return errno == 0 ? nice : fallback;
}

bool setNice(int nice) {
    return setpriority(PRIO_PROCESS, id_t(callingThread()), nice) == 0;
}

// Whether RealtimeKit may still be there: false from the first time the
// bus or the service was missing on.
std::atomic<bool> realtimeKitMayAnswer{true};

GVariant* callRealtimeKit(GDBusConnection* bus, const char* interface, const char* method, GVariant* arguments) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1", interface,
                                    method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, busTimeoutMs, nullptr, &error);
    if (error) {
        // A service that is not there stays away; a refusal may not.
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
            realtimeKitMayAnswer = false;
        g_error_free(error);
    }
    return reply;
}

// The nice value RealtimeKit grants at least: its MinNiceLevel (or -15,
// its usual value, when the property cannot be read).
int realtimeKitFloor(GDBusConnection* bus) {
    GVariant* reply = callRealtimeKit(bus, "org.freedesktop.DBus.Properties", "Get",
                                      g_variant_new("(ss)", "org.freedesktop.RealtimeKit1", "MinNiceLevel"));
    int floor = -15;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) floor = g_variant_get_int32(value);
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
    }
    return floor;
}

// Asks RealtimeKit to set the calling thread to `wanted` or its floor.
bool askRealtimeKit(int wanted) {
    if (!realtimeKitMayAnswer) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        realtimeKitMayAnswer = false;
        g_error_free(error);
        return false;
    }
    const int nice = std::max(wanted, realtimeKitFloor(bus));
    GVariant* reply = realtimeKitMayAnswer
                          ? callRealtimeKit(bus, "org.freedesktop.RealtimeKit1", "MakeThreadHighPriority",
                                            g_variant_new("(ti)", guint64(callingThread()), nice))
                          : nullptr;
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
    return reply != nullptr;
}

const char* wayName(Way way) {
    switch (way) {
    case Way::Direct:
        return "setpriority";
    case Way::RealtimeKit:
        return "RealtimeKit";
    case Way::Limit:
        return "RLIMIT_NICE";
    case Way::Unchanged:
        break;
    }
    return "sin cambio";
}

// Each way is logged the first time it grants (or, for Unchanged, fails).
std::atomic<unsigned> loggedWays{0};

void logOnce(const Grant& grant) {
    const unsigned bit = 1u << unsigned(grant.way);
    if (loggedWays.fetch_or(bit) & bit) return;
    orvessa::logLine("Salida: prioridad de los hilos de salida: " + describe(grant));
}

}  // namespace

int lowestAllowed(rlim_t limit, int wanted) {
    const int floor = 20 - int(std::min<rlim_t>(limit, 40));  // RLIM_INFINITY too
    return std::clamp(std::max(floor, wanted), -20, 19);
}

Grant raiseCallingThread(int wanted) {
    const int before = niceNow(0);
    Grant grant{Way::Unchanged, before};
    if (before <= wanted) return grant;  // already as high
    if (setNice(wanted)) {
        grant = {Way::Direct, wanted};
    } else if (askRealtimeKit(wanted) && niceNow(before) < before) {
        grant = {Way::RealtimeKit, niceNow(before)};
    } else {
        rlimit limit{};
        const int allowed = getrlimit(RLIMIT_NICE, &limit) == 0 ? lowestAllowed(limit.rlim_cur, wanted) : before;
        if (allowed < before && setNice(allowed)) grant = {Way::Limit, allowed};
    }
    logOnce(grant);
    return grant;
}

QString describe(const Grant& grant) {
    return QString("nice %1 (%2)").arg(grant.nice).arg(wayName(grant.way));
}

}  // namespace thread_priority
