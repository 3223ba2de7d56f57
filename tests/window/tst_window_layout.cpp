// The window's layout holds still and fits a laptop: a status message that
// appears or times out, a stream that starts and fails, and a recording that
// starts and finishes change texts only, never where a control sits (a
// click meant for one button must not land on the next); at 1366 × 768 every
// control of every tab is on screen or in a scroll area that shows its
// scroll bar, and "● Grabar" is always there. Real widgets on a private X
// display, in Spanish and English. With SORVANTA_LAYOUT_SHOTS set to a
// folder, the window of every case is saved there as pictures.
#include "WindowFixture.h"
#include "support/TestMain.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>

using sorvanta_test::DrivenWindow;
using sorvanta_test::FileAnswer;
using sorvanta_test::runUntil;

namespace {

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool isControl(QWidget* w) {
    if (qobject_cast<QComboBox*>(w->parentWidget())) return false;  // a combo box's own parts
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
           qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTabBar*>(w);
}

// Every visible control of the window, where it is on the screen.
QHash<QWidget*, QRect> places(StudioWindow& window) {
    QHash<QWidget*, QRect> out;
    for (QWidget* w : window.findChildren<QWidget*>())
        if (w->isVisible() && isControl(w)) out.insert(w, QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    return out;
}

QString describe(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return QString("button \"%1\"").arg(b->text());
    return QString("%1 %2").arg(w->metaObject()->className(), w->objectName());
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Fails naming the first control that moved or changed size since `before`.
void expectStill(StudioWindow& window, const QHash<QWidget*, QRect>& before, const char* step) {
    settle();
    if (QTest::currentTestFailed()) return;
    const QHash<QWidget*, QRect> now = places(window);
    for (auto it = before.begin(); it != before.end() && !QTest::currentTestFailed(); ++it) {
        const QRect after = now.value(it.key());
        QVERIFY2(after == it.value(), qPrintable(QString("%1: %2 went from %3,%4 %5×%6 to %7,%8 %9×%10")
                                                     .arg(step, describe(it.key()))
                                                     .arg(it.value().x())
                                                     .arg(it.value().y())
                                                     .arg(it.value().width())
                                                     .arg(it.value().height())
                                                     .arg(after.x())
                                                     .arg(after.y())
                                                     .arg(after.width())
                                                     .arg(after.height())));
    }
}

void shoot(StudioWindow& window, const QString& name) {
    const QString folder = qEnvironmentVariable("SORVANTA_LAYOUT_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    window.grab().save(QDir(folder).filePath(name + ".png"));
}

// The window's button showing T(spanish).
QPushButton* button(StudioWindow& window, const char* spanish) {
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == T(spanish)) return b;
    return nullptr;
}

// The scroll area a widget sits in, when any.
QScrollArea* scrollAreaOf(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
    return nullptr;
}

}  // namespace

class WindowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() { orvessa_i18n::language() = "es"; }

    void stateTextsMoveNothing_data();
    void stateTextsMoveNothing();
    void everyControlIsReachableOnALaptop_data();
    void everyControlIsReachableOnALaptop();
};

void WindowLayoutTest::stateTextsMoveNothing_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    QTest::newRow("spanish, laptop") << "es" << QSize(1366, 768);
    QTest::newRow("english, laptop") << "en" << QSize(1366, 768);
    QTest::newRow("spanish, laptop less a panel and a title bar") << "es" << QSize(1366, 700);
    QTest::newRow("spanish, full hd") << "es" << QSize(1920, 1040);
    QTest::newRow("english, full hd") << "en" << QSize(1920, 1040);
}

