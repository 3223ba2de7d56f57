#include "keys/KeyWorker.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

// A function-level static, so it outlives every window. Its one thread is
// the only one that calls the store for the GUI thread.
QThreadPool& pool() {
    static QThreadPool* const value = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        // Before the application is gone: queued calls are dropped, the
        // running one (bounded by the store's own limit) ends first, so no
        // answer is posted to a destroyed application.
        qAddPostRoutine([] {
            pool().clear();
            pool().waitForDone();
        });
        return p;
    }();
    return *value;
}

}  // namespace

void KeyWorker::queue(std::function<std::function<void()>()> job) {
    pool().start([job = std::move(job)] {
        std::function<void()> answer = job();
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(answer), Qt::QueuedConnection);
    });
}
