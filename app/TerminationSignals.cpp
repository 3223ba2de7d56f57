/*
 * Turns process signals into calls on the event loop: a handler writes the signal number as one
 * byte into a socket pair, and a notifier on the other end reads it back and passes its name to
 * onSignal. The pair sits at file level because a plain signal handler gets no object pointer. The
 * constructor has the pair ready before the handlers go in, and the destructor takes the handlers
 * out before closing it.
 */
#include "app/TerminationSignals.h"

#include "log/Log.h"

#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

// [0] written by the handlers (non-blocking: a full pair drops the number,
// the close it asks for is under way anyway), [1] read by the notifier.
int pair[2] = {-1, -1};

void onSignalHandler(int number) {
    // write() may change errno, and the interrupted code could be about to test it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pair[0], &byte, 1);
    errno = saved;
}

const char* signalName(int number) {
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "?";
    }
}

void setHandler(int number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        orvessa::logLine(QString("Señales de cierre sin atender: no se pudo crear el par de sockets (%1)")
                             .arg(QString::fromLocal8Bit(std::strerror(errno))));
        pair[0] = pair[1] = -1;
        return;
    }
    // F_SETFL replaces the status flags, so the current ones are read first and kept.
    const int flags = ::fcntl(pair[0], F_GETFL);
    ::fcntl(pair[0], F_SETFL, flags | O_NONBLOCK);
    notifier = std::make_unique<QSocketNotifier>(pair[1], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { readSignals(); });
    for (int number : handled) setHandler(number, onSignalHandler);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier) return;
    for (int number : handled) setHandler(number, SIG_DFL);
    // Goes before the descriptor it watches is closed.
    notifier.reset();
    ::close(pair[0]);
    ::close(pair[1]);
    pair[0] = pair[1] = -1;
}

void TerminationSignals::readSignals() {
    unsigned char byte = 0;
    // One byte per notification: a second signal's byte wakes the notifier again.
    if (::read(pair[1], &byte, 1) != 1) return;
    onSignal(signalName(byte));
}