// Each tab in turn: every state text of the status line, the destinations
// and the recording is shown through the window's own commands, and after
// each the controls are where they were.
void WindowLayoutTest::stateTextsMoveNothing() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    orvessa_i18n::language() = language;
    QTemporaryDir files;
    DrivenWindow w;
    StudioWindow& window = *w.window;
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const quint16 port = closedPort();
    for (int i = 0; i < Destination::count; ++i) {
        window.destinations[i].server->setText(QString("rtmp://127.0.0.1:%1/live").arg(port));
        window.destinations[i].key->setText(QString("clave-%1").arg(i));
        window.destinations[i].enabled->setChecked(true);
    }
    for (int tab = 0; tab < window.tabs->count(); ++tab) {
        window.tabs->setCurrentIndex(tab);
        settle();
        const QHash<QWidget*, QRect> before = places(window);
        QVERIFY(before.contains(window.tabs->tabBar()));

        window.notify(T("Versículo mostrado con RV1909: configura la clave y la Biblia de API.Bible en la pestaña "
                        "Traducción IA y Biblia."));
        expectStill(window, before, "a long status message");
        window.notify(T("Listo"));
        expectStill(window, before, "a short status message");
        window.statusExpiry.start(0);
        QTRY_VERIFY(window.status->text().isEmpty());
        expectStill(window, before, "the status message timed out");

        window.startSelected();
        QVERIFY(window.outputsExist());
        w.step(1'000'000);
        shoot(window, QString("%1-%2x%3-tab%4-sending").arg(language).arg(size.width()).arg(size.height()).arg(tab));
        expectStill(window, before, "streams started");
        // The closed port refuses them: each row says why and offers Start again.
        QVERIFY(runUntil(window, [&] {
            for (const Destination& d : window.destinations)
                if (d.output) return false;
            return true;
        }));
        expectStill(window, before, "streams failed");
        window.stopStreams();
        expectStill(window, before, "streams stopped");

        FileAnswer answer(window, files.filePath(QString("toma-%1").arg(tab)));
        window.toggleRecording();
        expectStill(window, before, "recording file opening");
        QVERIFY(sorvanta_test::recordingOpened(window));
        w.step(1'000'000);
        expectStill(window, before, "recording started");
        window.toggleRecording();
        expectStill(window, before, "recording finishing");
        QVERIFY(runUntil(window, [&] { return !window.recording; }));
        expectStill(window, before, "recording saved");
        window.statusExpiry.start(0);
        QTRY_VERIFY(window.status->text().isEmpty());
        expectStill(window, before, "the status line cleared");

        // The Bible beside the quick field, each in turn, with captions in
        // a language that needs the automatic translation.
        window.targetBox->setCurrentText("Portuguese");
        expectStill(window, before, "captions in Portuguese");
        for (int i = 0; i < window.quickBibleBox->count(); ++i) {
            emit window.quickBibleBox->activated(i);
            expectStill(window, before, "a Bible chosen beside the quick field");
        }
        window.targetBox->setCurrentText("English");
        window.bibleBox->setCurrentIndex(0);
        expectStill(window, before, "back to the automatic choice");
    }
}

void WindowLayoutTest::everyControlIsReachableOnALaptop_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    QTest::newRow("spanish") << "es" << QSize(1366, 768);
    QTest::newRow("english") << "en" << QSize(1366, 768);
    QTest::newRow("english less a panel and a title bar") << "en" << QSize(1366, 700);
}

// On 1366 × 768 every enabled control of every tab is inside the window or
// inside a scroll area whose scroll bar shows that there is more; the
// record button is on screen whatever the tab.
void WindowLayoutTest::everyControlIsReachableOnALaptop() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    orvessa_i18n::language() = language;
    DrivenWindow w;
    StudioWindow& window = *w.window;
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int tab = 0; tab < window.tabs->count(); ++tab) {
        window.tabs->setCurrentIndex(tab);
        settle();
        shoot(window, QString("%1-%2x%3-tab%4").arg(language).arg(size.width()).arg(size.height()).arg(tab));
        const QRect shown = window.rect();
        for (QWidget* control : window.findChildren<QWidget*>()) {
            if (!control->isVisible() || !control->isEnabled() || !isControl(control)) continue;
            const QRect place(control->mapTo(&window, QPoint(0, 0)), control->size());
            // In a scroll area, the area's view must be in the window, and
            // the control in the view or the area's scroll bar showing.
            QScrollArea* area = scrollAreaOf(control);
            bool inside = shown.contains(place);
            if (area) {
                const QRect viewport(area->viewport()->mapTo(&window, QPoint(0, 0)), area->viewport()->size());
                const bool scrolls = area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible();
                inside = shown.contains(viewport) && (viewport.contains(place) || scrolls);
            }
            QVERIFY2(inside, qPrintable(QString("tab %1: %2 at %3,%4 %5×%6 is cut off")
                                            .arg(window.tabs->tabText(tab), describe(control))
                                            .arg(place.x())
                                            .arg(place.y())
                                            .arg(place.width())
                                            .arg(place.height())));
        }
        // Starting and recording never hide in a page.
        for (QWidget* always : {static_cast<QWidget*>(window.recordButton),
                                static_cast<QWidget*>(button(window, "Iniciar destinos seleccionados"))}) {
            QVERIFY2(always->isVisible(), qPrintable(window.tabs->tabText(tab)));
            QVERIFY(!scrollAreaOf(always));
            const QRect place(always->mapTo(&window, QPoint(0, 0)), always->size());
            QVERIFY2(shown.contains(place), qPrintable(window.tabs->tabText(tab)));
        }
    }
}

SORVANTA_TEST_MAIN(WindowLayoutTest, X11)
#include "tst_window_layout.moc"
