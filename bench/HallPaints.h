#pragma once
// When each caption reaches the hall screen in a benchmark of the real
// window. The bench runs the window's 5 ms timer through here: a tick that
// empties the window's `released` list composed those captions onto both
// Programs; the next repaint of the hall-screens window then puts them on
// its screen, and each is stamped when that repaint ends: its paint, the
// flush of the window's backing store to the display and, under xcb, one
// round trip to the X server, which has then put the picture in its frame
// buffer (requests are done in order). Also how long each frame that
// first carries a caption takes, and the tick's share of the wall clock.
// GUI thread only.
#include "ui/Picture.h"
#include "window/StudioWindow.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <dlfcn.h>
#include <vector>

// One round trip to the X server of this application (none on another
// platform): every request sent before it, the flushed picture among them,
// is done when it returns. The client library is the one the platform
// plugin loaded, found by name, so the bench links nothing of its own.
inline void waitForDisplay() {
    // The offscreen platform may answer for X11 too, with no connection.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb") || !x11->connection()) return;
    struct Cookie {
        unsigned sequence;
    };
    using Ask = Cookie (*)(xcb_connection_t*);
    using Answer = void* (*)(xcb_connection_t*, Cookie, void**);
    static const auto ask = reinterpret_cast<Ask>(dlsym(RTLD_DEFAULT, "xcb_get_input_focus"));
    static const auto answer = reinterpret_cast<Answer>(dlsym(RTLD_DEFAULT, "xcb_get_input_focus_reply"));
    if (!ask || !answer) return;
    std::free(answer(x11->connection(), ask(x11->connection()), nullptr));
}

class HallPaints : public QObject {
public:
    struct Caption {
        QString text;
        qint64 phraseEnd = 0;  // wall ms the phrase ended, as the engine stamped it
        qint64 composed = 0;   // wall ms the tick composing it ended
        qint64 painted = 0;    // wall ms the hall window's paint of it ended
        qint64 shown = 0;      // wall ms that repaint's flush to the display ended
    };
    // Oldest first; a caption is here once the hall window showed it.
    std::vector<Caption> shown;
    // Composed, not on the hall screen yet.
    std::vector<Caption> waiting;
    std::vector<qint64> captionTickUs;   // each tick that composed a new caption
    std::vector<qint64> captionPaintUs;  // the hall window's paint of each new caption
    std::vector<qint64> captionFlushUs;  // and the flush after that paint, to the X server's answer
    qint64 tickNs = 0;

    explicit HallPaints(StudioWindow& window) : w(window) {
        QObject::disconnect(&w.timer, &QTimer::timeout, nullptr, nullptr);
        QObject::connect(&w.timer, &QTimer::timeout, this, [this] { tick(); });
        w.hallWindow->installEventFilter(this);
    }

    // The hall window's platform window exists once it is shown.
    void watchShownWindow() {
        if (QWindow* handle = w.hallWindow->windowHandle()) handle->installEventFilter(this);
    }

    static qint64 wallMs() { return QDateTime::currentMSecsSinceEpoch(); }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        const bool paint = event->type() == QEvent::Paint && target == w.hallWindow;
        const bool update = event->type() == QEvent::UpdateRequest;
        if (!paint && !update) return false;
        // The event goes to its target from here (past the other filters),
        // so its end can be stamped; a paint inside an update is stamped at
        // the end of the update, which flushes it.
        QElapsedTimer took;
        took.start();
        updating += update ? 1 : 0;
        target->event(event);
        updating -= update ? 1 : 0;
        if (paint) {
            paintedAt = wallMs();
            paintUs = took.nsecsElapsed() / 1000;
            if (updating == 0) stamp(paintedAt, 0);
        } else if (paintedAt != 0) {
            if (!waiting.empty()) waitForDisplay();
            stamp(wallMs(), took.nsecsElapsed() / 1000 - paintUs);
        }
        if (!paint || updating == 0) paintedAt = 0;
        return true;
    }

private:
    void tick() {
        QElapsedTimer took;
        took.start();
        const std::vector<StudioWindow::ReleasedCaption> before = w.released;
        w.tick();
        const qint64 ns = took.nsecsElapsed();
        tickNs += ns;
        if (before.empty() || !w.released.empty()) return;
        captionTickUs.push_back(ns / 1000);
        for (const auto& caption : before) waiting.push_back({caption.text, caption.phraseEnd, wallMs(), 0, 0});
    }

    // A repaint ended: what was composed before it is on the hall screen.
    void stamp(qint64 at, qint64 flushUs) {
        if (waiting.empty()) return;
        captionPaintUs.push_back(paintUs);
        captionFlushUs.push_back(flushUs);
        for (Caption& caption : waiting) {
            caption.painted = paintedAt;
            caption.shown = at;
            shown.push_back(caption);
        }
        waiting.clear();
    }

    StudioWindow& w;
    int updating = 0;  // depth of update requests being dispatched
    qint64 paintedAt = 0;
    qint64 paintUs = 0;
};
