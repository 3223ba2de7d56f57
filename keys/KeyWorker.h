#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

// The way into the key store for the GUI thread. A Secret Service that takes
// calls and never answers holds each call for up to its 4 s bound, so no
// call of the store runs on the GUI thread: `run` queues the work on the key
// store's one worker thread and applies its result on the GUI thread.
//
// Threads: the jobs run on one pool thread, one at a time in the order asked
// (libsecret's sync calls, each with its own main context, are kept off
// each other); `done` runs on the GUI thread through the event loop. An
// answer whose context was destroyed meanwhile is dropped. When the
// application ends, queued jobs are dropped and the running one is awaited.
class KeyWorker {
public:
    // Runs `work()` on the worker, then `done(result)` on the GUI thread
    // while `context` (a GUI-thread object, transfer none) still exists.
    template <class Work, class Done> static void run(QObject* context, Work work, Done done) {
        queue([guard = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            return std::function<void()>(
                [guard = std::move(guard), done = std::move(done), result = std::move(result)]() mutable {
                    if (guard) done(std::move(result));
                });
        });
    }

private:
    // `job` runs on the worker; what it returns runs on the GUI thread.
    static void queue(std::function<std::function<void()>()> job);
};
