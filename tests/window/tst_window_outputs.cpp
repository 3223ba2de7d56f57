// The window's outputs end to end: a destination streaming to a real RTMP
// server on loopback (nginx with its RTMP module), a WebM recording decoded
// back, the keys through the session's Secret Service, the format lock and
// the guards that refuse changes while something is sent or recorded.
#include "WindowFixture.h"
#include "keys/KeyStore.h"
#include "output/OutputTestKit.h"
#include "output/RtmpServer.h"
#include "support/TestMain.h"
#include "support/Typing.h"
#include "ui/Canvas.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using sorvanta_test::BoxAnswerer;
using sorvanta_test::DrivenWindow;
using sorvanta_test::FileAnswer;
using sorvanta_test::runUntil;

static Layer solid(QColor colour) {
    Layer layer;
    layer.kind = Layer::Color;
    layer.fill = colour;
    return layer;
}

// The helpers act through the window's own widgets, and the streaming tests use row 3 because its
// server is free text. Tests that stream start an RTMP server of their own, while files go to one
// temporary directory shared by the whole class, so each recording needs a name that no other test
// uses.
class WindowOutputsTest : public QObject {
    Q_OBJECT
    QTemporaryDir files;

    // The source directory is a macro set by the build, so the template is found from whatever
    // directory the test is run in.
    static QString serverTemplate() { return QString(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in"; }

    // Starts the free destination (row 3) towards `server` with `key`.
    static void startOther(StudioWindow& w, const QString& server, const QString& key) {
        Destination& d = w.destinations[3];
        d.server->setText(server);
        d.key->setText(key);
        // The same button stops a destination that is already running, so this helper suits only a
        // stopped row. The fields are filled first because the click reads them.
        d.button->click();
    }

    // Starts a recording through the record button and its save dialog.
    static void startRecording(StudioWindow& w, const QString& path) {
        // The answerer has to be in place before the click, because the dialog opens and is
        // answered inside it.
        FileAnswer answer(w, path);
        w.recordButton->click();
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QString("Grabar Programa"));
        QCOMPARE(w.recordButton->text(), QString::fromUtf8("Abriendo archivo…"));
        // The file is opened in the background after the dialog closes. Waiting for it here lets
        // callers use w.recording as soon as the helper returns.
        QVERIFY(sorvanta_test::recordingOpened(w));
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { orvessa_i18n::language() = "es"; }

    void streamAndRecordingGoOutAndComeBack() {
        output_test::RtmpServer server(serverTemplate());
        QVERIFY2(server.started(), qPrintable(server.log()));
        DrivenWindow w;
        // Without the fade, Program holds the plain colour from the take onwards, which the pixel
        // comparison after decoding relies on.
        w->fadeBox->setChecked(false);
        w->scene()->layers = {solid(QColor(30, 140, 220))};
        w->take();
        const qint64 logStart = output_test::logSize();
        startOther(*w.window, server.url("live"), "zqxjw-123");
        QVERIFY(w->destinations[3].output);
        QCOMPARE(w->destinations[3].button->text(), QString("Detener"));
        QCOMPARE(w->destinations[3].status->text(),
                 QString::fromUtf8("Enviando · confirma recepción en la plataforma"));
        QVERIFY(!w->formatBox->isEnabled());
        QCOMPARE(w->formatBox->toolTip(), QString::fromUtf8("Detén transmisiones y grabación para cambiar el formato"));
        const QString log = output_test::logSince(logStart);
        // "zqxjw-123" has 9 characters; the log line gives the length of the key in place of the
        // key.
        QVERIFY2(log.contains("Salida Otro RTMP: servidor=" + server.url("live") + " clave: 9 caracteres"),
                 qPrintable(log));
        QVERIFY(!log.contains("zqxjw"));  // letters found in no other log line

        startRecording(*w.window, files.filePath("culto"));  // typed without ".webm"
        const QString path = files.filePath("culto.webm");   // the window adds it
        QCOMPARE(w->recordButton->text(), QString::fromUtf8("■ Detener grabación"));
        QCOMPARE(w->status->text(), QString("Grabando Programa y audio seleccionado."));

        output_test::RtmpReader reader(server.url("live") + "/zqxjw-123");
        QVERIFY(runUntil(*w.window, [&] {
            reader.drain();
            return reader.pictures() > 10 && reader.audioBuffers() > 10;
        }));
        QCOMPARE(reader.intField(0, "width"), 1920);
        QCOMPARE(reader.intField(0, "height"), 1080);
        QVERIFY(reader.h264Caps().startsWith("video/x-h264"));
        QVERIFY(reader.aacCaps().startsWith("audio/mpeg"));
        // The stream can reach the player within the recording's first ten
        // frames: the recording is fed a second of pictures before it stops,
        // however fast this machine encodes them.
        QVERIFY(runUntil(*w.window, [&] { return w->recording->videoTime >= 30 * Output::frameDurationNs; }));

        // The first press only begins the finish. The recording object stays until its file is
        // done, which is why the wait below watches for it to become null.
        w->recordButton->click();
        QCOMPARE(w->recordButton->text(), QString("Finalizando..."));
        w->recordButton->click();  // a second press only shows it again
        QCOMPARE(w->recordButton->text(), QString("Finalizando..."));
        QVERIFY(runUntil(*w.window, [&] { return !w->recording; }));
        QCOMPARE(w->recordButton->text(), QString::fromUtf8("● Grabar"));
        QCOMPARE(w->status->text(), QString::fromUtf8("Grabación guardada correctamente"));
        QVERIFY(QFileInfo::exists(path));
        const output_test::Decoded decoded = output_test::decodeRecording(path);
        QVERIFY(decoded.complete);
        QVERIFY(decoded.frames.size() > 10);
        // The picture in the file is the scene on Program.
        const auto& px = decoded.frames.back();
        // Encoding and colour conversion lose a little, so each channel may be off by up to 11:
        // the red of 30 passes from 19 to 41.
        QVERIFY2(qAbs(px[0] - 30) < 12 && qAbs(px[1] - 140) < 12 && qAbs(px[2] - 220) < 12,
                 qPrintable(QString("%1,%2,%3").arg(px[0]).arg(px[1]).arg(px[2])));
        QVERIFY(w->destinations[3].output);  // the stream went on
        // The recording's summary stays under the destinations: every
        // picture it counts is in the file, whose size it gives.
        QVERIFY(!w->summaryBox->isHidden());
        // The captures are the pictures recorded, the pictures lost, the path and the size. The
        // anchors at both ends make any extra text around the summary fail the match, including a
        // second line.
        static const QRegularExpression recorded(QString::fromUtf8(
            "^Resumen de la grabación: 0:00:\\d\\d · (\\d+) fotogramas grabados, (\\d+) perdidos · \\d+ kbit/s de "
            "media · (.*), (\\d+) MB$"));
        const QRegularExpressionMatch first = recorded.match(w->summaryText->text());
        QVERIFY2(first.hasMatch(), qPrintable(w->summaryText->text()));
        QCOMPARE(first.captured(1).toULongLong(), quint64(decoded.frames.size()));
        QCOMPARE(first.captured(3), path);
        // Megabytes are millions of bytes here, rounded to the nearest: 1,499,999 bytes show as 1
        // and 1,500,000 as 2, while a very short file can show 0.
        QCOMPARE(first.captured(4).toLongLong(), qRound64(double(QFileInfo(path).size()) / 1e6));

        w->stopStreams();
        QVERIFY(!w->destinations[3].output);
        QCOMPARE(w->destinations[3].status->text(), QString("Detenido"));
        QVERIFY(w->formatBox->isEnabled());
        QCOMPARE(w->formatBox->toolTip(), QString("Horizontal o vertical"));
        // The stream's summary follows, for the destination that ran only.
        const QStringList lines = w->summaryText->text().split('\n');
        QCOMPARE(lines.size(), 2);
        static const QRegularExpression sent(QString::fromUtf8(
            "^Resumen de Otro RTMP: 0:00:\\d\\d · (\\d+) fotogramas enviados, \\d+ perdidos · (\\d+) kbit/s de media "
            "· reconexiones: 0$"));
        const QRegularExpressionMatch stream = sent.match(lines[1]);
        QVERIFY2(stream.hasMatch(), qPrintable(lines[1]));
        QVERIFY(stream.captured(1).toULongLong() > 10);
        QVERIFY(stream.captured(2).toInt() > 0);
        const QString logged = output_test::logSince(logStart);
        QVERIFY2(logged.contains(lines[0]) && logged.contains(lines[1]), qPrintable(logged));
        // Closed by the operator, it is gone until the next output stops.
        QPushButton* close = w->summaryBox->findChild<QPushButton*>();
        QCOMPARE(close->text(), QString::fromUtf8("Cerrar resúmenes"));
        close->click();
        QVERIFY(w->summaryBox->isHidden());
        QVERIFY(w->summaryText->text().isEmpty());
    }

    void aServerThatGoesAwayEndsOnlyItsDestination() {
        output_test::RtmpServer server(serverTemplate());
        QVERIFY(server.started());
        DrivenWindow w;
        startOther(*w.window, server.url("live"), "clave");
        startRecording(*w.window, files.filePath("sigue.webm"));
        // Both running for a second of pictures before the server goes.
        QVERIFY(runUntil(*w.window, [&] {
            return w->recording->videoTime >= 30 * Output::frameDurationNs &&
                   w->destinations[3].output->videoTime >= 30 * Output::frameDurationNs;
        }));
        server.stop();
        // Losing the server clears output, but the row is not stopped: it waits for a new attempt
        // and its button still offers "Detener". A null output alone therefore does not mean that
        // the destination is idle.
        QVERIFY(runUntil(
            *w.window, [&] { return !w->destinations[3].output; }, 20000));
        // It waits to try again; Stop ends that at once.
        QCOMPARE(w->destinations[3].button->text(), QString("Detener"));
        QCOMPARE(w->destinations[3].status->text(), QString::fromUtf8("Reconectando… (intento 1)"));
        QVERIFY(w->recording && w->recording->ok);
        QVERIFY(!w->formatBox->isEnabled());
        w->destinations[3].button->click();
        QCOMPARE(w->destinations[3].button->text(), QString("Iniciar"));
        QVERIFY(!w->destinations[3].sending());
        // Stopped during the wait, the summary still counts the second of
        // pictures the lost connection sent.
        static const QRegularExpression summary(QString::fromUtf8(
            "^Resumen de Otro RTMP: 0:00:0[1-9] · (\\d+) fotogramas enviados, \\d+ perdidos · \\d+ kbit/s de media · "
            "reconexiones: 0$"));
        const QRegularExpressionMatch stopped = summary.match(w->summaryText->text());
        QVERIFY2(stopped.hasMatch(), qPrintable(w->summaryText->text()));
        QVERIFY(stopped.captured(1).toULongLong() >= 30);
    }

    void closingWithARecordingFinishesItsFile() {
        const QString path = files.filePath("cierre.webm");
        guint64 fedUntil = 0;
        {
            // The window is destroyed at the end of this block, so the decoding after it sees what
            // closing and destruction left on disk. fedUntil is declared outside because it is
            // needed once the window is gone.
            DrivenWindow w;
            w->show();
            startRecording(*w.window, path);
            // A second of pictures fed, however fast this machine encodes them.
            QVERIFY(runUntil(*w.window, [&] { return w->recording->videoTime >= 30 * Output::frameDurationNs; }));
            fedUntil = w->recording->videoTime;
            BoxAnswerer yes(*w.window, QMessageBox::Yes);
            QVERIFY(w->close());
            QVERIFY(yes.seen);
            QCOMPARE(yes.text, QString::fromUtf8("Hay salidas activas. ¿Detenerlas y cerrar?"));
        }
        const output_test::Decoded decoded = output_test::decodeRecording(path);
        QVERIFY(decoded.complete);
        // The file reaches the last pictures fed before closing: what was
        // queued is encoded, not cut off.
        QVERIFY(!decoded.frameTimes.empty());
        // The last frame may lie up to three frame durations before the time fed, about 100 ms at
        // 30 pictures a second: with one second fed, it must be at 0.9 s or later.
        QVERIFY2(
            decoded.frameTimes.back() + 3 * Output::frameDurationNs >= fedUntil,
            qPrintable(QString("last frame at %1 ns, fed until %2 ns").arg(decoded.frameTimes.back()).arg(fedUntil)));
    }

    void yesStopsTheOutputsBeforeTheUnsavedProjectIsAsked() {
        const QString path = files.filePath("antes.webm");
        const QString projectPath = files.filePath("antes.orvessa");
        DrivenWindow w;
        w->show();
        {
            // Saving first gives the project a state on disk to differ from. The rename afterwards
            // is then the unsaved change that brings up the second question.
            FileAnswer file(*w.window, projectPath);
            w->project(true);
        }
        w->scene()->name = "Cambiada";
        startRecording(*w.window, path);
        QVERIFY(runUntil(*w.window, [&] { return w->recording->videoTime >= 15 * Output::frameDurationNs; }));
        QStringList asked;
        // Both flags start at the value that fails, so the test cannot pass if the project
        // question is not reached.
        bool recordingAtProjectQuestion = true;
        bool fileCompleteAtProjectQuestion = false;
        w->dialogs.message = [&](QMessageBox& box) -> QAbstractButton* {
            asked << box.text();
            // The two questions are told apart by their buttons: the one about outputs has a Yes,
            // and button() gives null for the project one.
            if (box.button(QMessageBox::Yes)) return box.button(QMessageBox::Yes);
            recordingAtProjectQuestion = bool(w->recording);
            // Stopped recordings finish on tasks whose futures are kept in retiring. Waiting for
            // them before decoding avoids a race with the last writes to the file.
            for (auto& f : w->retiring) f.wait();
            fileCompleteAtProjectQuestion = output_test::decodeRecording(path).complete;
            return box.button(QMessageBox::Cancel);
        };
        QVERIFY(!w->close());  // the project's Cancel keeps the window
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0], QString::fromUtf8("Hay salidas activas. ¿Detenerlas y cerrar?"));
        QVERIFY(asked[1].startsWith("El proyecto tiene cambios sin guardar."));
        QVERIFY(!recordingAtProjectQuestion);
        QVERIFY(fileCompleteAtProjectQuestion);
        QCOMPARE(w->recordButton->text(), QString::fromUtf8("● Grabar"));
        QVERIFY(w->formatBox->isEnabled());
    }

