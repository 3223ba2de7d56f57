// The window's keys besides Space (the take, program_control.cpp):
// Ctrl+S saves the open project where it is (asks for a new one's file),
// Ctrl+O opens a project, Delete deletes the selected
// layer, Ctrl+1…9 choose scene 1…9 of the Program being edited, Ctrl+Enter
// takes with a cut whatever the fade box says, Ctrl+Z / Ctrl+Shift+Z undo
// and redo scene editing. A text field with the focus keeps Delete and the
// undo keys for its own text (it claims them before any window shortcut).
// The tooltips of the buttons name their keys. GUI thread.
#include "window/StudioWindow.h"

#include "ui/Canvas.h"

#include <QApplication>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

namespace {

template <class F> void onKeys(StudioWindow* w, const QKeySequence& keys, F f) {
    auto* shortcut = new QShortcut(keys, w);
    QObject::connect(shortcut, &QShortcut::activated, w, f);
}

bool typingText() {
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus);
}

}  // namespace

void StudioWindow::addShortcuts() {
    onKeys(this, QKeySequence(Qt::CTRL | Qt::Key_S), [this] { guarded([this] { quickSave(); }); });
    onKeys(this, QKeySequence(Qt::CTRL | Qt::Key_O), [this] { guarded([this] { project(false); }); });
    onKeys(this, QKeySequence(Qt::Key_Delete), [this] { deleteKey(); });
    for (int n = 1; n <= 9; ++n)
        onKeys(this, QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + n)), [this, n] { chooseSceneByKey(n - 1); });
    onKeys(this, QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { cutTake(); });
    onKeys(this, QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { cutTake(); });
    onKeys(this, QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { undoStack.undo(); });
    onKeys(this, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { undoStack.redo(); });

    saveProjectButton->setToolTip(T("Guardar proyecto (Ctrl+S)"));
    openProjectButton->setToolTip(T("Abrir proyecto (Ctrl+O)"));
    takeButton->setToolTip(T("Al aire (Espacio); Ctrl+Enter: al aire con corte, sin fundido"));
    deleteLayerButton->setToolTip(T("Eliminar la fuente elegida (Supr); Ctrl+Z la recupera"));
    raiseLayerButton->setToolTip(T("Subir la fuente: más al frente"));
    lowerLayerButton->setToolTip(T("Bajar la fuente: más al fondo"));
    sceneBox->setToolTip(T("Escena en Preparación (Ctrl+1…9)"));
    addSourceButton->setToolTip(T("Agregar una fuente a la escena"));
}

void StudioWindow::chooseSceneByKey(int index) {
    if (index < 0 || index >= sceneBox->count()) return;
    sceneBox->setCurrentIndex(index);  // chooseScene runs from the box's signal
}

void StudioWindow::cutTake() {
    const bool fading = fadeEnabled;
    fadeEnabled = false;
    take();
    fadeEnabled = fading;
}

void StudioWindow::deleteKey() {
    if (typingText()) return;
    deleteLayer();
}
