// Undo and redo of scene editing (Ctrl+Z / Ctrl+Shift+Z): adding, deleting,
// moving and resizing layers, every property edit, and adding, renaming,
// deleting and duplicating scenes. Each step keeps both scene lists as they
// were before and after it: the layers' settings and their still pictures,
// never a running source. A step notes each layer's source only weakly, so
// a deleted source is stopped and released at once (retired to a worker);
// undoing a step takes the very source back while something still runs it
// (the scenes, a Program) and opens it again otherwise. Edits are found
// rather than announced: after every editing command (the source list
// refresh, the canvas's end of a drag, each properties control) the lists
// are compared with `undoShadow`, the state after the last step. GUI thread
// only.
#include "window/StudioWindow.h"

#include "media/Media.h"
#include "ui/Canvas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QShortcut>
#include <QUndoCommand>
#include <algorithm>

namespace {

constexpr int undoSteps = 100;
constexpr int mergeId = 1;

class SceneStep : public QUndoCommand {
public:
    SceneStep(StudioWindow& w, StudioWindow::SceneSnapshot before, StudioWindow::SceneSnapshot after, QString key)
        : window(w), before(std::move(before)), after(std::move(after)), key(std::move(key)) {}
    // The edit is already done when the step is pushed.
    void redo() override {
        if (pushed) window.restoreSnapshot(after);
        pushed = true;
    }
    void undo() override { window.restoreSnapshot(before); }
    void swapSource(const std::weak_ptr<Media>& old, const std::shared_ptr<Media>& fresh) {
        StudioWindow::swapSource(before, old, fresh);
        StudioWindow::swapSource(after, old, fresh);
    }
    int id() const override { return key.isEmpty() ? -1 : mergeId; }
    // Typing in one field or dragging one slider is one step.
    bool mergeWith(const QUndoCommand* other) override {
        auto* next = static_cast<const SceneStep*>(other);
        if (next->key != key) return false;
        after = next->after;
        return true;
    }

private:
    StudioWindow& window;
    StudioWindow::SceneSnapshot before, after;
    QString key;  // the control and layer of a mergeable edit, or empty
    bool pushed = false;
};

}  // namespace

void StudioWindow::startUndo() {
    resetUndo();  // the default scenes set up so far are no step
    undoStack.setUndoLimit(undoSteps);
    canvas->onEdited = [this] { recordEdit(); };
    // After the format switch's own handler: the sources it replaced must
    // not live on in the history.
    connect(formatBox, &QComboBox::currentIndexChanged, this, [this] { resetUndo(); });
}

StudioWindow::SceneSnapshot StudioWindow::snapshot() const {
    SceneSnapshot s;
    for (int p = 0; p < 2; ++p) {
        s.lists[p] = scenes[p];
        s.current[p] = current[p];
        for (SceneDef& scene : s.lists[p])
            for (Layer& layer : scene.layers) {
                s.sources.emplace_back(layer.media);
                layer.media.reset();
            }
    }
    return s;
}

// The lists only: the current indexes travel with a step but are no edit.
QByteArray StudioWindow::snapshotKey(const SceneSnapshot& s) {
    QJsonArray lists;
    for (int p = 0; p < 2; ++p) {
        QJsonArray list;
        for (const SceneDef& scene : s.lists[p]) list.append(scene.toJson());
        lists.append(list);
    }
    return QJsonDocument(lists).toJson(QJsonDocument::Compact);
}