    void closingAnsweredNoKeepsEverythingRunning() {
        DrivenWindow w;
        w->show();
        startRecording(*w.window, files.filePath("no.webm"));
        BoxAnswerer no(*w.window, QMessageBox::No);
        QVERIFY(!w->close());
        QVERIFY(no.seen);
        // The finishing flag is checked as well, since a recording that has begun to end can still
        // exist and report ok.
        QVERIFY(w->recording && w->recording->ok && !w->recording->finishing);
    }

    void languageAndProjectAreRefusedWhileOutputsRun() {
        DrivenWindow w;
        startRecording(*w.window, files.filePath("guardia.webm"));
        // Removed first, so that finding the setting afterwards would prove that the refused
        // change had been written.
        w->settings.remove("language");
        w->languageBox->setCurrentIndex(1);
        QCOMPARE(w->status->text(), QString::fromUtf8("Detén las salidas antes de cambiar el idioma."));
        QCOMPARE(w->languageBox->currentIndex(), 0);
        QVERIFY(!w->settings.contains("language"));
        BoxAnswerer warning(*w.window, QMessageBox::Ok);
        w->openProjectButton->click();
        QVERIFY(warning.seen);
        QCOMPARE(warning.text, QString::fromUtf8("Detén salidas antes de abrir/guardar proyecto"));
        // Disabling a box blocks only the user's input; setCurrentIndex() still changes it and
        // emits its signal, so the handler has to refuse by itself.
        w->formatBox->setCurrentIndex(1);  // disabled, and refused as a guard
        QCOMPARE(w->format, QSize(1920, 1080));
    }

