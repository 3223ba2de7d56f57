#pragma once
// Shared pieces of the editing-panel tests: a studio window on screen with
// its timer stopped, picture files made on the spot, and rectangle checks.
#include "window/WindowFixture.h"

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace sorvanta_test {

// A window on screen with its timer stopped (the test ticks it).
struct ShownWindow : DrivenWindow {
    ShownWindow() {
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowExposed(window.get())) qWarning("the studio window was not exposed");
        // Window shortcuts (Ctrl+Z, Delete, F1 ...) reach only the active
        // window, and a busy X server activates it a little later.
        if (!QTest::qWaitForWindowActive(window.get(), 30000)) qWarning("the studio window was not activated");
    }
};

// Chooses the entry whose text is `entry` in `button`'s menu, as a click on
// it would. False when the button has no menu or the menu no such entry.
inline bool chooseMenuEntry(QPushButton* button, const QString& entry) {
    QMenu* menu = button->menu();
    if (!menu) return false;
    for (QAction* action : menu->actions()) {
        if (action->text() != entry) continue;
        action->trigger();
        return true;
    }
    return false;
}

inline Layer named(Layer::Kind kind, const QString& name) {
    Layer layer;
    layer.kind = kind;
    layer.name = name;
    return layer;
}

inline bool near(const QRectF& a, const QRectF& b, double tolerance = 1e-6) {
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance &&
           std::abs(a.width() - b.width()) < tolerance && std::abs(a.height() - b.height()) < tolerance;
}

inline QString describe(const QRectF& r) {
    return QString("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A picture file in two colours (left half red, right half blue) so that
// placement and scaling show in composed pictures; empty when not written.
inline QString writePicture(const QTemporaryDir& dir, const QString& name, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), Qt::blue);
    const QString path = dir.filePath(name);
    return image.save(path) ? path : QString();
}

// A file with a picture's name that holds no picture.
inline QString writeGarbage(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("no es una imagen") < 0) return QString();
    return path;
}

}  // namespace sorvanta_test
