// The hall window on a studio whose monitors are two separate X screens
// (this test's own Xvfb has a 1920 × 1080 and a 1280 × 720 screen): the
// monitor list tells them apart by name and size, and the hall window opens
// full screen on the one chosen, on either screen, again and again.
#include "WindowFixture.h"
#include "support/TestMain.h"
#include "ui/HallScreen.h"
#include "ui/Picture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

using sorvanta_test::DrivenWindow;

// The label is first checked alone against fixed texts. The window cases then rely on one rule:
// entry i of screenBox stands for QGuiApplication::screens()[i], so an index chosen in the list
// names the screen to expect.
class HallTwoScreensTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // A failure here keeps all the cases from running, which matters because they index the
        // screens with 0 and 1 unchecked.
        QVERIFY2(QGuiApplication::screens().size() == 2,
                 qPrintable(QString("the display has %1 screens").arg(QGuiApplication::screens().size())));
    }

    void screenLabel_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("label");
        // Empty parts vanish together with their separator. The size is the same 1920 × 1080 in
        // all the rows, so only the name, maker and model vary.
        QTest::newRow("name and size") << "HDMI-1"
                                       << ""
                                       << "" << QString::fromUtf8("HDMI-1 · 1920 × 1080");
        QTest::newRow("maker and model between them")
            << "DP-2"
            << "Dell"
            << "U2415" << QString::fromUtf8("DP-2 · Dell U2415 · 1920 × 1080");
        // The model already begins with the maker, so the maker is not put in front again: "DELL
        // U2415", not "DELL DELL U2415".
        QTest::newRow("a model that names its maker once")
            << "DP-2"
            << "DELL"
            << "DELL U2415" << QString::fromUtf8("DP-2 · DELL U2415 · 1920 × 1080");
        QTest::newRow("no name at all") << ""
                                        << ""
                                        << "" << QString::fromUtf8("1920 × 1080");
    }
    void screenLabel() {
        QFETCH(QString, name);
        QFETCH(QString, maker);
        QFETCH(QString, model);
        QFETCH(QString, label);
        // The leading :: is needed, since inside this class the plain name means the slot itself.
        QCOMPARE(::screenLabel(name, maker, model, QSize(1920, 1080)), label);
    }

    void monitorListTellsTheScreensApart() {
        DrivenWindow w;
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(w->screenBox->count(), 2);
        for (int i = 0; i < 2; ++i) {
            const QSize size = screens[i]->size();
            QCOMPARE(w->screenBox->itemText(i), ::screenLabel(*screens[i]));
            // Checked against the screen's own size as well, because the comparison above would
            // pass with a wrong label as long as both sides shared it.
            QVERIFY(w->screenBox->itemText(i).endsWith(
                QString::fromUtf8(" · %1 × %2").arg(size.width()).arg(size.height())));
        }
        QVERIFY(w->screenBox->itemText(0) != w->screenBox->itemText(1));
    }

    void hallWindowOpensFullScreenOnTheChosenScreen_data() {
        QTest::addColumn<QList<int>>("choices");
        QTest::newRow("the second X screen") << QList<int>{1};
        // Going 1, 0, 1 in one window shows that an earlier showing does not tie the hall window
        // to its screen.
        QTest::newRow("second, then back to the first, then second again") << QList<int>{1, 0, 1};
    }
    void hallWindowOpensFullScreenOnTheChosenScreen() {
        QFETCH(QList<int>, choices);
        DrivenWindow w;
        w.window->show();
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (int chosen : choices) {
            // The choice has to come before the click, which opens the hall window on the current
            // entry.
            w->screenBox->setCurrentIndex(chosen);
            QTest::mouseClick(w->hallButton, Qt::LeftButton);
            Picture* hall = w->hallWindow;
            QVERIFY(QTest::qWaitForWindowExposed(hall, 30000));
            QCOMPARE(hall->screen(), screens[chosen]);
            QVERIFY(hall->windowHandle());
            // The widget and its native window each report a screen, and both must agree with the
            // choice. The check above keeps a missing native window from being dereferenced.
            QCOMPARE(hall->windowHandle()->screen(), screens[chosen]);
            QVERIFY(hall->isFullScreen());
            // Polled, since X11 applies a new geometry asynchronously and the window can be
            // exposed before it has its final size.
            QTRY_COMPARE_WITH_TIMEOUT(hall->geometry(), screens[chosen]->geometry(), 20000);
            QCOMPARE(w->hallButton->text(), QString("Ocultar pantallas de sala (Esc)"));
            // The same button hides the window again. Without this the next round's click would
            // hide it instead of opening it on the next screen.
            QTest::mouseClick(w->hallButton, Qt::LeftButton);
            QVERIFY(!hall->isVisible());
        }
    }
};

SORVANTA_TEST_MAIN(HallTwoScreensTest, X11TwoScreens)
#include "tst_hall_two_screens.moc"
