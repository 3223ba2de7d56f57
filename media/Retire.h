#pragma once
// Source retirement: pipeline shutdown (state NULL) can block while the media
// framework stops its threads and devices, so retired sources are dropped on a
// worker thread, never on the GUI thread.
#include <future>
#include <utility>

// Moves `source` (a std::shared_ptr<Media>, std::unique_ptr<AudioCapture> or
// any owner of that kind) into a task started with std::launch::async whose
// only work is to drop it: a shared Media is destroyed there only when no
// layer still holds it. Returns the task's future for the owner's list of
// pending teardowns; a null source starts nothing and returns an invalid
// (default) future, which the caller does not keep.
template <class Owner> std::future<void> retireSource(Owner source) {
    if (!source) return {};
    return std::async(std::launch::async, [held = std::move(source)]() mutable {
        // Dropped here, inside the task: the callable itself may be destroyed
        // later by whichever thread releases the shared state.
        Owner gone = std::move(held);
    });
}