    void anEmptyKeyFieldIsFilledFromTheStore() {
        output_test::RtmpServer server(serverTemplate());
        QVERIFY(server.started());
        // Stored keys are filed under "stream-" plus the destination's name, so a row that is
        // renamed would no longer find its key.
        QVERIFY(storeSecret("stream-Otro RTMP", "vkwqz-7781"));
        DrivenWindow w;
        const qint64 logStart = output_test::logSize();
        // A key made of spaces counts as empty and sends the start to the key store. The trailing
        // slash on the server must not make the address invalid.
        startOther(*w.window, server.url("live") + "/", "  ");
        // The key store answers on its worker; the row says it waits.
        QCOMPARE(w->destinations[3].button->text(), QString::fromUtf8("Esperando clave…"));
        QVERIFY(!w->destinations[3].button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w->destinations[3].output, 30000);
        QCOMPARE(w->destinations[3].button->text(), QString("Detener"));
        QVERIFY(w->destinations[3].button->isEnabled());
        QCOMPARE(w->destinations[3].key->text(), QString("vkwqz-7781"));
        const QString log = output_test::logSince(logStart);
        QVERIFY(log.contains("clave: 10 caracteres"));
        QVERIFY(!log.contains("vkwqz"));
        // The store outlives this window, so the key is taken out again for the tests that follow;
        // an empty value stands for no key.
        QVERIFY(storeSecret("stream-Otro RTMP", ""));
    }

