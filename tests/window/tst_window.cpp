/*
 * Drives a real studio window through its widgets and fields, then checks what it shows, says and
 * stores. DrivenWindow holds the window and a clock the test moves: step() advances it by a number
 * of microseconds and lets the window compose a frame if one is due, so a change is read from the
 * monitor images only after a step. Edits go into scene() and reach a program through take() or
 * offAir(), with chooseProgram() picking the stream (0) or the hall screens (1). Dialog answers
 * are installed before the click that opens the dialog. The interface language and the log outlive
 * a test, so init() resets the first and log checks skip what was already there.
 */
#include "WindowFixture.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "ui/Picture.h"
#include "window/FramePacing.h"

#include "media/Media.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTabWidget>
#include <QUrl>
#include <stdexcept>

using sorvanta_test::BoxAnswerer;
using sorvanta_test::DrivenWindow;

// A full-frame solid layer of the given colour.
static Layer solid(QColor colour) {
    // Only kind, name and fill are set. The rectangle keeps its default, which covers the frame,
    // so tests may sample a corner pixel as well as the centre.
    Layer layer;
    layer.kind = Layer::Color;
    layer.name = "fondo";
    layer.fill = colour;
    return layer;
}

// Qt Test runs the private slots in the order they are declared, with init() before each test, and
// a slot ending in _data supplies the rows for the slot it is named after. openedByDesktop() stays
// out of that section because it is a callback, not a test.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    // Has to come before the first window: it moves the QStandardPaths locations to test folders,
    // and one test below deletes the whole application data folder.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Some tests switch to English, and the language is global, so it is put back before each
    // test; the texts compared below are mostly the Spanish ones.
    void init() { orvessa_i18n::language() = "es"; }

    void framePacing_data() {
        QTest::addColumn<QList<qint64>>("steps");  // µs between calls
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("missed");  // frames the restart dropped
        QList<qint64> second(200, 5000);
        // 200 steps of 5,000 µs make 1,000,000 µs, which holds 30 periods after the first frame.
        QTest::newRow("a 5 ms timer gives 30 frames in a second") << second << 30 << 0;
        // The frames after the first are due at 33,334, 66,667 and 100,000 µs. All three are late
        // at 100,000, and each call releases one, at 100,000, 105,000 and 110,000; the fourth is
        // due at 133,334, after the last call at 125,000.
        QTest::newRow("a 100 ms stall is caught up by three quick frames")
            << QList<qint64>{100000, 5000, 5000, 5000, 5000, 5000} << 3 << 0;
        // At 1,000,000 µs thirty frames are late. Pacing composes one for the present moment and
        // reports the other 29 as dropped; the next is due at about 1,033,334, beyond the
        // remaining calls.
        QTest::newRow("a 1 s stall restarts pacing without catch-up")
            << QList<qint64>{1000000, 5000, 5000, 5000} << 1 << 29;
        QTest::newRow("calls before the first period compose nothing") << QList<qint64>{5000, 5000, 5000} << 0 << 0;
    }
    void framePacing() {
        QFETCH(QList<qint64>, steps);
        QFETCH(int, frames);
        QFETCH(int, missed);
        // The first frame is due at once; count only what follows it.
        qint64 now = 0, next = 0, t = 0;
        // due() keeps its state in the caller's variables: next is when the following frame falls
        // due, t the time given to the frame just released.
        QVERIFY(FramePacing::due(now, next, t));
        int count = 0;
        qint64 dropped = 0;
        for (qint64 step : steps) {
            now += step;
            // The dropped count is summed over the whole run, so a row with 0 also proves that no
            // later call lost a frame.
            if (FramePacing::due(now, next, t, &dropped)) ++count;
        }
        QCOMPARE(count, frames);
        QCOMPARE(dropped, qint64(missed));
    }

    // Over a long service the frames stay on the thirtieths of a second
    // that the files declare, also after a restart; a fixed 33,333 µs step
    // was half a frame early after 50,000 frames.
    void framePacingKeepsTheExactGrid() {
        qint64 now = 0, next = 0, t = 0;
        for (qint64 k = 0; k <= 50000; ++k) {
            QVERIFY(FramePacing::due(now, next, t));
            // This is k thirtieths of a second in µs, rounded up: k = 1 gives 33,334, k = 2 gives
            // 66,667 and k = 3 exactly 100,000. Working from k each time keeps rounding errors
            // from adding up.
            QCOMPARE(t, (k * 1000000 + 29) / 30);
            now = next;
        }
        // The loop leaves now at frame 50,001, which is 1,666,700,000 µs. One second more is
        // 1,667,700,000, exactly frame 50,031, so the restarted frame's time can be compared with
        // now itself.
        now += 1000000;  // a stall: pacing restarts on the grid
        QVERIFY(FramePacing::due(now, next, t));
        QCOMPARE(t, now);  // 50,031 thirtieths is a whole number of µs
        // A call that is not due must leave next alone; the following line still finds frame
        // 50,032 in it.
        QVERIFY(!FramePacing::due(now + 12345, next, t));
        QCOMPARE(next, (qint64(50032) * 1000000 + 29) / 30);
    }

    void tickReturnsWithoutComposingWhenNoFrameIsDue() {
        DrivenWindow w;
        w.step(0);
        const qint64 firstKey = w->canvas->image.cacheKey();
        QVERIFY(!w->canvas->image.isNull());
        // Unchanged layers give back the same picture: change what Preview
        // shows, so that a composed frame is a new picture.
        w->titleEdit->setText("Bienvenidos");
        // 5,000 µs is before the next frame at 33,334, so the new title must not show yet. The
        // further 30,000 µs bring the clock to 35,000, past it.
        w.step(5000);
        QCOMPARE(w->canvas->image.cacheKey(), firstKey);
        w.step(30000);
        QVERIFY(w->canvas->image.cacheKey() != firstKey);
    }

    void startsWithBlackStreamAndDarkHallProgram() {
        DrivenWindow w;
        w.step(0);
        QCOMPARE(QColor(w->programMonitor->image.pixel(960, 540)), QColor(0, 0, 0));
        QCOMPARE(QColor(w->hallMonitor->image.pixel(10, 10)), QColor(8, 24, 48));
        // Equal cache keys mean both widgets hold the same QImage data, so the hall picture is
        // composed once and shared, not drawn twice.
        QCOMPARE(w->hallWindow->image.cacheKey(), w->hallMonitor->image.cacheKey());
    }

    void streamTakeFadesOver400ms() {
        DrivenWindow w;
        w->scene()->layers = {solid(QColor(200, 100, 0))};
        w->take();
        QCOMPARE(w->fade, 0.0);
        // The fade runs from black to (200, 100, 0) over 400,000 µs, so at 200,000 the blend
        // should be near (100, 50, 0). The tolerance of 2 per channel leaves room for rounding.
        w.step(200000);  // half way
        const QColor mid = w->programMonitor->image.pixelColor(960, 540);
        QVERIFY2(qAbs(mid.red() - 100) <= 2 && qAbs(mid.green() - 50) <= 2, qPrintable(mid.name()));
        w.step(200000);
        QCOMPARE(w->fade, 1.0);
        QCOMPARE(w->programMonitor->image.pixelColor(960, 540), QColor(200, 100, 0));
    }

    void cutShowsTheNewSceneOnTheNextFrame() {
        DrivenWindow w;
        w->fadeBox->setChecked(false);
        w->scene()->layers = {solid(QColor(0, 120, 240))};
        w->take();
        w.step(0);
        QCOMPARE(w->programMonitor->image.pixelColor(5, 5), QColor(0, 120, 240));
    }

    void newTakeDuringAFadeStartsFromTheSceneFadingIn() {
        DrivenWindow w;
        w->scene()->layers = {solid(QColor(255, 0, 0))};
        w->take();
        // 100 ms into a 400 ms fade the screen shows a quarter of the red, so fadeFrom would
        // differ visibly if it were taken from the blended picture.
        w.step(100000);
        w->scene()->layers = {solid(QColor(0, 0, 255))};
        w->take();
        // The kept picture is the red scene in full, not the half-blend.
        QCOMPARE(w->fadeFrom.pixelColor(10, 10), QColor(255, 0, 0));
        QCOMPARE(w->fade, 0.0);
    }

    void hallTakeCutsAndLeavesTheStreamProgram() {
        DrivenWindow w;
        w->chooseProgram(1);
        QCOMPARE(w->takeButton->text(), QString::fromUtf8("A PANTALLAS  →"));
        w->scene()->layers = {solid(QColor(10, 200, 10))};
        w->take();
        // A hall take leaves fade at 1.0 although the fade box was not unchecked: the fade belongs
        // to the stream alone.
        QCOMPARE(w->fade, 1.0);
        QCOMPARE(w->status->text(), QString("Escena enviada a las pantallas de sala."));
        w.step(0);
        QCOMPARE(w->hallMonitor->image.pixelColor(5, 5), QColor(10, 200, 10));
        QCOMPARE(w->programMonitor->image.pixelColor(5, 5), QColor(0, 0, 0));
    }

    // Both programs are checked after each offAir(), or the grey of one could vanish together with
    // the other unnoticed. The hall goes black first while the stream keeps its grey; then the
    // stream is chosen and blackened.
    void offAirBlackensOnlyTheEditedProgram() {
        DrivenWindow w;
        w->fadeBox->setChecked(false);
        w->scene()->layers = {solid(QColor(90, 90, 90))};
        w->take();
        w->chooseProgram(1);
        w->offAir();
        QCOMPARE(w->status->text(), QString("Pantallas de sala en negro."));
        w.step(0);
        QCOMPARE(w->hallMonitor->image.pixelColor(5, 5), QColor(0, 0, 0));
        QCOMPARE(w->programMonitor->image.pixelColor(5, 5), QColor(90, 90, 90));
        w->chooseProgram(0);
        w->offAir();
        QCOMPARE(w->status->text(), QString("Programa en negro (fuera del aire)."));
        // A frame was already composed at time 0, so the clock must pass 33,334 µs before another
        // can show the black picture.
        w.step(40000);
        QCOMPARE(w->programMonitor->image.pixelColor(5, 5), QColor(0, 0, 0));
    }

    void titleGoesToProgramOnlyAtTake() {
        DrivenWindow w;
        w->titleEdit->setText("Bienvenidos");
        w.step(0);
        QCOMPARE(w->programTitle, QString());
        QCOMPARE(QColor(w->programMonitor->image.pixel(100, 900)), QColor(0, 0, 0));
        // The pixel at (100, 900) lies inside the title's area. Preview shows the title straight
        // away, while the program stays black there until the take.
        QVERIFY(QColor(w->canvas->image.pixel(100, 900)) != QColor(0, 0, 0));
        w->fadeBox->setChecked(false);
        w->take();
        w.step(40000);
        QCOMPARE(w->programTitle, QString("Bienvenidos"));
        QVERIFY(QColor(w->programMonitor->image.pixel(100, 900)) != QColor(0, 0, 0));
    }

    // The limit is 500 UTF-16 units and the emoji takes two. After 499 letters only half of it
    // would fit, and a lone surrogate is not a character, so it is dropped whole. After 498
    // letters it fits exactly and the "b" behind it is cut.
    void titleFieldKeepsWholeCharactersAt500() {
        DrivenWindow w;
        const QString pray = QString::fromUtf8("🙏");
        w->titleEdit->setText(QString(499, u'a') + pray);
        QCOMPARE(w->titleEdit->text(), QString(499, u'a'));
        w->titleEdit->setText(QString(498, u'a') + pray + "b");
        QCOMPARE(w->titleEdit->text(), QString(498, u'a') + pray);
        // Typed or pasted into the middle of a full field, the half is dropped too.
        w->titleEdit->setText(QString(499, u'a'));
        w->titleEdit->setCursorPosition(10);
        w->titleEdit->insert(pray);
        QCOMPARE(w->titleEdit->text(), QString(499, u'a'));
    }

    // scene() repairs what it finds: an empty list gets a fresh "Escena 1", and an index past the
    // end falls back to the last scene, so index 7 of two scenes gives "B".
    void scenePrefersAValidIndex() {
        DrivenWindow w;
        w->scenes[0].clear();
        SceneDef* s = w->scene();
        QCOMPARE(w->scenes[0].size(), size_t(1));
        // Read s before the push_back below, which may move the vector's elements and leave the
        // pointer dangling.
        QCOMPARE(s->name, QString("Escena 1"));
        w->scenes[0].push_back(SceneDef{"B", {}});
        w->current[0] = 7;
        QCOMPARE(w->scene()->name, QString("B"));
    }

    void spaceTakesUnlessATextFieldHasFocus() {
        DrivenWindow w;
        w->show();
        // Keyboard focus works only in a window that is on screen, so the test waits for it before
        // calling setFocus().
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w->fadeBox->setChecked(false);
        w->scene()->layers = {solid(QColor(1, 2, 3))};
        w->titleEdit->setFocus();
        QTest::keyClick(w->titleEdit, Qt::Key_Space);
        QCOMPARE(w->titleEdit->text(), QString(" "));
        // The stream program starts with no layers, so 0 means the space only typed a character,
        // and 1 further down means that the take went through.
        QCOMPARE(w->streamProgram.layers.size(), size_t(0));
        w->takeButton->setFocus();
        QTest::keyClick(w->takeButton, Qt::Key_Space);
        QCOMPARE(w->streamProgram.layers.size(), size_t(1));
    }

    void actionReportsThrownErrorsTranslated() {
        orvessa_i18n::language() = "en";
        DrivenWindow w;
        // The button is made a child of the window so that it is destroyed with it.
        auto* b = StudioWindow::button("x");
        b->setParent(w.window.get());
        // action() ties the callback to the button and catches what it throws. The Spanish message
        // of the exception serves as the key for the translation, which reaches both the box and
        // the status line.
        w->action(b, [] { throw std::runtime_error("Imagen inválida o demasiado grande"); });
        BoxAnswerer answer(*w.window, QMessageBox::Ok);
        b->click();
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QString("Sorvanta"));
        QCOMPARE(answer.text, QString("Invalid or too large image"));
        QCOMPARE(w->status->text(), QString("Invalid or too large image"));
    }

    void closingWithoutOutputsAsksNothing() {
        DrivenWindow w;
        w->show();
        QVERIFY(w->close());
        QVERIFY(!w->timer.isActive());
    }

    void hallButtonWithNoMonitorDoesNothing() {
        DrivenWindow w;
        // An empty list stands for a machine with no monitor to choose.
        w->screenBox->clear();
        w->hallButton->click();
        QVERIFY(!w->hallWindow->isVisible());
        QCOMPARE(w->hallButton->text(), QString("Pantallas de sala en el monitor elegido"));
    }

    void hallButtonShowsAndHidesTheHallWindow() {
        DrivenWindow w;
        QVERIFY(w->screenBox->count() >= 1);
        w->screenBox->setCurrentIndex(0);
        w->hallButton->click();
        QVERIFY(w->hallWindow->isVisible());
        QCOMPARE(w->hallButton->text(), QString("Ocultar pantallas de sala (Esc)"));
        w->hallButton->click();
        QVERIFY(!w->hallWindow->isVisible());
        QCOMPARE(w->hallButton->text(), QString("Pantallas de sala en el monitor elegido"));
    }

    void screenRemovalHidesTheHallWindowAndKeepsGoing() {
        DrivenWindow w;
        w->screenBox->setCurrentIndex(0);
        w->hallButton->click();
        // Emptying the list first proves that screenRemoved() fills it again from the screens Qt
        // reports.
        w->screenBox->clear();
        w->screenRemoved();
        QVERIFY(!w->hallWindow->isVisible());
        QCOMPARE(w->screenBox->count(), int(QGuiApplication::screens().size()));
        QCOMPARE(w->status->text(), QString::fromUtf8("Pantalla desconectada; Programa y salidas continúan."));
    }

    void languageSwitchStoresTheChoiceAndKeepsTheRunningLanguage() {
        DrivenWindow w;
        w->settings.remove("language");
        // Answering No leaves the window running in Spanish, yet the choice is stored and the box
        // stays on English.
        BoxAnswerer answer(*w.window, QMessageBox::No);
        w->languageBox->setCurrentIndex(1);
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QString("Idioma"));
        QCOMPARE(w->settings.value("language").toString(), QString("en"));
        QCOMPARE(orvessa_i18n::language(), QString("es"));
        QCOMPARE(w->languageBox->currentIndex(), 1);
        // Choosing the running language again does nothing.
        w->settings.remove("language");
        w->languageBox->setCurrentIndex(0);
        QVERIFY(!w->settings.contains("language"));
    }

    void captionsExpireAfterFortySeconds() {
        DrivenWindow w;
        w->captionText = "Dios es amor";
        w->captionLines = {"Dios es amor"};
        w->lastCaptionAt = w.wallMs;
        // wallMs counts milliseconds and is moved by hand, apart from the frame clock that step()
        // moves. At exactly 40,000 ms the caption stays; one more millisecond removes it.
        w.wallMs += 40000;
        w.step(40000);
        QCOMPARE(w->captionText, QString("Dios es amor"));
        w.wallMs += 1;
        w.step(40000);
        QVERIFY(w->captionText.isEmpty());
        QVERIFY(w->captionLines.isEmpty());
    }

    void diagnosticLineEveryNinetyCameraFrames() {
        DrivenWindow w;
        w.step(0);
        QVERIFY(w->camera);
        // The count is set by hand to the first multiple of 90; the next test uses 180 for the
        // second.
        w->camera->frames = 90;
        w->camera->frame = orvessa::Frame(40, 30);
        std::fill(w->camera->frame.data.begin(), w->camera->frame.data.end(), uint8_t(10));
        // The log is appended to, so the size before the call marks where this test's own lines
        // begin.
        const qint64 before = QFileInfo(StudioWindow::logPath()).size();
        qputenv("SORVANTA_DIAG", "");
        w->logDiagnostics();
        w->logDiagnostics();  // the same frame count logs once
        qunsetenv("SORVANTA_DIAG");
        QFile log(StudioWindow::logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        log.seek(before);
        // Only the DIAG lines: the media framework may log from its own threads meanwhile.
        const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts).filter("  DIAG ");
        QCOMPARE(lines.size(), 1);
        // 31-fold of the red bytes at (36, 27) and (36, 34 is outside): one sample.
        QVERIFY2(lines[0].contains(QString("  DIAG frames=90 media=%1 capas=1 latest=40x30 centro=10,10,10 nieve=10 "
                                           "preparado.centro=")
                                       .arg(quintptr(w->camera.get()))),
                 qPrintable(lines[0]));
        QVERIFY(lines[0].endsWith(" active=1"));
        const QString dir = QFileInfo(StudioWindow::logPath()).absolutePath();
        QVERIFY(QFile::exists(dir + "/camara-latest.png"));
        QVERIFY(QFile::exists(dir + "/preparacion.png"));
    }

    void diagnosticLineOfAnEmptyFrameSaysVacio() {
        DrivenWindow w;
        w.step(0);
        w->camera->frames = 180;
        w->camera->frame = orvessa::Frame();
        const qint64 before = QFileInfo(StudioWindow::logPath()).size();
        w->logDiagnostics();
        QFile log(StudioWindow::logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        log.seek(before);
        QVERIFY(QString::fromUtf8(log.readAll()).contains("latest=0x0 centro=vacio nieve=0 preparado.centro="));
    }

    void creditsNameTheLogInEnglish() {
        orvessa_i18n::language() = "en";
        DrivenWindow w;
        BoxAnswerer ok(*w.window, QMessageBox::Ok);
        w->creditsButton->click();
        QVERIFY(ok.seen);
        QCOMPARE(ok.title, QString::fromUtf8("Sorvanta · credits and licenses"));
        QVERIFY2(ok.text.endsWith("Technical log: " + StudioWindow::logPath()), qPrintable(ok.text));
        QVERIFY(QFileInfo(QFileInfo(StudioWindow::logPath()).absolutePath()).isDir());
    }

    void creditsOpenTheLogFolderBeforeAnyLogExists() {
        DrivenWindow w;
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir(folder).removeRecursively());
        // Stands in for the message box: it returns the button the operator would press, or null
        // when the box has no such button.
        sorvanta_test::Installed<sorvanta_test::MessageFn> openFolder(
            *w.window, &Dialogs::message, [](QMessageBox& box) -> QAbstractButton* {
                for (QAbstractButton* b : box.buttons())
                    if (b->text() == QString::fromUtf8("Abrir carpeta del registro")) return b;
                return nullptr;
            });
        openedUrls.clear();
        // The desktop's file browser, as this test's own handler of file URLs.
        QDesktopServices::setUrlHandler("file", this, "openedByDesktop");
        w->creditsButton->click();
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(openedUrls, QList<QUrl>{QUrl::fromLocalFile(folder)});
        QVERIFY(QFileInfo(folder).isDir());
        // Opening the folder creates the folder but no empty log file in it.
        QVERIFY(!QFileInfo::exists(folder + "/Sorvanta.log"));
    }

    // No xdg-open on PATH, as on a machine installed without the package's
    // recommendations: the operator is told why nothing opened.
    void creditsSayWhyTheLogFolderDidNotOpen() {
        DrivenWindow w;
        QTemporaryDir emptyPath;
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", emptyPath.path().toUtf8());
        QStringList warnings;
        sorvanta_test::Installed<sorvanta_test::MessageFn> answer(
            *w.window, &Dialogs::message, [&warnings](QMessageBox& box) -> QAbstractButton* {
                for (QAbstractButton* b : box.buttons())
                    if (b->text() == QString::fromUtf8("Abrir carpeta del registro")) return b;
                warnings << box.text();
                return nullptr;
            });
        w->creditsButton->click();
        // Restored before the comparisons, because a failing QCOMPARE returns from the test at
        // once and would leave PATH empty for the tests that follow.
        qputenv("PATH", savedPath);
        const QString folder = QFileInfo(StudioWindow::logPath()).absolutePath();
        const QString told = QString::fromUtf8("No se pudo abrir la carpeta del registro %1: falta el programa que "
                                               "abre carpetas (xdg-open, del paquete xdg-utils).")
                                 .arg(folder);
        QCOMPARE(warnings, QStringList{told});
        QCOMPARE(w->status->text(), told);
    }

    void tabsComeInTheirOrder() {
        DrivenWindow w;
        QCOMPARE(w->tabs->count(), 5);
        QCOMPARE(w->tabs->tabText(0), QString("Escena y fuentes"));
        QCOMPARE(w->tabs->tabText(1), QString("Fuentes y pantallas"));
        QCOMPARE(w->tabs->tabText(2), QString("Audio"));
        QCOMPARE(w->tabs->tabText(3), QString("Transmitir y grabar"));
        QCOMPARE(w->tabs->tabText(4), QString::fromUtf8("Traducción IA y Biblia"));
        QCOMPARE(w->tabs->currentIndex(), 0);
        QCOMPARE(w->takeButton->objectName(), QString("take"));
        QCOMPARE(w->offAirButton->objectName(), QString("offair"));
        QCOMPARE(w->windowTitle(), QString::fromUtf8("Sorvanta · Brenmoor"));
    }

public slots:
    // Must remain a slot: setUrlHandler() finds it by the name given as a string.
    void openedByDesktop(const QUrl& url) { openedUrls << url; }

private:
    QList<QUrl> openedUrls;
};

SORVANTA_TEST_MAIN(WindowTest, X11)
#include "tst_window.moc"
