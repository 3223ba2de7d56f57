// Network sources that stop while they run, with a real loopback RTMP
// server and a real publisher: a broadcast whose publisher stops is said on
// the status line and in the log and comes back by itself once the
// publisher sends again; a file served over HTTP keeps its end.
#include "WindowFixture.h"
#include "media/Media.h"
#include "media/MediaFixtures.h"
#include "output/OutputTestKit.h"
#include "output/RtmpServer.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

using output_test::logSince;
using output_test::logSize;
using output_test::RtmpPublisher;
using output_test::RtmpServer;
using sorvanta_test::DrivenWindow;
using sorvanta_test::runUntil;

class SourceReconnectTest : public QObject {
    Q_OBJECT
    QString conf = QString(SORVANTA_TEST_SOURCE_DIR) + "/../output/nginx-rtmp.conf.in";

private slots:
    void init() { orvessa_i18n::language() = "es"; }

    void aBroadcastThatEndsIsSaidAndComesBack() {
        RtmpServer server(conf);
        QVERIFY2(server.started(), qPrintable(server.log()));
        const QString url = server.url() + "/culto";
        RtmpPublisher camera(url);
        QVERIFY(camera.start());
        DrivenWindow w;
        w->addVideoLayer(url);
        auto source = [&] { return w->scene()->layers.back().media; };
        const std::weak_ptr<Media> first = source();
        QVERIFY(runUntil(*w.window, [&] { return source()->frames > 5; }));
        const qint64 logged = logSize();
        camera.stop();
        const QString said = QString("Fuente terminada: %1").arg(url);
        QVERIFY(runUntil(
            *w.window, [&] { return logSince(logged).contains("UI: " + said); }, 30000));
        QVERIFY(first.lock() && first.lock()->ended && first.lock()->live);
        QVERIFY(camera.start());
        QVERIFY(runUntil(
            *w.window, [&] { return source() != first.lock() && source()->ok && source()->frames > 5; }, 60000));
        const QString log = logSince(logged);
        QVERIFY2(log.contains(QString("Fuente %1: intento 1 de reconexión en ").arg(url)), qPrintable(log));
        QVERIFY2(log.contains(QString("Fuente reconectada: %1").arg(url)), qPrintable(log));
        QVERIFY(runUntil(
            *w.window, [&] { return first.expired(); }, 20000));  // the stopped one was retired
    }

    // A source refused at its adding: Preview's placeholder says who, why and
    // that it is tried again, the attempts back off, and its first picture is
    // said on the status line. The Programs never show those words.
    void aSourceRefusedAtStartIsRetriedUntilItConnects() {
        RtmpServer server(conf);
        QVERIFY2(server.started(), qPrintable(server.log()));
        server.stop();  // its port refuses until it starts again
        const QString url = server.url() + "/culto";
        DrivenWindow w;
        const qint64 logged = logSize();
        w->addVideoLayer(url);
        auto source = [&] { return w->scene()->layers.back().media; };
        QVERIFY(runUntil(
            *w.window, [&] { return logSince(logged).contains(QString("Fuente %1: intento 2 ").arg(url)); }, 30000));
        QVERIFY2(source()->status.endsWith("\nreintentando…"), qPrintable(source()->status));
        QVERIFY2(source()->status.size() > QString("\nreintentando…").size(), "the reason is kept");
        QCOMPARE(source()->frames, 0);
        const SceneDef shown = *w->scene();
        const QImage preview = w->compose(shown, "", false, 640, 360, false, true);
        const QImage program = w->compose(shown, "", false, 640, 360, false, false);
        QVERIFY(preview != program);  // the words are on Preview only
        SceneDef silent = shown;
        const QString status = source()->status;
        source()->status.clear();
        QCOMPARE(w->compose(silent, "", false, 640, 360, false, false), program);
        QCOMPARE(w->compose(silent, "", false, 640, 360, false, true), program);
        source()->status = status;
        const QString log = logSince(logged);
        QVERIFY2(log.contains(QString("Fuente sin conexión: %1").arg(url)), qPrintable(log));
        QVERIFY2(log.contains(QString("Fuente %1: intento 1 de reconexión en ").arg(url)), qPrintable(log));

        QVERIFY(server.start());
        RtmpPublisher camera(url);
        QVERIFY(camera.start());
        QVERIFY(runUntil(
            *w.window, [&] { return source()->ok && source()->frames > 5; }, 90000));
        QVERIFY(source()->status.isEmpty());
        const QString said = logSince(logged);
        QVERIFY2(said.contains(QString("UI: Fuente conectada: %1").arg(url)), qPrintable(said));
        QVERIFY(w->sourceRetries.empty());
    }

    void aFileServedOverHttpKeepsItsEnd() {
        QTemporaryDir dir;
        const QString file = dir.filePath("culto.webm");
        QVERIFY(media_fixtures::makeWebm(file, "ball", "160x120", 20, 0));
        media_fixtures::FileServer server(file);
        DrivenWindow w;
        w->addVideoLayer(server.url());
        const std::shared_ptr<Media> played = w->scene()->layers.back().media;
        const qint64 logged = logSize();
        QVERIFY(runUntil(*w.window, [&] { return !played->ok; }));
        QVERIFY(played->ended && !played->live);
        w->tick();  // the tick after the end decides, and schedules nothing
        QVERIFY(w->sourceRetries.empty());
        QCOMPARE(w->scene()->layers.back().media, played);
        QVERIFY2(!logSince(logged).contains("Fuente terminada"), qPrintable(logSince(logged)));
    }
};

SORVANTA_TEST_MAIN(SourceReconnectTest, Offscreen)
#include "tst_source_reconnect.moc"
