/*
 * Installs one event filter on the value controls of a form, which passes wheel events from
 * unfocused controls to the nearest enclosing scroll area.
 */
#include "ui/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace {

// Owned by the form it guards; filters the form's value controls.
class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* control = static_cast<QWidget*>(watched);
        if (control->hasFocus()) return false;
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                // The event is delivered synchronously to the scroll bar itself; returning true
                // then keeps it from the control, whose value would otherwise change too.
                QCoreApplication::sendEvent(area->verticalScrollBar(), event);
                return true;
            }
        }
        return true;  // no area to scroll: the value stays as it is
    }
};

}  // namespace

void guardWheel(QWidget* form) {
    // The form is the guard's parent, so the guard is destroyed with it. Only controls that exist
    // at this call are found; ones added later need another call.
    auto* guard = new WheelGuard(form);
    for (QWidget* child : form->findChildren<QWidget*>()) {
        const bool value = qobject_cast<QAbstractSpinBox*>(child) || qobject_cast<QAbstractSlider*>(child) ||
                           qobject_cast<QComboBox*>(child);
        if (!value) continue;
        child->setFocusPolicy(Qt::StrongFocus);
        child->installEventFilter(guard);
    }
}
