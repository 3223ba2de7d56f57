#pragma once
// An SRT listener that sends one live stream (MPEG-TS) to at most
// `maxCallers` callers at once. A caller beyond that is refused during its
// handshake (libsrt's listen callback, before the connection exists): it
// sees its connection rejected with the reason "overloaded"
// (SRT_REJX_OVERLOAD, 1402) and may call again later. A wrong or missing
// passphrase is refused by libsrt itself (SRT_REJ_BADSECRET /
// SRT_REJ_UNSECURE). Sending never waits: each caller has its own socket
// and send buffer, so one that stalls loses only its own packets, and it is
// dropped at SRT's idle time-out (5 s without a word from it).
//
// Threads: construction and destruction on the owner's thread. The
// listener's own thread (named `threadName`) accepts callers and drops the
// broken ones; send() runs on the one thread that feeds the stream (a
// streaming thread); libsrt's receive thread runs the listen callback.
// `mutex` guards `sockets`, the one list the first two share; the figures
// are atomics any thread reads. libsrt's send and receive workers for the
// port are renamed `threadName` + "-send" / "-recv", so a thread count by
// name finds them. The destructor stops the thread and closes every socket.
#include "output/SrtSocket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SrtListener {
public:
    struct Settings {
        int port = 0;            // UDP port on every address, 1 ... 65535
        int maxCallers = 1;      // callers served at once
        int latencyMs = 120;     // SRT's receive latency, offered to callers
        std::string passphrase;  // empty: not encrypted; else 10 ... 79 bytes, AES-128
        std::string threadName;  // at most 10 bytes, so the workers' names fit
    };

    // Listens; throws "No se pudo iniciar salida" when the port cannot be
    // had (taken by another program, or a setting libsrt refuses).
    explicit SrtListener(const Settings& settings);
    ~SrtListener();
    SrtListener(const SrtListener&) = delete;
    SrtListener& operator=(const SrtListener&) = delete;

    // Sends `size` bytes to every caller in payloads of `payloadBytes`
    // (the last may be shorter); a caller whose send buffer is full loses
    // that payload. Never waits for the network.
    void send(const uint8_t* data, size_t size);

    int callers() const { return open.load(); }
    // Whether a caller joined since the last call.
    bool takeJoined() { return joined.exchange(false); }

    // Seven MPEG-TS packets: SRT's live payload.
    static constexpr size_t payloadBytes = 7 * 188;

private:
    // libsrt's library, started for as long as this listener lives (libsrt
    // counts its users).
    struct Library {
        Library();
        ~Library();
    };
    // The epoll set the thread waits on: the listener and every caller.
    struct Epoll {
        Epoll();
        ~Epoll();
        int id = -1;
    };
    static int screen(void* self, SRTSOCKET caller, int version, const struct sockaddr* peer, const char* streamId);
    void listen(const Settings& settings);
    void run();
    void acceptWaiting();
    void drop(SRTSOCKET broken);

    const int maxCallers;
    const std::string threadName;
    Library library;
    Epoll epoll;
    SrtSocket listener;
    std::mutex mutex;
    std::vector<SrtSocket> sockets;  // guarded by `mutex`
    std::atomic<int> open{0};        // sockets.size(), for any thread
    std::atomic<bool> joined{false};
    std::atomic<bool> stopping{false};
    std::thread thread;  // last: started once everything above exists
};
