#pragma once
// Helpers for tests that drive the real studio window.
#include "keys/KeyWorker.h"
#include "support/WindowDialogs.h"
#include "window/StudioWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace sorvanta_test {

// A window whose timer is stopped and whose clocks are the test's: call
// tick() by hand after moving `now` (µs) or `wallMs`. Its dialogs answer
// nothing until a test installs an answerer (support/WindowDialogs.h).
struct DrivenWindow {
    qint64 now = 1'000'000'000;
    qint64 wallMs = 1'700'000'000'000;
    std::unique_ptr<StudioWindow> window;

    DrivenWindow() {
        window = std::make_unique<StudioWindow>();
        window->timer.stop();
        refuseDialogs(window->dialogs);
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

// Runs the window's own 5 ms timer on the real clock until `done` holds or
// `ms` pass; returns whether it holds. For tests that need real pipelines
// to deliver (pictures, sound, streams) while the tick runs.
template <class F> bool runUntil(StudioWindow& w, F done, int ms = 45000) {
    // Output time (frame time - startTime) goes on from where the test's
    // clock left it: the real clock can be smaller than the test's on a
    // machine that booted minutes ago, and a start in the future would
    // stamp every frame 0.
    const qint64 real = g_get_monotonic_time();
    w.startTime += real - w.monotonicClock();
    w.monotonicClock = [] { return qint64(g_get_monotonic_time()); };
    w.nextFrame = real;
    w.timer.start();
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(10);
    w.timer.stop();
    return done();
}

// Runs the window's timer for `ms` on the real clock. Only for showing that
// something does not happen in that time (a retry after Stop, an output
// that stays up); anything a test waits for goes through runUntil.
inline void runFor(StudioWindow& w, int ms) {
    QElapsedTimer t;
    t.start();
    runUntil(
        w, [&] { return t.elapsed() >= ms; }, ms + 1000);
}

// Waits until the key worker has answered every call asked before this
// one (it answers in order); false when it did not within `ms`.
inline bool keyWorkerDone(int ms = 30000) {
    QObject context;
    bool done = false;
    KeyWorker::run(
        &context, [] { return true; }, [&done](bool) { done = true; });
    return QTest::qWaitFor([&done] { return done; }, ms);
}

// Waits until a recording started by the record button has opened its
// file (on a task of its own) and takes it as the next tick would; true
// when it runs.
inline bool recordingOpened(StudioWindow& w, int ms = 30000) {
    const bool ready = QTest::qWaitFor(
        [&w] {
            return !w.recordingOpen.valid() ||
                   w.recordingOpen.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        ms);
    if (ready) w.takeOpenedRecording(w.monotonicClock());
    return w.recording != nullptr;
}

inline QRgb pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y);
}

}  // namespace sorvanta_test
