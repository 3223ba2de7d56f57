// A recording's file is opened off the interface thread: with the disk's
// free-space answer held back (as a disk that does not answer holds it),
// the stream running beside it keeps receiving pictures, the record button
// says the file is being opened and takes no second press, and the
// recording starts once the disk answers.
#include "WindowFixture.h"
#include "output/DiskWatch.h"
#include "output/RtmpServer.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>

using sorvanta_test::DrivenWindow;
using sorvanta_test::FileAnswer;
using sorvanta_test::runUntil;

class RecordingOpenTest : public QObject {
    Q_OBJECT
private slots:
    void aSlowDiskCostsTheStreamNoPicture() {
        output_test::RtmpServer server(QString(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in");
        QVERIFY2(server.started(), qPrintable(server.log()));
        std::atomic<bool> answer{false};
        std::atomic<int> asked{0};
        // Worker thread: the free-space query waits until the test lets it answer.
        const DiskWatch::Query diskQuery = [&](const QString&) {
            ++asked;
            while (!answer.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return qint64(100'000'000'000);
        };
        QTemporaryDir files;
        DrivenWindow w;
        w->diskSpace = diskQuery;
        Destination& other = w->destinations[3];
        other.server->setText(server.url("live"));
        other.key->setText("disco-lento");
        other.button->click();
        QVERIFY(runUntil(*w.window, [&] { return other.output && other.output->pushedFrames > 30; }));

        {
            FileAnswer file(*w.window, files.filePath("lento.webm"));
            w->recordButton->click();
            QVERIFY(file.seen);
        }
        QCOMPARE(w->recordButton->text(), QString::fromUtf8("Abriendo archivo…"));
        QVERIFY(!w->recordButton->isEnabled());
        QVERIFY(!w->formatBox->isEnabled());  // the format waits for this recording too
        w->toggleRecording();                 // a second press asks nothing
        const guint64 before = other.output->pushedFrames;
        QVERIFY(runUntil(
            *w.window, [&] { return other.output->pushedFrames > before + 30; }, 20000));
        QVERIFY(!w->recording);
        QCOMPARE(asked.load(), 1);

        answer = true;
        QVERIFY(runUntil(
            *w.window, [&] { return w->recording && w->recording->videoTime > 0; }, 20000));
        QCOMPARE(w->recordButton->text(), QString::fromUtf8("■ Detener grabación"));
        QVERIFY(w->recordButton->isEnabled());
        QCOMPARE(w->status->text(), QString("Grabando Programa y audio seleccionado."));
        w->recordButton->click();
        QVERIFY(runUntil(
            *w.window, [&] { return !w->recording; }, 20000));
        w->stopStreams();
    }

    void aRefusedOpenSaysWhyAndRecordsNothing() {
        const DiskWatch::Query diskQuery = [](const QString&) { return qint64(1'000'000); };
        QTemporaryDir files;
        DrivenWindow w;
        w->diskSpace = diskQuery;
        sorvanta_test::BoxAnswerer box(*w.window, QMessageBox::Ok);
        {
            FileAnswer file(*w.window, files.filePath("lleno.webm"));
            w->recordButton->click();
        }
        QVERIFY(!sorvanta_test::recordingOpened(*w.window));
        QTRY_VERIFY_WITH_TIMEOUT(box.seen, 20000);
        const QString refused = QString::fromUtf8("No hay espacio suficiente en el disco para grabar");
        QCOMPARE(box.text, refused);
        QCOMPARE(w->status->text(), refused);
        QCOMPARE(w->recordButton->text(), QString::fromUtf8("● Grabar"));
        QVERIFY(w->recordButton->isEnabled());
        QVERIFY(w->formatBox->isEnabled());
    }
};

SORVANTA_TEST_MAIN(RecordingOpenTest, Offscreen)
#include "tst_recording_open.moc"
