// Source connection pieces that do not need the window: the address check of
// URI sources, device discovery through the monitor, and retirement of
// sources onto worker threads.
#include "FakeDevices.h"
#include "media/AudioCapture.h"
#include "media/DeviceList.h"
#include "media/Media.h"
#include "media/MediaUrl.h"
#include "media/Retire.h"
#include "support/TestMain.h"

#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Records the thread that destroys the owned object.
template <class T> struct RecordingDelete {
    std::thread::id* where;
    void operator()(T* p) const {
        *where = std::this_thread::get_id();
        delete p;
    }
};

QStringList names(const std::vector<DeviceList::DeviceRef>& devices) {
    QStringList out;
    for (const auto& d : devices)
        if (DeviceList::displayName(d.get()).startsWith("Fake ")) out << DeviceList::displayName(d.get());
    return out;
}

}  // namespace

class TestSources : public QObject {
    Q_OBJECT

private slots:
    void mediaUrlSchemes_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("file URL accepted") << "file:///C:/Videos/Culto.mp4" << true;
        QTest::newRow("local file URL accepted") << "file:///home/iglesia/culto.webm" << true;
        QTest::newRow("http accepted") << "http://127.0.0.1:8080/culto.webm" << true;
        QTest::newRow("https accepted") << "https://example.invalid/live.m3u8" << true;
        QTest::newRow("rtsp accepted") << "rtsp://camara.local:554/stream1" << true;
        QTest::newRow("rtsps accepted") << "rtsps://camara.local/stream1" << true;
        QTest::newRow("rtmp accepted") << "rtmp://servidor.local/live/culto" << true;
        QTest::newRow("rtmps accepted") << "rtmps://servidor.local/live/culto" << true;
        QTest::newRow("upper-case scheme accepted") << "RTSP://camara.local/stream1" << true;
        QTest::newRow("srt refused") << "srt://servidor.local:9000" << false;
        QTest::newRow("ftp refused") << "ftp://servidor.local/culto.mp4" << false;
        QTest::newRow("no scheme refused") << "culto.mp4" << false;
        QTest::newRow("bare Windows path refused") << "C:\\Videos\\Culto.mp4" << false;
        QTest::newRow("empty address refused") << "" << false;
        QTest::newRow("invalid URL refused") << "http://[::1" << false;
    }
    void mediaUrlSchemes() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(isSupportedMediaUrl(url), accepted);
        bool threw = false;
        try {
            checkMediaUrl(url);
        } catch (const std::runtime_error& e) {
            threw = true;
            QCOMPARE(QString::fromUtf8(e.what()), QString("URL multimedia no compatible"));
        }
        QCOMPARE(threw, !accepted);
    }

    void addressesAreShownWithoutSecrets_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user and password") << "rtsp://admin:1234@192.168.1.20:554/stream1"
                                           << QString::fromUtf8("rtsp://admin:•••@192.168.1.20:554/stream1");
        QTest::newRow("token query") << "https://cdn.example.org/live/index.m3u8?token=abc123"
                                     << QString::fromUtf8("https://cdn.example.org/live/index.m3u8?token=•••");
        QTest::newRow("password and two query values")
            << "rtmp://u:p%40ss@servidor.local/live?key=1&sig=2"
            << QString::fromUtf8("rtmp://u:•••@servidor.local/live?key=•••&sig=•••");
        QTest::newRow("password without user") << "http://:secreto@127.0.0.1:8080/culto.webm"
                                               << QString::fromUtf8("http://:•••@127.0.0.1:8080/culto.webm");
        QTest::newRow("bare query item hidden whole")
            << "http://127.0.0.1/v.webm?abc123" << QString::fromUtf8("http://127.0.0.1/v.webm?•••");
        QTest::newRow("user alone kept") << "rtsp://admin@camara.local/stream1"
                                         << "rtsp://admin@camara.local/stream1";
        QTest::newRow("plain address kept") << "http://127.0.0.1:8080/culto.webm"
                                            << "http://127.0.0.1:8080/culto.webm";
        QTest::newRow("file URL kept") << "file:///home/iglesia/culto%20final.webm"
                                       << "file:///home/iglesia/culto%20final.webm";
        QTest::newRow("not an address kept") << "culto.mp4"
                                             << "culto.mp4";
    }
    void addressesAreShownWithoutSecrets() {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(maskedMediaUrl(url), shown);
        // Inside a framework message, as a source error or log line holds it.
        QCOMPARE(maskMediaUrls("Could not open \"" + url + "\" (404), URL: " + url + ", Redirect to: (NULL)"),
                 "Could not open \"" + shown + "\" (404), URL: " + shown + ", Redirect to: (NULL)");
    }

    void discoverySplitsCamerasFromAudioInMonitorOrder() {
        fake_devices::setDevices({fake_devices::camera("Fake Cam Uno", "video/x-raw,width=1280,height=720"),
                                  fake_devices::microphone("Fake Consola"),
                                  fake_devices::camera("Fake Cam Dos", "video/x-raw,width=640,height=480"),
                                  fake_devices::microphone("Fake Capturadora")});
        DeviceList list = DeviceList::discover();
        QCOMPARE(names(list.video), QStringList({"Fake Cam Uno", "Fake Cam Dos"}));
        QCOMPARE(names(list.audio), QStringList({"Fake Consola", "Fake Capturadora"}));

        // A later refresh lists what is present then; the held devices stay usable.
        fake_devices::setDevices({fake_devices::microphone("Fake Consola")});
        DeviceList later = DeviceList::discover();
        QCOMPARE(names(later.video), QStringList());
        QCOMPARE(names(later.audio), QStringList({"Fake Consola"}));
        Media cam(320, 180, list.video[0].get(), "", true, false);
        QVERIFY(cam.isDevice);
    }

    void retiredMediaIsDestroyedOffTheGuiThread() {
        std::thread::id where;
        std::shared_ptr<Media> media(new Media(320, 180, nullptr, "", true, false), RecordingDelete<Media>{&where});
        std::future<void> done = retireSource(std::move(media));
        QVERIFY(!media);
        QVERIFY(done.valid());
        QVERIFY(done.wait_for(10s) == std::future_status::ready);
        done.get();
        QVERIFY(where != std::thread::id());
        QVERIFY(where != std::this_thread::get_id());
    }

    void retiringOneOfSharedMediaKeepsItForTheOtherHolder() {
        std::thread::id where;
        std::shared_ptr<Media> media(new Media(320, 180, nullptr, "", true, false), RecordingDelete<Media>{&where});
        std::shared_ptr<Media> layerCopy = media;
        std::future<void> done = retireSource(std::move(media));
        QVERIFY(done.wait_for(10s) == std::future_status::ready);
        QVERIFY(where == std::thread::id());  // still alive
        QCOMPARE(layerCopy.use_count(), 1L);
        layerCopy->poll();
        QVERIFY(layerCopy->ok);
    }

    void retiredAudioCaptureIsDestroyedOffTheGuiThread() {
        std::thread::id where;
        std::unique_ptr<AudioCapture, RecordingDelete<AudioCapture>> capture(new AudioCapture(nullptr),
                                                                             RecordingDelete<AudioCapture>{&where});
        std::future<void> done = retireSource(std::move(capture));
        QVERIFY(done.wait_for(10s) == std::future_status::ready);
        QVERIFY(where != std::thread::id());
        QVERIFY(where != std::this_thread::get_id());
    }

    void retiringNothingStartsNoTask() {
        QVERIFY(!retireSource(std::shared_ptr<Media>()).valid());
        QVERIFY(!retireSource(std::unique_ptr<AudioCapture>()).valid());
    }
};

SORVANTA_TEST_MAIN(TestSources, Offscreen)
#include "tst_sources.moc"
