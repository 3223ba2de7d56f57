// A destination whose server goes away and comes back while the window
// streams and records: it waits and tries again by itself, the recording
// goes on, and the server receives the stream again.
#include "WindowFixture.h"
#include "output/OutputTestKit.h"
#include "output/RtmpServer.h"
#include "output/StreamProbe.h"
#include "support/TestMain.h"

#include <QRegularExpression>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>

using sorvanta_test::DrivenWindow;
using sorvanta_test::FileAnswer;
using sorvanta_test::runFor;
using sorvanta_test::runUntil;

class WindowReconnectTest : public QObject {
    Q_OBJECT
    QTemporaryDir files;

    // The same schedule on every row, shorter: 0.3 s, 0.6 s, then every second.
    static void shortenRetries(StudioWindow& window) {
        for (Destination& d : window.destinations) d.schedule = Backoff{300'000, 1'000'000, 60'000'000};
    }

    static QString serverTemplate() { return QString(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in"; }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { orvessa_i18n::language() = "es"; }

    void killedServerComesBackAndTheStreamResumes() {
        output_test::RtmpServer server(serverTemplate());
        QVERIFY2(server.started(), qPrintable(server.log()));
        DrivenWindow w;
        shortenRetries(*w.window);
        Destination& d = w->destinations[3];
        d.server->setText(server.url("rec"));
        d.key->setText("vuelve");
        d.button->click();
        QVERIFY(d.output);
        {
            FileAnswer answer(*w.window, files.filePath("culto.webm"));
            w->recordButton->click();
            QVERIFY(answer.seen);
        }
        QVERIFY(sorvanta_test::recordingOpened(*w.window));
        QVERIFY(runUntil(*w.window, [&] {
            return d.output && d.output->connected && d.output->videoTime >= 15 * Output::frameDurationNs;
        }));
        const qint64 logStart = output_test::logSize();

        server.stop();
        QVERIFY(runUntil(*w.window, [&] { return d.status->text().startsWith(QString::fromUtf8("Reconectando…")); }));
        QCOMPARE(d.button->text(), QString("Detener"));
        QVERIFY(!w->formatBox->isEnabled());
        QVERIFY(runUntil(*w.window, [&] { return d.retry.attempt >= 3; }));  // refused while the server is away
        QCOMPARE(d.status->text(), QString::fromUtf8("Reconectando… (intento %1)").arg(d.retry.attempt));
        QVERIFY(w->recording && w->recording->ok);

        QVERIFY(server.start());
        // Back within one step of the schedule: the attempt that was waited
        // for or under way when the server came back, or the next one. Told
        // by the attempts, not the clock, so a busy machine cannot change it.
        const int attemptAtRestart = d.retry.attempt;
        int lastAttempt = attemptAtRestart;
        QVERIFY(runUntil(*w.window, [&] {
            if (d.retry.active) lastAttempt = d.retry.attempt;
            return server.recordings("vuelve").size() == 2;
        }));
        QVERIFY2(lastAttempt <= attemptAtRestart + 1,
                 qPrintable(
                     QString("attempt %1 at the restart, back at attempt %2").arg(attemptAtRestart).arg(lastAttempt)));
        QVERIFY(runUntil(*w.window, [&] {
            return d.status->text() == QString::fromUtf8("Reconectado · confirma recepción en la plataforma");
        }));
        QCOMPARE(d.button->text(), QString("Detener"));
        // Two seconds of pictures into the new connection, however many of
        // them a busy machine manages to encode.
        QVERIFY(runUntil(*w.window, [&] { return d.output && d.output->videoTime >= 60 * Output::frameDurationNs; }));
        QVERIFY(w->recording && w->recording->ok);
        const QString log = output_test::logSince(logStart);
        QVERIFY2(log.contains("Salida Otro RTMP: reconectada tras "), qPrintable(log));
        QVERIFY(!log.contains("vuelve"));

        w->stopStreams();
        QCOMPARE(d.status->text(), QString("Detenido"));
        // One summary for the whole run, both connections counted.
        static const QRegularExpression summary(QString::fromUtf8(
            "^Resumen de Otro RTMP: 0:00:\\d\\d · (\\d+) fotogramas enviados, \\d+ perdidos · \\d+ kbit/s de media · "
            "reconexiones: 1$"));
        const QRegularExpressionMatch run = summary.match(w->summaryText->text());
        QVERIFY2(run.hasMatch(), qPrintable(w->summaryText->text()));
        QVERIFY(run.captured(1).toULongLong() >= 75);  // 15 before the loss, 60 after
        const QStringList segments = server.recordings("vuelve");
        QCOMPARE(segments.size(), 2);
        std::vector<output_test::Packet> second;
        QTRY_VERIFY_WITH_TIMEOUT(
            (second = output_test::probePackets(segments[1]),
             std::count_if(second.begin(), second.end(), [](const output_test::Packet& p) { return p.video; }) >= 5),
            10000);
    }

    void stopDuringTheWaitEndsTheRetries() {
        output_test::RtmpServer server(serverTemplate());
        QVERIFY(server.started());
        DrivenWindow w;
        shortenRetries(*w.window);
        Destination& d = w->destinations[1];
        d.server->setText(server.url("rec"));
        d.key->setText("clave");
        d.button->click();
        QVERIFY(runUntil(*w.window, [&] { return d.output && d.output->connected; }));
        server.stop();
        QVERIFY(runUntil(*w.window, [&] { return d.retry.active && !d.output; }));
        QVERIFY(!w->formatBox->isEnabled());
        d.button->click();  // the operator's Stop
        QCOMPARE(d.button->text(), QString("Iniciar"));
        QCOMPARE(d.status->text(), QString("Detenido"));
        QVERIFY(w->formatBox->isEnabled());
        QVERIFY(server.start());
        runFor(*w.window, 1500);  // longer than any wait of the schedule
        QVERIFY(!d.output && !d.retry.active);
        QCOMPARE(server.recordings("clave").size(), 1);  // the first session only
    }

    // The disk of the recording's folder fills while the window records:
    // the recording ends itself, saved, and the status line says why.
    void aFillingDiskEndsTheRecordingSaved() {
        std::atomic<qint64> free{300'000'000};  // less than 10 minutes at the recording's bitrate
        const DiskWatch::Query diskQuery = [&](const QString&) { return free.load(); };
        const QString path = files.filePath("disco.webm");
        DrivenWindow w;
        w->diskSpace = diskQuery;
        shortenRetries(*w.window);
        {
            FileAnswer answer(*w.window, path);
            w->recordButton->click();
        }
        QVERIFY(sorvanta_test::recordingOpened(*w.window));
        QCOMPARE(w->status->text(),
                 QString::fromUtf8("Grabando Programa y audio seleccionado. Queda poco espacio en el "
                                   "disco: menos de 10 minutos de grabación"));
        QVERIFY(runUntil(*w.window, [&] { return w->recording->videoTime >= 15 * Output::frameDurationNs; }));
        free = 150'000'000;
        QVERIFY(runUntil(
            *w.window, [&] { return !w->recording; }, 20000));
        QCOMPARE(w->status->text(), QString::fromUtf8("Disco casi lleno: la grabación se detuvo y se guardó"));
        QCOMPARE(w->recordButton->text(), QString::fromUtf8("● Grabar"));
        QVERIFY(w->formatBox->isEnabled());
        QVERIFY(output_test::decodeRecording(path).complete);
    }
};

SORVANTA_TEST_MAIN(WindowReconnectTest, Offscreen)
#include "tst_window_reconnect.moc"