namespace {

// Whether two notes name the same source, even after it has ended.
bool sameSource(const std::weak_ptr<Media>& a, const std::weak_ptr<Media>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// The layers of the scene Preview edits, as they compare.
std::vector<QJsonObject> layerKeys(const std::vector<SceneDef>& list, int index) {
    std::vector<QJsonObject> keys;
    if (index >= 0 && index < int(list.size()))
        for (const Layer& layer : list[size_t(index)].layers) keys.push_back(layer.toJson());
    return keys;
}

// The layer an undo brought back into the edited scene (one more than it
// had, the others as they were), or -1.
int broughtBack(const std::vector<QJsonObject>& was, const std::vector<QJsonObject>& now) {
    if (now.size() != was.size() + 1) return -1;
    size_t i = 0;
    while (i < was.size() && was[i] == now[i]) ++i;
    return std::equal(was.begin() + qsizetype(i), was.end(), now.begin() + qsizetype(i) + 1) ? int(i) : -1;
}

}  // namespace

void StudioWindow::releaseLayers(std::vector<SceneDef>& list) {
    for (SceneDef& scene : list)
        for (Layer& layer : scene.layers) {
            if (layer.media && layer.media.use_count() == 1)
                retireMedia(std::move(layer.media));
            else
                layer.media.reset();
        }
}

void StudioWindow::swapSource(SceneSnapshot& s, const std::weak_ptr<Media>& old, const std::shared_ptr<Media>& fresh) {
    for (std::weak_ptr<Media>& source : s.sources)
        if (sameSource(source, old)) source = fresh;
}

void StudioWindow::swapSourceInHistory(const std::weak_ptr<Media>& old, const std::shared_ptr<Media>& fresh) {
    if (sameSource(old, {})) return;  // layers without a source (cameras) stay without one
    // The stack hands out its steps as const; they are this file's own.
    for (int i = 0; i < undoStack.count(); ++i)
        static_cast<SceneStep*>(const_cast<QUndoCommand*>(undoStack.command(i)))->swapSource(old, fresh);
    swapSource(undoShadow, old, fresh);
}

void StudioWindow::resetUndo() {
    undoStack.clear();
    undoShadow = snapshot();
    undoShadowKey = snapshotKey(undoShadow);
}

void StudioWindow::recordEdit() {
    SceneSnapshot now = snapshot();
    QByteArray nowKey = snapshotKey(now);
    if (nowKey == undoShadowKey) {
        // Choosing a scene is no step, but an undo comes back to it.
        for (int p = 0; p < 2; ++p) undoShadow.current[p] = current[p];
        return;
    }
    // A properties control that fires again on the same layer (typing,
    // a slider drag) continues its step.
    QString key;
    auto* control = qobject_cast<QWidget*>(sender());
    if (control && propsPanel && propsPanel->isAncestorOf(control))
        key = QString("%1/%2/%3/%4")
                  .arg(quintptr(control))
                  .arg(editing)
                  .arg(current[editing])
                  .arg(canvas ? canvas->selected : -1);
    SceneSnapshot before = std::move(undoShadow);
    undoShadow = now;
    undoShadowKey = std::move(nowKey);
    undoStack.push(new SceneStep(*this, std::move(before), std::move(now), key));
}

// A source still running somewhere is taken back as it is; one released
// since is opened again, once however many layers shared it, and the
// history then names the new one.
std::shared_ptr<Media> StudioWindow::restoredSource(const Layer& layer, const std::weak_ptr<Media>& had,
                                                    ReopenedSources& opened) {
    if (sameSource(had, {})) return nullptr;
    if (auto running = had.lock()) return running;
    for (const auto& [old, fresh] : opened)
        if (sameSource(old, had)) return fresh;
    if (layer.kind != Layer::Video && layer.kind != Layer::Screen) return nullptr;
    try {
        auto fresh = layer.kind == Layer::Screen
                         ? std::make_shared<Media>(format.width(), format.height(), nullptr, "", false, true)
                         : openMedia(layer.uri);
        swapSourceInHistory(had, fresh);
        opened.emplace_back(had, fresh);
        return fresh;
    } catch (const std::exception& error) {
        notify(T(error.what()) + ": " + layer.name);
        return nullptr;
    }
}

void StudioWindow::restoreSnapshot(const SceneSnapshot& s) {
    // The layers take their sources before the lists they replace let go,
    // so a source in both is never stopped.
    std::vector<SceneDef> lists[2] = {s.lists[0], s.lists[1]};
    const std::vector<std::weak_ptr<Media>> sources = s.sources;  // `s` may be a step the reopening updates
    const int shownScene = current[editing];
    const std::vector<QJsonObject> had = layerKeys(scenes[editing], shownScene);
    ReopenedSources opened;
    size_t next = 0;
    for (auto& list : lists)
        for (SceneDef& scene : list)
            for (Layer& layer : scene.layers)
                if (next < sources.size()) layer.media = restoredSource(layer, sources[next++], opened);
    for (int p = 0; p < 2; ++p) {
        std::vector<SceneDef> old = std::exchange(scenes[p], std::move(lists[p]));
        releaseLayers(old);
        current[p] = s.current[p];
    }
    undoShadow = snapshot();
    undoShadowKey = snapshotKey(undoShadow);
    if (canvas) canvas->scene = nullptr;  // re-pointed below
    refreshSceneList();
    // A deleted layer that comes back is the one the operator works on next.
    const int back = current[editing] == shownScene ? broughtBack(had, layerKeys(scenes[editing], shownScene)) : -1;
    if (canvas && back >= 0) canvas->select(back);
}
