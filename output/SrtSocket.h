#pragma once
// The one owner of an SRT socket (libsrt's handle): the socket is closed
// when its owner goes. Move-only; any thread (libsrt's calls are
// thread-safe), one thread at a time per owner.
#include <srt/srt.h>

#include <utility>

class SrtSocket {
public:
    SrtSocket() = default;
    // Takes over `handle` (SRT_INVALID_SOCK: owns nothing).
    explicit SrtSocket(SRTSOCKET handle) : handle(handle) {}
    ~SrtSocket() { reset(); }
    SrtSocket(const SrtSocket&) = delete;
    SrtSocket& operator=(const SrtSocket&) = delete;
    SrtSocket(SrtSocket&& other) noexcept : handle(std::exchange(other.handle, SRT_INVALID_SOCK)) {}
    SrtSocket& operator=(SrtSocket&& other) noexcept {
        if (this != &other) {
            reset();
            handle = std::exchange(other.handle, SRT_INVALID_SOCK);
        }
        return *this;
    }

    SRTSOCKET get() const { return handle; }
    explicit operator bool() const { return handle != SRT_INVALID_SOCK; }
    // Closes the socket now; a live-mode socket does not linger.
    void reset();

private:
    SRTSOCKET handle = SRT_INVALID_SOCK;
};
