#pragma once
// SIGTERM, SIGINT and SIGHUP (logout, shutdown, a service manager, a
// terminal's Ctrl+C or hang-up, a desktop's first step of "force quit") as
// a request to close the studio, handled on the GUI thread like any event.
// The handlers only write the signal's number into one end of a socket pair,
// which is all a signal handler may safely do; a notifier on the other end
// reads it from the event loop and calls `onSignal`. A signal that comes
// before the loop runs (start-up) waits in the pair until it does.
// One instance at a time, from start-up to the end of the event loop; the
// default handlers come back when it goes.
#include <functional>
#include <memory>

class QSocketNotifier;

class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (false when the socket pair could
    // not be made: the signals then end the process as by default).
    bool installed() const { return notifier != nullptr; }
    // GUI thread, from the event loop, once per signal received; `name` is
    // "SIGTERM", "SIGINT" or "SIGHUP".
    std::function<void(const char* name)> onSignal = [](const char*) {};

private:
    void readSignals();
    std::unique_ptr<QSocketNotifier> notifier;
};
