// The window's side of the media inputs with real pipelines: stand-in
// cameras and microphones from the test device provider, generated video
// files, a loopback HTTP stream and the session's X display.
#include "WindowFixture.h"
#include "media/AudioCapture.h"
#include "media/FakeDevices.h"
#include "media/Media.h"
#include "media/MediaFixtures.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "ui/LevelMeter.h"
#include "ui/Picture.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

using media_fixtures::FileServer;
using media_fixtures::makeWebm;
using sorvanta_test::DrivenWindow;
using sorvanta_test::runUntil;

// Log lines written since `offset` bytes.
static QString logSince(qint64 offset) {
    QFile f(StudioWindow::logPath());
    // A log that cannot be opened gives an empty string, so a contains() check on it fails instead
    // of matching.
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The offset is a size read earlier through logSize(), so what is returned is the text
    // appended since then. This relies on the log only growing in between.
    f.seek(offset);
    return QString::fromUtf8(f.readAll());
}
static qint64 logSize() {
    return QFileInfo(StudioWindow::logPath()).size();
}

// Each test builds its own DrivenWindow, while the device specs and the temporary directory last
// as long as the test object and are shared. w.step() runs a tick of the window with its clock
// moved on by the given number of microseconds, so timed behaviour can be tested without waiting
// it out.
class WindowMediaTest : public QObject {
    Q_OBJECT
    fake_devices::DeviceSpec cam = fake_devices::camera("Cam HD", "video/x-raw,width=1280,height=720,framerate=30/1");
    fake_devices::DeviceSpec broken = fake_devices::camera("Cam rota", "video/x-raw,width=640,height=480");
    fake_devices::DeviceSpec mic = fake_devices::microphone("Mic");
    QTemporaryDir files;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // Changed before registration because the braced list below takes copies of the specs.
        // Unplugging a camera later still works, as it goes through the control pointer.
        broken.element = "no-such-camera-element";
        fake_devices::setDevices({cam, broken, mic});
        QVERIFY(makeWebm(files.filePath("Culto.webm"), "ball", "640x480", 150, 5));
    }
    // Qt Test runs this before each test. The language is a global and the texts compared below
    // are Spanish, so a test must not inherit a choice made by another.
    void init() { orvessa_i18n::language() = "es"; }

    void devicesAreListedAfterTheFixedEntries() {
        DrivenWindow w;
        QCOMPARE(w->cameraBox->itemText(0), QString("Barras de prueba"));
        QCOMPARE(w->cameraBox->itemText(1), QString("Cam HD"));
        QCOMPARE(w->cameraBox->itemText(2), QString("Cam rota"));
        QCOMPARE(w->audioBox->itemText(0), QString("Sin entrada / silencio"));
        QCOMPARE(w->audioBox->itemText(1), QString::fromUtf8("Señal de prueba (sin altavoces)"));
        QCOMPARE(w->audioBox->itemText(2), QString("Mic"));
        // The index is the box row minus one: -1 for the test bars, 0 for "Cam HD". -2 matches no
        // row and means nothing has been chosen yet, although test bars are already running.
        QCOMPARE(w->cameraIndex, -2);
        QVERIFY(w->camera && !w->camera->isDevice);
    }

    void connectingTwiceKeepsTheCameraAndReplacesTheAudio() {
        DrivenWindow w;
        w->cameraBox->setCurrentIndex(1);
        w->audioBox->setCurrentIndex(1);
        w->connectSourcesButton->click();
        QCOMPARE(w->status->text(), QString("Fuentes abiertas. Prepara una escena y pulsa AL AIRE."));
        QVERIFY(w->camera->isDevice);
        QCOMPARE(w->cameraIndex, 0);
        Media* firstCamera = w->camera.get();
        AudioCapture* firstCapture = w->capture.get();
        QVERIFY(firstCapture);
        w->status->clear();
        w->connectSourcesButton->click();
        QCOMPARE(w->camera.get(), firstCamera);
        QVERIFY(w->capture && w->capture.get() != firstCapture);
        QCOMPARE(w->status->text(), QString("Fuentes abiertas. Prepara una escena y pulsa AL AIRE."));
    }

    void choosingTestBarsRecreatesThemOnceThenKeepsThem() {
        DrivenWindow w;
        Media* startBars = w->camera.get();
        // The bars are replaced even though bars were already showing, because the stored index is
        // -2 and the chosen one is -1. On the second call both are -1, so the source is kept.
        w->cameraBox->setCurrentIndex(0);
        w->connectSources();
        QVERIFY(w->camera.get() != startBars);
        QCOMPARE(w->cameraIndex, -1);
        Media* chosen = w->camera.get();
        w->connectSources();
        QCOMPARE(w->camera.get(), chosen);
    }

    void aCameraThatFailsKeepsTheOldPictureAndStillConnectsAudio() {
        DrivenWindow w;
        Media* before = w->camera.get();
        // Row 2 is the camera whose element does not exist, so opening it fails. The audio row is
        // set as well, to show that one failure does not end the whole connect.
        w->cameraBox->setCurrentIndex(2);
        w->audioBox->setCurrentIndex(1);
        w->connectSources();
        QCOMPARE(w->camera.get(), before);
        QVERIFY(w->status->text().startsWith(QString::fromUtf8("Cámara: ")));
        QVERIFY(w->capture);
    }

    void testBarsAndToneShowInPreviewAndMoveTheMeters() {
        DrivenWindow w;
        w->cameraBox->setCurrentIndex(0);
        w->audioBox->setCurrentIndex(1);
        w->connectSources();
        QVERIFY(runUntil(*w.window, [&] { return w->inputMeter->value() > 0 && w->camera->frames > 3; }));
        // Test bars: the first bar (white) fills the left of the Preview picture.
        QCOMPARE(QColor(w->canvas->image.pixel(20, 20)), QColor(255, 255, 255));
        QVERIFY(w->outputMeter->value() > 0);
        // Each frame's program audio drains the input at the rate it arrives.
        QVERIFY(w->inputAudio.size() <= 96000);
    }

    void inputAudioKeepsTheNewestSecond() {
        DrivenWindow w;
        orvessa::AudioBlock block;
        // Two blocks of 70000 make 140000 samples, 44000 over the limit of 96000. The oldest are
        // dropped, which leaves 26000 samples at 0.25 followed by 70000 at 0.5.
        block.samples.assign(70000, 0.25f);
        w->takeInputBlock(block);
        block.samples.assign(70000, 0.5f);
        w->takeInputBlock(block);
        QCOMPARE(w->inputAudio.size(), size_t(96000));
        QCOMPARE(w->inputAudio.front(), 0.25f);
        QCOMPARE(w->inputAudio.back(), 0.5f);
    }

    void audioThatStopsIsRetiredAndVideoGoesOn() {
        DrivenWindow w;
        w->audioBox->setCurrentIndex(1);
        w->connectSources();
        QVERIFY(w->capture);
        // Sets by hand what a capture that ended would report; the next step reads ok to retire it
        // and error for the status line.
        w->capture->ok = false;
        w->capture->error = "La entrada de audio termino";
        w->inputAudio.assign(10, 0.1f);
        w.step(0);
        QVERIFY(!w->capture);
        QVERIFY(w->inputAudio.empty());
        QCOMPARE(w->status->text(), QString::fromUtf8("Audio detenido; video continúa. La entrada de audio termino"));
        QVERIFY(!w->programMonitor->image.isNull());
    }

    void anUnpluggedCameraIsReopenedEveryThreeSeconds() {
        DrivenWindow w;
        w->cameraBox->setCurrentIndex(1);
        w->connectSources();
        QVERIFY(w->camera->isDevice);
        const qint64 before = logSize();
        cam.control->unplug = true;
        // The window's clock moves 5 ms per call, while qWaitFor also lets real time and events
        // pass, which the pipeline and the reopening task need. The limit of 8000 is in real
        // milliseconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                w.step(5000);
                return w->camera->isDevice && w->camera.get() &&
                       logSince(before).contains(QString::fromUtf8("Cámara reabierta: "));
            },
            8000));
        Media* reopened = w->camera.get();
        QVERIFY(reopened->ok);
        // Fails again at once: the next attempt waits for the 3 s spacing.
        reopened->ok = false;
        // One second is less than the spacing, so no attempt may start yet. The next step brings
        // the total to 3,000,001 microseconds, just past three seconds, and the attempt begins.
        w.step(1000000);
        QCOMPARE(w->camera.get(), reopened);
        QVERIFY(!w->cameraReopen.valid());
        w.step(2000001);
        // Opened on a task of its own; a later tick takes it.
        QVERIFY(w->cameraReopen.valid());
        QVERIFY(QTest::qWaitFor(
            [&] {
                w.step(5000);
                return w->camera.get() != reopened;
            },
            8000));
        QVERIFY(!w->cameraLogged);
    }

    void testBarsAreNeverReopened() {
        DrivenWindow w;
        Media* bars = w->camera.get();
        bars->ok = false;
        // Each step goes past the three-second spacing, so a failed device camera would be due for
        // reopening. For the bars the same source has to stay.
        w.step(4000000);
        w.step(4000000);
        QCOMPARE(w->camera.get(), bars);
    }

    void sourceErrorsAreShownOnceAndTheirPictureDropped() {
        DrivenWindow w;
        w->camera->error = "Fuente sin frames durante 10 segundos";
        // This tick moves the error to the status line and empties it at the source. Once the line
        // is cleared by hand, the later tick has nothing left to show.
        w.step(0);
        QCOMPARE(w->status->text(), QString("Fuente sin frames durante 10 segundos"));
        QVERIFY(w->camera->error.empty());
        w->status->clear();
        w.step(40000);
        QVERIFY(w->status->text().isEmpty());
    }

    void videoFilesAndNetworkStreamsPlayAsLayers() {
        DrivenWindow w;
        const QString url = QUrl::fromLocalFile(files.filePath("Culto.webm")).toString();
        w->addVideoLayer(url);
        // The reference points into the scene's layer list, so it is used only before the next
        // addVideoLayer(), which may move the elements.
        Layer& layer = w->scene()->layers.back();
        QCOMPARE(layer.name, QString("Culto.webm"));
        QCOMPARE(layer.uri, url);
        QVERIFY(layer.media);
        FileServer server(files.filePath("Culto.webm"));
        w->addVideoLayer(server.url());
        QCOMPARE(w->scene()->layers.back().name, server.url());
        QVERIFY(runUntil(*w.window, [&] {
            const auto& layers = w->scene()->layers;
            // The scene starts with one layer of its own, so the file is at index 1 and the
            // network stream at index 2.
            return layers.size() == 3 && layers[1].media->frames > 2 && layers[2].media->frames > 2;
        }));
    }

    void unsupportedAddressesAddNothing_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("srt") << "srt://127.0.0.1:9000";
        QTest::newRow("no scheme") << "culto.mp4";
        // The drive letter can be parsed as a URL scheme "c", so a check that merely asks for some
        // scheme would let this row through.
        QTest::newRow("bare Windows path") << "C:\\Videos\\Culto.mp4";
    }
    void unsupportedAddressesAddNothing() {
        QFETCH(QString, url);
        DrivenWindow w;
        const size_t layers = w->scene()->layers.size();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, w->addVideoLayer(url));
        QCOMPARE(w->scene()->layers.size(), layers);
    }

    void screenCaptureShowsTheDisplay() {
        DrivenWindow w;
        w->addScreenLayer();
        QCOMPARE(w->scene()->layers.back().kind, Layer::Screen);
        QVERIFY(runUntil(*w.window, [&] { return w->scene()->layers.back().media->frames > 1; }));
        QCOMPARE(w->scene()->layers.back().media->frame.width, 1920);
    }

    void portraitFormatReopensStreamSourcesAndBlackensProgram() {
        DrivenWindow w;
        w->addVideoLayer(QUrl::fromLocalFile(files.filePath("Culto.webm")).toString());
        w->take();  // reopens the file video: take its source after the take
        Media* video = w->scene()->layers.back().media.get();
        // The copied layer shares its source with the original. After the switch the stream's
        // scene has a new source and the hall's scene still holds the old one, since only the
        // stream side changes format.
        w->scenes[1].front().layers.push_back(w->scenes[0].front().layers.back());
        Media* hallVideo = w->scenes[1].front().layers.back().media.get();
        w->formatBox->setCurrentIndex(1);
        QCOMPARE(w->format, QSize(1080, 1920));
        QVERIFY(w->streamProgram.layers.empty());
        // Back to the value that matches no row, so the next connect opens the camera again even
        // if the chosen row is the same.
        QCOMPARE(w->cameraIndex, -2);
        QVERIFY(w->scenes[0].front().layers.back().media.get() != video);
        QCOMPARE(w->scenes[1].front().layers.back().media.get(), hallVideo);
        QCOMPARE(w->canvas->aspect, 1080.0 / 1920.0);
        QCOMPARE(w->status->text(), QString("Formato cambiado. Reconecta las fuentes para el perfil elegido."));
        w.step(0);
        QCOMPARE(w->programMonitor->image.size(), QSize(1080, 1920));
        QCOMPARE(w->hallMonitor->image.size(), QSize(1920, 1080));
    }

    // Taking a scene with a file video again restarts the video; the copy
    // on air held the old source's last reference, and its pipeline must
    // stop on a worker thread, never in the take.
    void retakingAFileVideoStopsTheOldOneOffTheInterfaceThread_data() {
        QTest::addColumn<int>("program");
        QTest::newRow("stream Program") << 0;
        QTest::newRow("hall screens") << 1;
    }
    void retakingAFileVideoStopsTheOldOneOffTheInterfaceThread() {
        QFETCH(int, program);
        DrivenWindow w;
        w->chooseProgram(program);
        w->addVideoLayer(QUrl::fromLocalFile(files.filePath("Culto.webm")).toString());
        w->take();
        const SceneDef& onAir = program == 0 ? w->streamProgram : w->hallProgram;
        QVERIFY(onAir.layers.back().media);
        // The watcher is attached while the pipeline is still on air, because the second take lets
        // go of it.
        media_fixtures::PipelineEnd ended(onAir.layers.back().media->pipeline.get());
        w->take();
        QTRY_VERIFY_WITH_TIMEOUT(ended.done(), 20000);
        QVERIFY(!ended.onThisThread());
    }

    // A video whose file is gone by the time the format changes keeps its
    // source and is named on the status line; the switch itself goes on.
    void portraitFormatKeepsASourceThatCannotReopen() {
        const QString path = files.filePath("Quitado.webm");
        QVERIFY(QFile::copy(files.filePath("Culto.webm"), path));
        DrivenWindow w;
        w->addVideoLayer(QUrl::fromLocalFile(path).toString());
        Media* video = w->scene()->layers.back().media.get();
        // On Linux an open file can be unlinked and still be read, so the running source is not
        // disturbed; only opening it again by its path fails.
        QVERIFY(QFile::remove(path));
        w->formatBox->setCurrentIndex(1);
        QCOMPARE(w->format, QSize(1080, 1920));
        QCOMPARE(w->scene()->layers.back().media.get(), video);
        // The trailing space in the prefix matters: more text follows the usual message, and it
        // ends with the name of the layer that kept its source.
        QVERIFY2(w->status->text().startsWith("Formato cambiado. Reconecta las fuentes para el perfil elegido. "),
                 qPrintable(w->status->text()));
        QVERIFY2(w->status->text().endsWith(": Quitado.webm"), qPrintable(w->status->text()));
        w.step(0);
        QCOMPARE(w->programMonitor->image.size(), QSize(1080, 1920));
    }
};

SORVANTA_TEST_MAIN(WindowMediaTest, X11)
#include "tst_window_media.moc"
