#include "bible/VerseSearch.h"

#include "base/comparesEqual.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <memory>
#include <utility>
#include <vector>

namespace bible {

namespace {

// One Bible's index and the callers waiting for it. Interface thread only.
struct Slot {
    const char* resource;
    std::shared_ptr<const VerseIndex> index;
    bool building = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void(const VerseIndex&)>>> waiting;
};

Slot& slotFor(const QString& lang) {
    static Slot english{":/bible-en-kjv.qz", {}, false, {}};
    static Slot spanish{":/bible-es-rv1909.qz", {}, false, {}};
    return comparesEqual(lang, "en") ? english : spanish;
}

// Interface thread, through the event loop.
void finished(Slot& slot, std::shared_ptr<const VerseIndex> index) {
    slot.index = std::move(index);
    slot.building = false;
    auto waiting = std::move(slot.waiting);
    slot.waiting.clear();
    for (auto& [context, ready] : waiting)
        if (context) ready(*slot.index);
}

void build(Slot& slot) {
    if (slot.index || slot.building) return;
    slot.building = true;
    Slot* target = &slot;  // a function-level static: lives until the program exits
    const QString resource = QString::fromLatin1(slot.resource);
    QThreadPool::globalInstance()->start([target, resource] {
        // Pool thread: a Bible of its own, dropped once its words are indexed.
        auto index = std::make_shared<const VerseIndex>(Local(resource));
        // The application waits for the pool's tasks before it goes away.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [target, index] { finished(*target, index); }, Qt::QueuedConnection);
    });
}

}  // namespace

void whenVerseIndexReady(QObject* context, const QString& lang, std::function<void(const VerseIndex&)> ready) {
    if (!context) return;
    Slot& slot = slotFor(lang);
    if (slot.index) {
        QMetaObject::invokeMethod(
            context, [index = slot.index, ready = std::move(ready)] { ready(*index); }, Qt::QueuedConnection);
        return;
    }
    slot.waiting.emplace_back(context, std::move(ready));
    build(slot);
}

void searchVerses(QObject* context, const QString& lang, const QString& words,
                  std::function<void(QList<VerseMatch>)> callback) {
    whenVerseIndexReady(context, lang, [words, callback = std::move(callback)](const VerseIndex& index) {
        callback(index.search(words));
    });
}

void prepareVerseIndex(const QString& lang) {
    build(slotFor(lang));
}

const VerseIndex* builtVerseIndex(const QString& lang) {
    return slotFor(lang).index.get();
}

}  // namespace bible