    void stopWhileTheKeyIsReadStartsNothing() {
        output_test::RtmpServer server(serverTemplate());
        QVERIFY(server.started());
        QVERIFY(storeSecret("stream-Otro RTMP", "vkwqz-7781"));
        DrivenWindow w;
        startOther(*w.window, server.url("live"), "");
        // The stop follows the click directly, while the key is still being read. The answer that
        // arrives later must find the start withdrawn.
        w->stopStreams();
        QCOMPARE(w->destinations[3].button->text(), QString("Iniciar"));
        QVERIFY(w->destinations[3].button->isEnabled());
        // Waits for the worker so that the late answer has had its chance before the checks.
        // Checking at once would pass even if that answer went on to start a stream.
        QVERIFY(sorvanta_test::keyWorkerDone());
        QVERIFY(!w->destinations[3].sending());
        QCOMPARE(w->destinations[3].status->text(), QString("Detenido"));
        QVERIFY(storeSecret("stream-Otro RTMP", ""));
    }

    void startSelectedReportsEachFailureInItsRow() {
        output_test::RtmpServer server(serverTemplate());
        QVERIFY(server.started());
        DrivenWindow w;
        // Clears any stored Twitch key, so the lookup made for the empty field finds nothing and
        // the row fails.
        QVERIFY(storeSecret("stream-Twitch", ""));
        Destination& twitch = w->destinations[2];
        twitch.server->setText(server.url("live"));
        twitch.key->clear();
        twitch.enabled->setChecked(true);
        Destination& other = w->destinations[3];
        other.server->setText(server.url("live"));
        other.key->setText("sala");
        other.enabled->setChecked(true);
        // The row with a key starts inside this call, while Twitch has to wait for the key store.
        // Its failure arrives later, which is why the other output is checked again after it.
        w->startSelected();
        QVERIFY(other.output);
        QTRY_COMPARE_WITH_TIMEOUT(twitch.status->text(), QString::fromUtf8("Clave de transmisión inválida"), 30000);
        QVERIFY(!twitch.output);
        QVERIFY(other.output);
    }

