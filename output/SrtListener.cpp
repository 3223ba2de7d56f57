#include "output/SrtListener.h"

#include <netinet/in.h>
#include <pthread.h>
#include <srt/access_control.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

namespace {

// How long the thread waits for a caller before it looks at `stopping`.
constexpr int waitMs = 50;

// The listeners alive. libsrt's receive thread may be in the listen
// callback while a listener is destroyed: the callback looks its listener
// up here, under the lock the destructor takes to leave.
std::mutex aliveMutex;
std::set<const void*> alive;

// libsrt's send and receive workers now in this process, by thread id, with
// the suffix each gets when renamed.
std::map<std::string, std::string> srtWorkers() {
    std::map<std::string, std::string> workers;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("SRT:SndQ")) workers[task.path().filename()] = "-send";
        if (name.starts_with("SRT:RcvQ")) workers[task.path().filename()] = "-recv";
    }
    return workers;
}

template <class T> bool setOption(SRTSOCKET socket, SRT_SOCKOPT option, T value) {
    return srt_setsockflag(socket, option, &value, sizeof value) != SRT_ERROR;
}

}  // namespace

SrtListener::Library::Library() {
    srt_startup();
}

SrtListener::Library::~Library() {
    srt_cleanup();
}

SrtListener::Epoll::Epoll() : id(srt_epoll_create()) {
    if (id < 0) throw std::runtime_error("No se pudo iniciar salida");
}

SrtListener::Epoll::~Epoll() {
    srt_epoll_release(id);
}

SrtListener::SrtListener(const Settings& settings)
    : maxCallers(settings.maxCallers), threadName(settings.threadName), listener(srt_create_socket()) {
    {
        const std::lock_guard lock(aliveMutex);
        alive.insert(this);
    }
    try {
        listen(settings);
    } catch (...) {
        const std::lock_guard lock(aliveMutex);
        alive.erase(this);
        throw;
    }
    thread = std::thread([this] { run(); });
}

// Once out of `alive`, no listen callback touches this listener; the
// members then close the callers, the listener and libsrt in turn.
SrtListener::~SrtListener() {
    {
        const std::lock_guard lock(aliveMutex);
        alive.erase(this);
    }
    stopping = true;
    thread.join();
}

// The options set on the listener pass to every caller it accepts.
void SrtListener::listen(const Settings& settings) {
    const SRTSOCKET socket = listener.get();
    const std::string& secret = settings.passphrase;
    bool set = listener && setOption(socket, SRTO_SNDSYN, false) && setOption(socket, SRTO_RCVSYN, false) &&
               setOption(socket, SRTO_LATENCY, settings.latencyMs);
    if (set && !secret.empty())
        set = srt_setsockflag(socket, SRTO_PASSPHRASE, secret.data(), int(secret.size())) != SRT_ERROR &&
              setOption(socket, SRTO_PBKEYLEN, 16);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(settings.port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const auto before = srtWorkers();
    const bool bound =
        set && srt_bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != SRT_ERROR;
    const int events = SRT_EPOLL_IN | SRT_EPOLL_ERR;
    if (!bound || srt_listen_callback(socket, &SrtListener::screen, this) == SRT_ERROR ||
        srt_listen(socket, settings.maxCallers + 1) == SRT_ERROR ||
        srt_epoll_add_usock(epoll.id, socket, &events) == SRT_ERROR)
        throw std::runtime_error("No se pudo iniciar salida");
    // Binding started the port's workers; the thread count finds them by name.
    for (const auto& [task, suffix] : srtWorkers())
        if (!before.contains(task)) std::ofstream("/proc/self/task/" + task + "/comm") << threadName + suffix;
}

// libsrt's receive thread, during a caller's handshake: -1 refuses it.
int SrtListener::screen(void* self, SRTSOCKET caller, int, const struct sockaddr*, const char*) {
    const std::lock_guard lock(aliveMutex);
    if (!alive.contains(self)) return -1;
    auto* listener = static_cast<SrtListener*>(self);
    if (listener->open.load() < listener->maxCallers) return 0;
    srt_setrejectreason(caller, SRT_REJX_OVERLOAD);
    return -1;
}

void SrtListener::run() {
    pthread_setname_np(pthread_self(), threadName.c_str());
    SRT_EPOLL_EVENT events[8];
    while (!stopping) {
        const int ready = srt_epoll_uwait(epoll.id, events, 8, waitMs);
        if (ready < 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        for (int i = 0; i < std::min(ready, 8); ++i)
            events[i].fd == listener.get() ? acceptWaiting() : drop(events[i].fd);
    }
}

// Two callers can pass the callback before either is accepted: one past
// `maxCallers` is closed as it is taken. One per wake: the epoll set says
// again while more wait.
void SrtListener::acceptWaiting() {
    sockaddr_storage peer{};
    int size = sizeof peer;
    SrtSocket caller(srt_accept(listener.get(), reinterpret_cast<sockaddr*>(&peer), &size));
    const int events = SRT_EPOLL_ERR;
    if (!caller || open.load() >= maxCallers || srt_epoll_add_usock(epoll.id, caller.get(), &events) == SRT_ERROR)
        return;
    const std::lock_guard lock(mutex);
    sockets.push_back(std::move(caller));
    open = int(sockets.size());
    joined = true;
}

void SrtListener::drop(SRTSOCKET broken) {
    srt_epoll_remove_usock(epoll.id, broken);
    SrtSocket gone;
    {
        const std::lock_guard lock(mutex);
        const auto it =
            std::find_if(sockets.begin(), sockets.end(), [&](const SrtSocket& s) { return s.get() == broken; });
        if (it == sockets.end()) return;
        gone = std::move(*it);
        sockets.erase(it);
        open = int(sockets.size());
    }
}  // `gone` closes the socket outside the lock

void SrtListener::send(const uint8_t* data, size_t size) {
    const std::lock_guard lock(mutex);
    for (size_t at = 0; at < size; at += payloadBytes) {
        const int length = int(std::min(payloadBytes, size - at));
        for (const SrtSocket& caller : sockets)
            srt_sendmsg2(caller.get(), reinterpret_cast<const char*>(data + at), length, nullptr);
    }
}
