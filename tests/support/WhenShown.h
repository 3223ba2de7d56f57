#pragma once
// Answering a real modal dialog opened through the production Dialogs, for
// the tests that must see what the toolkit's own dialog shows. The dialog
// is answered as soon as it is on screen; the wait for it is bounded only so
// a dialog that never opens fails instead of hanging.
#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace sorvanta_test {

// Calls `answer` once with the first visible dialog of type D, from the
// nested event loop of the modal call that follows. `seen` tells the test
// whether it came.
template <class D> class WhenShown : public QObject {
public:
    bool seen = false;
    explicit WhenShown(std::function<void(D*)> answer) {
        connect(&poll, &QTimer::timeout, this, [this, answer] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<D*>(w);
                if (!dialog || !dialog->isVisible()) continue;
                poll.stop();
                seen = true;
                answer(dialog);
                return;
            }
            if (waited.elapsed() > 60000) poll.stop();
        });
        waited.start();
        poll.start(10);
    }

private:
    QTimer poll;
    QElapsedTimer waited;
};

}  // namespace sorvanta_test