    void badServerOrKeyIsRefusedThroughTheActionWrapper_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        // The server address is written to the log when a stream starts, so a key placed in its
        // query would end up there. An address with a query is refused for that reason alone, even
        // with a usable key in its own field.
        QTest::newRow("key as a query") << "rtmp://127.0.0.1/live?key=x"
                                        << "k"
                                        << "Servidor RTMP/RTMPS inválido. Separa la clave del servidor.";
        QTest::newRow("other scheme") << "http://127.0.0.1/live"
                                      << "k"
                                      << "Servidor RTMP/RTMPS inválido. Separa la clave del servidor.";
        QTest::newRow("key with an inner space") << "rtmp://127.0.0.1/live"
                                                 << "a b" << QString::fromUtf8("Clave de transmisión inválida");
    }
    void badServerOrKeyIsRefusedThroughTheActionWrapper() {
        QFETCH(QString, server);
        QFETCH(QString, key);
        QFETCH(QString, message);
        DrivenWindow w;
        // The refusal appears with the same text in a box and on the status line. The box is
        // answered inside the click, so its answerer must exist beforehand.
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        startOther(*w.window, server, key);
        QVERIFY(box.seen);
        QCOMPARE(box.text, message);
        QCOMPARE(w->status->text(), message);
        QVERIFY(!w->destinations[3].output);
        QVERIFY(w->formatBox->isEnabled());
    }

    void savingKeysStoresAllFourRows() {
        DrivenWindow w;
        // Typed by the operator: only edited rows are stored.
        for (int i = 0; i < 4; ++i) sorvanta_test::typeText(w->destinations[i].key, QString("k%1 ñ").arg(i));
        w->saveKeys();
        QTRY_COMPARE_WITH_TIMEOUT(w->status->text(), QString("Claves guardadas en Llavero / Credential Manager."),
                                  30000);
        QCOMPARE(readSecret("stream-YouTube"), QString::fromUtf8("k0 ñ"));
        QCOMPARE(readSecret("stream-Otro RTMP"), QString::fromUtf8("k3 ñ"));
        for (int i = 0; i < 4; ++i) {
            // The x and its Backspace mark the row as edited while adding no text. The second save
            // then writes an empty key, which clears the stored entry; QString() compares equal to
            // that empty result.
            QTest::keyClicks(w->destinations[i].key, "x");
            QTest::keyClick(w->destinations[i].key, Qt::Key_Backspace);
        }
        w->saveKeys();
        QVERIFY(sorvanta_test::keyWorkerDone());
        QCOMPARE(readSecret("stream-YouTube"), QString());
    }

    void presetsShowTheIngestAddresses() {
        DrivenWindow w;
        QCOMPARE(w->destinations[0].name, QString("YouTube"));
        QVERIFY(w->destinations[0].server->text().startsWith("rtmps://"));
        QVERIFY(w->destinations[0].server->text().endsWith("/live2"));
        QVERIFY(w->destinations[1].server->text().endsWith(":443/rtmp"));
        QVERIFY(w->destinations[2].server->text().startsWith("rtmp://"));
        QCOMPARE(w->destinations[3].name, QString("Otro RTMP"));
        // The free row offers only the scheme, which the operator completes. For the other rows
        // the checks look at the start or the end of the address, not at the whole of it.
        QCOMPARE(w->destinations[3].server->text(), QString("rtmp://"));
        QCOMPARE(w->destinations[3].key->echoMode(), QLineEdit::Password);
    }

    void projectRoundTripThroughTheWindowLeavesProgramsBlack() {
        DrivenWindow w;
        w->scene()->layers.push_back(solid(QColor(1, 2, 3)));
        w->scene()->name = "Culto";
        w->titleEdit->setText("Bienvenidos");
        w->bandCheck->setChecked(true);
        w->gainSlider->setValue(150);
        const QString path = files.filePath("culto.orvessa");
        {
            FileAnswer answer(*w.window, path);
            w->saveProjectButton->click();
            QVERIFY(answer.seen);
        }
        QVERIFY(QFileInfo::exists(path));
        // Program must hold the scene before the project is opened; otherwise finding it black
        // afterwards would prove nothing.
        w->fadeBox->setChecked(false);
        w->take();
        // The scenes, title and gain are moved away from what was saved, so the values compared
        // after opening can only come from the file.
        w->scenes[0].clear();
        w->titleEdit->clear();
        w->gainSlider->setValue(100);
        {
            FileAnswer answer(*w.window, path);
            w->openProjectButton->click();
            QVERIFY(answer.seen);
        }
        QCOMPARE(w->scenes[0].size(), size_t(1));
        QCOMPARE(w->scenes[0][0].name, QString("Culto"));
        QCOMPARE(w->scenes[0][0].layers.size(), size_t(2));
        QVERIFY(w->streamProgram.layers.empty());
        QVERIFY(w->hallProgram.layers.empty());
        QCOMPARE(w->titleEdit->text(), QString("Bienvenidos"));
        QVERIFY(w->bandCheck->isChecked());
        QCOMPARE(w->gainSlider->value(), 150);
        // The slider counts in percent and the audio state holds a factor, so 150 becomes 1.5.
        QCOMPARE(w->audioState.gain, 1.5);
        QCOMPARE(w->status->text(),
                 QString("Proyecto guardado/abierto. Programa comienza en negro; claves no se incluyen."));
    }
};

SORVANTA_TEST_MAIN(WindowOutputsTest, X11)
#include "tst_window_outputs.moc"
