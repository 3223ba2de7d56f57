// Every way the studio ends, inside the event loop the program runs: the
// operator's close with the hall screens open on the second X screen ends
// the loop (and so the process), and a termination signal while recording
// closes without a question, the WebM finished up to the moment of the
// signal, a question already open included.
#include "app/TerminationSignals.h"
#include "output/OutputTestKit.h"
#include "support/TestMain.h"
#include "ui/Picture.h"
#include "window/WindowFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gst/pbutils/pbutils.h>
#include <unistd.h>

using namespace sorvanta_test;

namespace {

// Runs the application's event loop as main() does, until something ends
// it; a loop still running after a minute is ended with code 2.
int runEventLoop() {
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    limit.start(60000);
    return QApplication::exec();
}

// The duration the file's header gives, in seconds; negative when none.
double headerSeconds(const QString& path) {
    orvessa::ErrorRef error;
    GstDiscoverer* discoverer = gst_discoverer_new(20 * GST_SECOND, error.out());
    if (!discoverer) return -1;
    const QByteArray uri = gst_filename_to_uri(path.toUtf8().constData(), nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), error.out());
    double seconds = -1;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK &&
        GST_CLOCK_TIME_IS_VALID(gst_discoverer_info_get_duration(info)))
        seconds = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
    if (info) g_object_unref(info);
    g_object_unref(discoverer);
    return seconds;
}

QByteArray logText() {
    QFile file(StudioWindow::logPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void startRecording(StudioWindow& w, const QString& path) {
    FileAnswer answer(w, path);
    w.recordButton->click();
    QVERIFY(sorvanta_test::recordingOpened(w) && w.recording->ok);
}

// The window's timer on the real clock, as runUntil sets it, for the event loop.
void runOnTheRealClock(StudioWindow& w) {
    w.startTime += g_get_monotonic_time() - w.monotonicClock();
    w.monotonicClock = [] { return qint64(g_get_monotonic_time()); };
    w.nextFrame = g_get_monotonic_time();
    w.timer.start();
}

}  // namespace

class ClosingTest : public QObject {
    Q_OBJECT
    QTemporaryDir files;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(files.isValid());
    }

    void closingWithTheHallScreensOpenEndsTheEventLoop() {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        DrivenWindow w;
        w->show();
        w->screenBox->setCurrentIndex(1);
        w->hallButton->click();
        Picture* hall = w->hallWindow;
        QVERIFY(QTest::qWaitForWindowExposed(hall, 30000));
        QCOMPARE(hall->screen(), QGuiApplication::screens().at(1));

        QTimer::singleShot(0, w.window.get(), [&] { w->close(); });
        QCOMPARE(runEventLoop(), 0);
        QVERIFY(!w->isVisible());
        QVERIFY(!hall->isVisible());
    }

    void aTerminationSignalWhileRecordingFinishesTheFileAndEndsTheLoop() {
        const QString path = files.filePath("senal.webm");
        guint64 atSignal = 0;
        {
            DrivenWindow w;
            w->show();
            TerminationSignals termination;
            QVERIFY(termination.installed());
            termination.onSignal = [&](const char* name) {
                w->closeWithoutQuestions(QString("Señal %1: el estudio se cierra sin preguntar").arg(name));
            };
            BoxAnswerer none(*w.window, QMessageBox::No);
            startRecording(*w.window, path);
            QVERIFY(runUntil(*w.window, [&] { return w->recording->videoTime >= 45 * Output::frameDurationNs; }));
            runOnTheRealClock(*w.window);
            QTimer::singleShot(0, w.window.get(), [&] {
                atSignal = w->recording->videoTime;
                ::kill(::getpid(), SIGTERM);
            });
            QCOMPARE(runEventLoop(), 0);
            QCOMPARE(none.count, 0);  // nothing was asked
            QVERIFY(!w->recording);
            QVERIFY(!w->isVisible());
        }
        QVERIFY(logText().contains(QString::fromUtf8("Señal SIGTERM: el estudio se cierra sin preguntar").toUtf8()));
        QVERIFY(logText().contains(QString::fromUtf8("UI: Grabación guardada correctamente").toUtf8()));
        const output_test::Decoded decoded = output_test::decodeRecording(path);
        QVERIFY(decoded.complete);  // both streams decode to their end
        QVERIFY(!decoded.frameTimes.empty());
        const double signalSeconds = double(atSignal) / GST_SECOND;
        const double lastFrame = double(decoded.frameTimes.back() + Output::frameDurationNs) / GST_SECOND;
        QVERIFY2(lastFrame >= signalSeconds - 0.5,
                 qPrintable(QString("plays to %1 s, signal at %2 s").arg(lastFrame).arg(signalSeconds)));
        const double header = headerSeconds(path);
        QVERIFY2(header >= signalSeconds - 0.5,
                 qPrintable(QString("header says %1 s, signal at %2 s").arg(header).arg(signalSeconds)));
    }

    void aSignalWhileTheOutputsQuestionIsOpenClosesWithoutTheAnswer() {
        const QString path = files.filePath("pregunta.webm");
        {
            DrivenWindow w;
            w->show();
            TerminationSignals termination;
            termination.onSignal = [&](const char* name) { w->closeWithoutQuestions(QString("Señal %1").arg(name)); };
            startRecording(*w.window, path);
            QVERIFY(runUntil(*w.window, [&] { return w->recording->videoTime >= 15 * Output::frameDurationNs; }));
            int asked = 0;
            w->dialogs.message = [&](QMessageBox& box) -> QAbstractButton* {
                ++asked;
                // The signal comes while the operator reads the question,
                // who then answers No.
                ::kill(::getpid(), SIGTERM);
                QElapsedTimer waited;
                waited.start();
                while (w->askOnClose && waited.elapsed() < 20000) QTest::qWait(10);
                return box.button(QMessageBox::No);
            };
            QVERIFY(w->close());
            QCOMPARE(asked, 1);
            QVERIFY(!w->recording);
        }
        QVERIFY(output_test::decodeRecording(path).complete);
    }
};

SORVANTA_TEST_MAIN(ClosingTest, X11TwoScreens)
#include "tst_closing.moc"
