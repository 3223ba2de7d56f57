// Undo and redo of scene editing (Ctrl+Z / Ctrl+Shift+Z): adding, deleting,
// moving and resizing layers, every property edit, and adding, renaming,
// deleting and duplicating scenes. Each step keeps both scene lists as they
// were before and after it; layer copies share their pictures and sources,
// so a step costs a few strings, and undoing a deletion brings the very
// source back. Edits are found rather than announced: after every editing
// command (the source list refresh, the canvas's end of a drag, each
// properties control) the lists are compared with `undoShadow`, the state
// after the last step. GUI thread only. A source may be held last by a
// step; such a last reference is retired, never dropped on this thread.
#include "window/StudioWindow.h"

#include "media/Media.h"
#include "ui/Canvas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QShortcut>
#include <QUndoCommand>

namespace {

constexpr int undoSteps = 100;
constexpr int mergeId = 1;

class SceneStep : public QUndoCommand {
public:
    SceneStep(StudioWindow& w, StudioWindow::SceneSnapshot before, StudioWindow::SceneSnapshot after, QString key)
        : window(w), before(std::move(before)), after(std::move(after)), key(std::move(key)) {}
    ~SceneStep() override {
        window.releaseSnapshot(before);
        window.releaseSnapshot(after);
    }
    // The edit is already done when the step is pushed.
    void redo() override {
        if (pushed) window.restoreSnapshot(after);
        pushed = true;
    }
    void undo() override { window.restoreSnapshot(before); }
    void swapSource(const Media* old, const std::shared_ptr<Media>& fresh) {
        StudioWindow::swapSource(before, old, fresh);
        StudioWindow::swapSource(after, old, fresh);
    }
    int id() const override { return key.isEmpty() ? -1 : mergeId; }
    // Typing in one field or dragging one slider is one step.
    bool mergeWith(const QUndoCommand* other) override {
        auto* next = static_cast<const SceneStep*>(other);
        if (next->key != key) return false;
        window.releaseSnapshot(after);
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

void StudioWindow::releaseSnapshot(SceneSnapshot& s) {
    for (auto& list : s.lists)
        for (SceneDef& scene : list)
            for (Layer& layer : scene.layers) {
                if (layer.media && layer.media.use_count() == 1)
                    retireMedia(std::move(layer.media));
                else
                    layer.media.reset();
            }
}

void StudioWindow::swapSource(SceneSnapshot& s, const Media* old, const std::shared_ptr<Media>& fresh) {
    for (auto& list : s.lists)
        for (SceneDef& scene : list)
            for (Layer& layer : scene.layers)
                if (layer.media.get() == old) layer.media = fresh;
}

void StudioWindow::swapSourceInHistory(const Media* old, const std::shared_ptr<Media>& fresh) {
    if (!old) return;  // layers without a source (cameras) stay without one
    // The stack hands out its steps as const; they are this file's own.
    for (int i = 0; i < undoStack.count(); ++i)
        static_cast<SceneStep*>(const_cast<QUndoCommand*>(undoStack.command(i)))->swapSource(old, fresh);
    swapSource(undoShadow, old, fresh);
}

void StudioWindow::resetUndo() {
    undoStack.clear();
    releaseSnapshot(undoShadow);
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

void StudioWindow::restoreSnapshot(const SceneSnapshot& s) {
    for (int p = 0; p < 2; ++p) {
        SceneSnapshot old;
        old.lists[p] = std::move(scenes[p]);
        releaseSnapshot(old);
        scenes[p] = s.lists[p];
        current[p] = s.current[p];
    }
    releaseSnapshot(undoShadow);
    undoShadow = s;
    undoShadowKey = snapshotKey(undoShadow);
    if (canvas) canvas->scene = nullptr;  // re-pointed below
    refreshSceneList();
}
