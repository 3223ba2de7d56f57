#pragma once
// Helpers for tests that drive the real studio window.
#include "ui/DialogAnswerer.h"
#include "window/StudioWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace sorvanta_test {

// A window whose timer is stopped and whose clocks are the test's: call
// tick() by hand after moving `now` (µs) or `wallMs`.
struct DrivenWindow {
    qint64 now = 1'000'000'000;
    qint64 wallMs = 1'700'000'000'000;
    std::unique_ptr<StudioWindow> window;

    DrivenWindow() {
        window = std::make_unique<StudioWindow>();
        window->timer.stop();
        window->monotonicClock = [this] { return now; };
        window->wallClock = [this] { return wallMs; };
        window->startTime = now;
        window->nextFrame = now;
    }
    StudioWindow* operator->() const { return window.get(); }
    // Advances the clock by `us` and runs one tick.
    void step(qint64 us) {
        now += us;
        window->tick();
    }
};

// Answers the next message box that opens (within `timeoutMs`) with
// `button`, recording its title and text. Works for modal boxes, whose
// nested event loop runs the polling timer.
class BoxAnswerer : public QObject {
public:
    QString title, text;
    bool seen = false;
    BoxAnswerer(QMessageBox::StandardButton button, int timeoutMs = 5000) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, button, poll] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || seen) continue;
                seen = true;
                title = box->windowTitle();
                text = box->text();
                if (QAbstractButton* b = box->button(button)) b->click();
                poll->stop();
            }
        });
        poll->start(10);
        QTimer::singleShot(timeoutMs, poll, &QTimer::stop);
    }
};

// File dialogs are answered by the editing tests' FileAnswer, which also
// rejects a dialog still open after 5 s so a test fails instead of hanging.
using FileDialogAnswerer = FileAnswer;

// Runs the window's own 5 ms timer on the real clock until `done` holds or
// `ms` pass; returns whether it holds. For tests that need real pipelines
// to deliver (pictures, sound, streams) while the tick runs.
template <class F> bool runUntil(StudioWindow& w, F done, int ms = 15000) {
    w.monotonicClock = [] { return qint64(g_get_monotonic_time()); };
    w.nextFrame = w.monotonicClock();
    w.timer.start();
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(10);
    w.timer.stop();
    return done();
}

inline void runFor(StudioWindow& w, int ms) {
    QElapsedTimer t;
    t.start();
    runUntil(
        w, [&] { return t.elapsed() >= ms; }, ms + 1000);
}

inline QRgb pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y);
}

}  // namespace sorvanta_test
