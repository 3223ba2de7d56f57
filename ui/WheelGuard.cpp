#include "ui/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace {

// The scroll area whose own scroll bar `control` is (a text box's, a list's),
// or null for a control of the form itself.
QAbstractScrollArea* ownArea(QWidget* control) {
    if (!qobject_cast<QScrollBar*>(control)) return nullptr;
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) return area;
    return nullptr;
}

// Whether the operator chose `widget`: it or a widget inside it (a text
// box's viewport, a spin box's line) has the keyboard focus.
bool chosen(const QWidget* widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// Owned by the form it guards; filters the form's value controls and the
// scroll bars of the boxes and lists inside it. A wheel turned over one the
// operator did not choose goes to the scroll bar of the next scroll area
// around it, never back to the box's own (that bar is filtered here too,
// and the box hands its wheel to it: sending it there again never ends).
class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* control = static_cast<QWidget*>(watched);
        QAbstractScrollArea* own = ownArea(control);
        QWidget* owner = own ? own : control;
        if (chosen(owner)) return false;
        for (QWidget* up = owner->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                QCoreApplication::sendEvent(area->verticalScrollBar(), event);
                return true;
            }
        }
        return true;  // no area to scroll: the value stays as it is
    }
};

}  // namespace

void guardWheel(QWidget* form) {
    auto* guard = new WheelGuard(form);
    for (QWidget* child : form->findChildren<QWidget*>()) {
        const bool value = qobject_cast<QAbstractSpinBox*>(child) || qobject_cast<QAbstractSlider*>(child) ||
                           qobject_cast<QComboBox*>(child);
        // A combo box's list pops up in a window of its own and scrolls itself.
        if (!value || child->window() != form->window()) continue;
        // A scroll bar keeps its own policy: its box takes the focus.
        if (!qobject_cast<QScrollBar*>(child)) child->setFocusPolicy(Qt::StrongFocus);
        child->installEventFilter(guard);
    }
}
