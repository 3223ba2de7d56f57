#pragma once
// Typing into a widget as an operator does, one key event per character,
// also for characters with no key of their own on a US keyboard ("ñ").
#include <QString>
#include <QTest>
#include <QWidget>

namespace sorvanta_test {

inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const Qt::Key key =
            c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(c), Qt::NoModifier);
    }
}

}  // namespace sorvanta_test
