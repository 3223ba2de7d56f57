// Video source pipelines: real test bars, generated files, a loopback HTTP
// stream, stand-in cameras from FakeDevices.h and the session's X display.
#include "FakeDevices.h"
#include "HiddenFactory.h"
#include "MediaFixtures.h"
#include "base/maskedMediaUrl.h"
#include "media/DeviceList.h"
#include "media/Media.h"
#include "support/TestMain.h"

#include <QDeadlineTimer>
#include <QPalette>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>

using fake_devices::DeviceSpec;
using media_fixtures::FileServer;
using media_fixtures::pixel;
using media_fixtures::Rgba;
using media_fixtures::tickUntil;

namespace {

// The pixels a frame holds, copied out of wherever they live.
QByteArray pixelsOf(const orvessa::Frame& f) {
    // Deep copy, so the bytes stay valid after the frame is gone. Row padding is included, since
    // the length is stride times height, and widening to qsizetype first keeps the product from
    // overflowing an int.
    return QByteArray(reinterpret_cast<const char*>(f.bits()), qsizetype(f.stride()) * f.height);
}

// Leaves room for the rounding of video encoding and colour conversion, but alpha must be exactly
// 255: a letterbox bar that came out transparent fails here.
bool isBlack(Rgba p) {
    return p.r < 20 && p.g < 20 && p.b < 20 && p.a == 255;
}
bool isRed(Rgba p) {
    return p.r > 200 && p.g < 70 && p.b < 70;
}

// Tells the data tables which Media constructor argument a row fills: Uri the address, Camera the
// device, Bars and Screen the two flags at the end.
enum Kind { Bars, Uri, Screen, Camera };

}  // namespace

// QTest stores column values in QVariant, so both enums need a metatype. The macro specialises a
// Qt template and has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(orvessa::Frame::Format)

class TestMedia : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Set once in initTestCase and only read afterwards. The files live in dir and go away with
    // it. Some data rows spell the bare file names again, so renaming a file means changing both
    // places.
    QString withSound, withoutSound, twoVideos, longRed, ball, translucent;

    QString fileUrl(const QString& path) const { return QUrl::fromLocalFile(path).toString(); }

private slots:
    // Runs once before the first test. If a check fails here, QTest runs none of the tests, so
    // they can rely on the files being present.
    void initTestCase() {
        QVERIFY(dir.isValid());
        withSound = dir.filePath("culto.webm");
        withoutSound = dir.filePath("sin-sonido.webm");
        twoVideos = dir.filePath("dos-videos.webm");
        // 4:3 red picture with 1.5 s of sound; a silent green one; two video tracks.
        QVERIFY(media_fixtures::makeWebm(withSound, "red", "320x240", 45, 1.5));
        // Red like the file with sound, which lets fileOrStreamPlaysToItsEnd apply the same colour
        // check to each of its rows.
        QVERIFY(media_fixtures::makeWebm(withoutSound, "red", "320x240", 15, 0));
        QVERIFY(media_fixtures::makeTwoVideoWebm(twoVideos, "red", "blue"));
        // Six seconds of red 4:3, and of a moving ball: long enough to change size while playing.
        longRed = dir.filePath("rojo-largo.webm");
        ball = dir.filePath("bola.webm");
        // 180 pictures in six seconds is 30 a second; by the same rate the 45 pictures of the
        // first file last 1.5 s, as long as its sound.
        QVERIFY(media_fixtures::makeWebm(longRed, "red", "320x240", 180, 0));
        QVERIFY(media_fixtures::makeWebm(ball, "ball", "320x240", 180, 0));
        // A picture with alpha at a studio size of 320 x 180: a gradient from
        // transparent to opaque over changing colours.
        translucent = dir.filePath("translucido.png");
        QImage translucentPicture = QImage(320, 180, QImage::Format_ARGB32);
        // Alpha grows with x: column 0 gives 0, column 160 gives 40800 / 319 = 127, column 319
        // gives 255. Red wraps after column 255, while y stays below 180 and needs no wrapping.
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x) translucentPicture.setPixel(x, y, qRgba(x % 256, y, 200, (x * 255) / 319));
        QVERIFY(translucentPicture.save(translucent));
    }

    // Pictures arrive in the painter's own word order, opaque by their
    // format unless the source's pictures carry alpha.
    void picturesArriveReadyToPaint_data() {
        // An empty source stands for the test bars; any other value is a file name inside dir.
        QTest::addColumn<QString>("source");
        QTest::addColumn<orvessa::Frame::Format>("format");
        QTest::newRow("test bars") << QString() << orvessa::Frame::Format::Rgb32;
        QTest::newRow("video without alpha") << QString("rojo-largo.webm") << orvessa::Frame::Format::Rgb32;
        QTest::newRow("picture with alpha") << QString("translucido.png") << orvessa::Frame::Format::Argb32;
    }
    void picturesArriveReadyToPaint() {
        QFETCH(QString, source);
        QFETCH(orvessa::Frame::Format, format);
        const std::string uri = source.isEmpty() ? std::string() : fileUrl(dir.filePath(source)).toStdString();
        Media m(320, 180, nullptr, uri, source.isEmpty(), false);
        // Stopping on !m.ok as well ends the wait as soon as the source fails, so the next check
        // prints the source's own error instead of a bare timeout.
        QVERIFY(tickUntil(m, [&] { return m.frames >= 1 || !m.ok; }));
        QVERIFY2(m.error.empty(), m.error.c_str());
        QCOMPARE(m.frame.width, 320);
        QCOMPARE(m.frame.height, 180);
        QCOMPARE(m.frame.format, format);
        QCOMPARE(m.frame.opaque(), format == orvessa::Frame::Format::Rgb32);
    }

    // A new size is negotiated while the source plays: pictures of it
    // follow, with the bars of the picture rule; each side is kept within
    // the studio size.
    void askedSizeArrivesWhilePlaying_data() {
        QTest::addColumn<bool>("video");
        QTest::newRow("test bars") << false;
        QTest::newRow("4:3 video file") << true;
    }
    void askedSizeArrivesWhilePlaying() {
        QFETCH(bool, video);
        Media m(640, 360, nullptr, video ? fileUrl(longRed).toStdString() : "", !video, false);
        // Waits for a picture of exactly this size and lets pictures of the earlier size pass,
        // since some may still be on their way after a request. A source that has stopped counts
        // as a failure even if its last picture has the right size.
        const auto arrives = [&](int w, int h) {
            return tickUntil(m, [&] { return (m.frame.width == w && m.frame.height == h) || !m.ok; }) && m.ok;
        };
        QVERIFY(arrives(640, 360));
        // The request can be read back at once, whereas the picture size changes only when a
        // picture of the new size is taken.
        m.requestSize({160, 90});
        QCOMPARE(m.requestedSize().width, 160);
        QVERIFY(arrives(160, 90));
        QCOMPARE(m.frame.format, orvessa::Frame::Format::Rgb32);
        // Scale 90 / 240 = 0.375 gives a picture 120 wide and bars of (160 - 120) / 2 = 20, so the
        // red covers columns 20 to 139. Columns 5 and 154 lie in the bars.
        if (video) {  // 320 x 240 fills 120 x 90 in the middle
            QVERIFY(isBlack(pixel(m.frame, 5, 45)));
            QVERIFY(isBlack(pixel(m.frame, 154, 45)));
            QVERIFY(isRed(pixel(m.frame, 80, 45)));
        }
        // Each side is limited on its own: 5000 drops to the studio width of 640 and 0 rises to 1.
        // The resulting 640 x 1 must still be negotiated and delivered, not just stored.
        m.requestSize({5000, 0});
        QCOMPARE(m.requestedSize().width, 640);
        QCOMPARE(m.requestedSize().height, 1);
        QVERIFY(arrives(640, 1));
        // Going back up shows that a smaller request does not lower the limit for later ones.
        m.requestSize({640, 360});
        QVERIFY(arrives(640, 360));
        QVERIFY2(m.error.empty(), m.error.c_str());
    }

    // The frame points into the delivered buffer itself, and a copy of the
    // frame keeps that picture, unchanged, after later polls and after its
    // source is gone.
    void picturesAreHandedOverWithoutACopy() {
        // Address ranges of the buffers that reached the sink. The probe appends on a streaming
        // thread while the test reads, hence the lock. It is declared before the Media so that it
        // is destroyed after it, even when a check returns early: the probe holds a raw pointer to
        // it.
        struct Seen {
            std::mutex lock;
            std::vector<std::pair<const uint8_t*, size_t>> buffers;
        } seen;
        // Held by pointer so the test can destroy the source midway and look at the copied frame
        // afterwards.
        auto m = std::make_unique<Media>(320, 240, nullptr, fileUrl(ball).toStdString(), false, false);
        // gst_element_get_static_pad returns a reference the caller owns, so it is adopted rather
        // than referenced again.
        orvessa::PadRef pad = orvessa::PadRef::adopt(gst_element_get_static_pad(m->sink, "sink"));
        // The callback has to convert to a plain C function pointer and so cannot capture; the
        // record travels as user data instead.
        gst_pad_add_probe(
            pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer user) {
                auto* s = static_cast<Seen*>(user);
                // The mapping ends with the callback. Only the address and size are kept, for
                // comparison; they are never read through later.
                orvessa::BufferMap map(GST_PAD_PROBE_INFO_BUFFER(info));
                std::lock_guard<std::mutex> hold(s->lock);
                s->buffers.emplace_back(map.data(), map.size());
                // Lets the buffer go on to the sink and leaves the probe installed for the
                // following ones.
                return GST_PAD_PROBE_OK;
            },
            &seen, nullptr);
        // The probe goes in while the source already plays: the first
        // pictures may have passed before it, so wait for one it saw. A
        // frame copied out of its buffer never points into one.
        const auto delivered = [&](const uint8_t* pixels) {
            // Accepts an address anywhere inside a recorded buffer, start included and end
            // excluded, because a picture need not begin at the first byte.
            std::lock_guard<std::mutex> hold(seen.lock);
            return std::any_of(seen.buffers.begin(), seen.buffers.end(),
                               [&](const auto& b) { return pixels >= b.first && pixels < b.first + b.second; });
        };
        QVERIFY(tickUntil(*m, [&] { return m->frames >= 2 && delivered(m->frame.bits()); }));
        const uint8_t* pixels = m->frame.bits();
        // Copies the frame object but, as the checks below demand, not its pixels; the snapshot on
        // the next line is an independent copy of the bytes to compare against.
        const orvessa::Frame held = m->frame;
        const QByteArray snapshot = pixelsOf(held);
        const int taken = m->frames;
        // Five more pictures give the source the chance to write over the held memory, which would
        // show up as a difference from the snapshot.
        QVERIFY(tickUntil(*m, [&] { return m->frames >= taken + 5; }));
        QVERIFY(m->frame.bits() != pixels);
        QVERIFY(pixelsOf(m->frame) != snapshot);  // the ball has moved
        QCOMPARE(held.bits(), pixels);
        QCOMPARE(pixelsOf(held), snapshot);
        // With the pipeline destroyed, the copied frame alone must keep its pixels readable.
        m.reset();
        QCOMPARE(pixelsOf(held), snapshot);
    }

    void resolutionChoice_data() {
        // An expected width and height of 0 mean that no resolution is chosen.
        QTest::addColumn<QString>("caps");
        QTest::addColumn<int>("studioWidth");
        QTest::addColumn<int>("studioHeight");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        const char* three = "video/x-raw,width=640,height=480; video/x-raw,width=1280,height=720; "
                            "video/x-raw,width=1920,height=1080";
        QTest::newRow("1920x1080 studio picks 1920x1080 of three") << three << 1920 << 1080 << 1920 << 1080;
        QTest::newRow("720p studio picks 1280x720 of three") << three << 1280 << 720 << 1280 << 720;
        // The studio has 1080 x 1920 = 2,073,600 pixels, exactly as many as 1920x1080, against
        // 921,600 for 1280x720. Comparing widths alone would favour 1280, which is nearer to 1080.
        QTest::newRow("portrait studio decides by area")
            << "video/x-raw,width=1280,height=720; video/x-raw,width=1920,height=1080" << 1080 << 1920 << 1920 << 1080;
        // Neither candidate reaches the studio's 2,073,600 pixels, so 921,600 wins over 307,200.
        QTest::newRow("portrait studio takes the larger area of two small")
            << "video/x-raw,width=640,height=480; video/x-raw,width=1280,height=720" << 1080 << 1920 << 1280 << 720;
        // Both candidates are 4:1 and exceed the studio on each side. This row and the next hold
        // the same pair in opposite order, so the result must follow the listing and not the
        // larger size.
        QTest::newRow("equal scores keep the first listed")
            << "video/x-raw,width=8000,height=2000; video/x-raw,width=6000,height=1500" << 1920 << 1080 << 8000 << 2000;
        QTest::newRow("equal scores keep the first listed, reversed")
            << "video/x-raw,width=6000,height=1500; video/x-raw,width=8000,height=2000" << 1920 << 1080 << 6000 << 1500;
        // 1920x1080 appears twice, but as JPEG and as DMABuf memory. Only the last entry is raw
        // video in ordinary memory with a fixed size, so the small 640x480 is the answer.
        QTest::newRow("ranges, other formats and other memory are skipped")
            << "video/x-raw,width=[1,4000],height=[1,4000]; image/jpeg,width=1920,height=1080; "
               "video/x-raw(memory:DMABuf),width=1920,height=1080; video/x-raw,width=640,height=480"
            << 1920 << 1080 << 640 << 480;
        // A list such as {320,640} is no more fixed than a range: the second entry is passed over
        // although its height is a single number.
        QTest::newRow("no fixed size chooses nothing")
            << "video/x-raw,width=[1,100],height=[1,100]; video/x-raw,width={320,640},height=240" << 1920 << 1080 << 0
            << 0;
    }
    void resolutionChoice() {
        QFETCH(QString, caps);
        QFETCH(int, studioWidth);
        QFETCH(int, studioHeight);
        QFETCH(int, width);
        QFETCH(int, height);
        // Parsing returns a new reference, or null for malformed text, so the check below catches
        // a typing error in a row before it is taken for a choice.
        orvessa::CapsRef parsed = orvessa::CapsRef::adopt(gst_caps_from_string(caps.toUtf8().constData()));
        QVERIFY(parsed);
        const auto chosen = Media::chooseResolution(parsed.get(), studioWidth, studioHeight);
        // The result may be empty, which is mapped to the 0 x 0 of the data table.
        QCOMPARE(chosen ? chosen->width : 0, width);
        QCOMPARE(chosen ? chosen->height : 0, height);
    }

    void testBarsArriveAtStudioSizeOpaque_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("landscape 1920x1080") << 1920 << 1080;
        QTest::newRow("portrait 1080x1920") << 1080 << 1920;
    }
    void testBarsArriveAtStudioSizeOpaque() {
        QFETCH(int, width);
        QFETCH(int, height);
        Media m(width, height, nullptr, "", true, false);
        // Construction alone yields no picture; the frame stays empty until the first one is
        // taken.
        QVERIFY(m.frame.empty());
        QVERIFY(tickUntil(m, [&] { return m.frames >= 2; }));
        QCOMPARE(m.frame.width, width);
        QCOMPARE(m.frame.height, height);
        // Four bytes a pixel is the minimum; rows may be padded, so equality would be too strict.
        QVERIFY(m.frame.stride() >= width * 4);
        QCOMPARE(m.frame.format, orvessa::Frame::Format::Rgb32);
        QVERIFY(m.frame.opaque());
        QCOMPARE(pixel(m.frame, width - 1, height - 1).a, 255);
        QVERIFY(m.ok);
        QVERIFY(m.error.empty());
        QVERIFY(!m.isDevice);
        QVERIFY(m.audio.empty());
        // Only the start of the text is fixed. Further caps fields may follow the height, so rfind
        // with position 0 is used below as a prefix test: it can match nowhere but at the
        // beginning.
        const std::string head = "fuente=videotestsrc (prueba) pedido=video/x-raw primer cuadro caps=video/x-raw, "
                                 "format=(string)BGRx, width=(int)" +
                                 std::to_string(width) + ", height=(int)" + std::to_string(height);
        QVERIFY2(m.info.rfind(head, 0) == 0, m.info.c_str());
        QVERIFY2(m.info.find(" fuente caps=video/x-raw") != std::string::npos, m.info.c_str());
    }

    void cameraFromMonitorIsAskedForBestResolution() {
        fake_devices::setDevices({fake_devices::camera("Fake Cam Tres", "video/x-raw,width=640,height=480; "
                                                                        "video/x-raw,width=1280,height=720; "
                                                                        "video/x-raw,width=1920,height=1080")});
        DeviceList list = DeviceList::discover();
        GstDevice* cam = nullptr;
        for (auto& d : list.video)
            if (DeviceList::displayName(d.get()) == "Fake Cam Tres") cam = d.get();
        QVERIFY(cam);
        // The test-bars flag is set as well, yet the source must be the device: a given camera
        // takes precedence over that flag.
        Media m(1920, 1080, cam, "", true, false);
        QVERIFY(m.isDevice);
        const std::string head = "fuente=videotestsrc (dispositivo) nombre=Fake Cam Tres device-index=-1 "
                                 "pedido=video/x-raw, width=(int)1920, height=(int)1080";
        QVERIFY2(m.info.rfind(head, 0) == 0, m.info.c_str());
        QVERIFY(tickUntil(m, [&] { return m.frames >= 1; }));
        // The requested size stands earlier in the same text, so the search for 1920x1080 starts
        // at the source caps; otherwise the request alone would satisfy it.
        const size_t sourceCaps = m.info.find(" fuente caps=video/x-raw");
        QVERIFY2(sourceCaps != std::string::npos, m.info.c_str());
        QVERIFY2(m.info.find("width=(int)1920, height=(int)1080", sourceCaps) != std::string::npos, m.info.c_str());
    }

    void fourByThreeCameraIsLetterboxedNotStretched() {
        DeviceSpec wanted = fake_devices::camera("Fake Cam 4:3", "video/x-raw,width=640,height=480", "white");
        orvessa::GstRef<GstDevice> cam = orvessa::GstRef<GstDevice>::adopt(fake_devices::makeDevice(wanted));
        Media m(1920, 1080, cam.get(), "", true, false);
        QVERIFY(tickUntil(m, [&] { return m.frames >= 2; }));
        QCOMPARE(m.frame.width, 1920);
        QCOMPARE(m.frame.height, 1080);
        // 640x480 scaled to 1440x1080: bars of 240 pixels left and right.
        for (int x : {0, 200, 1720, 1919}) QVERIFY2(isBlack(pixel(m.frame, x, 540)), qPrintable(QString::number(x)));
        // The picture covers columns 240 to 1679. These samples lie about 20 pixels inside its
        // edges and the bar samples 40 outside, clear of any blending at the border.
        for (int x : {260, 960, 1660}) QVERIFY2(pixel(m.frame, x, 540).r > 230, qPrintable(QString::number(x)));
        QVERIFY(pixel(m.frame, 960, 0).g > 230);  // full height, not cropped
    }

    void fileOrStreamPlaysToItsEnd_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("overHttp");
        QTest::addColumn<double>("soundSeconds");
        QTest::newRow("file with sound ends holding its last picture") << QString("culto.webm") << false << 1.5;
        QTest::newRow("file without sound still runs") << QString("sin-sonido.webm") << false << 0.0;
        QTest::newRow("HTTP stream ends holding its last picture") << QString("culto.webm") << true << 1.5;
    }
    void fileOrStreamPlaysToItsEnd() {
        QFETCH(QString, file);
        QFETCH(bool, overHttp);
        QFETCH(double, soundSeconds);
        // Started for each row, though only the HTTP one uses its address.
        FileServer server(dir.filePath(file));
        const QString url = overHttp ? server.url() : fileUrl(dir.filePath(file));
        Media m(640, 360, nullptr, url.toStdString(), false, false);
        QVERIFY2(m.info.rfind("fuente=uridecodebin (uri)", 0) == 0, m.info.c_str());
        size_t soundValues = 0;
        bool inRange = true;
        // Consumes the sound as the program mix does, so none is dropped.
        QVERIFY(tickUntil(
            m,
            [&] {
                // The condition runs again and again while waiting, so it can tally and empty the
                // sound as it goes. Values are counted and range-checked before the clear,
                // including those that arrive together with the end.
                soundValues += m.audio.size();
                for (float v : m.audio) inRange = inRange && v >= -1.0f && v <= 1.0f;
                m.audio.clear();
                return !m.ok;
            },
            20000));
        // Reaching the end also turns ok off. What tells it from a failure is an empty error
        // together with ended.
        QVERIFY2(m.error.empty(), m.error.c_str());
        QVERIFY(m.ended);
        QVERIFY(!m.live);  // a file's end, over HTTP too: nothing to reconnect
        QVERIFY(m.frames > 0);
        QCOMPARE(m.frame.width, 640);
        QCOMPARE(m.frame.height, 360);
        // 320x240 fills 480x360 in the middle.
        QVERIFY(isBlack(pixel(m.frame, 30, 180)));
        QVERIFY(isBlack(pixel(m.frame, 610, 180)));
        QVERIFY(isRed(pixel(m.frame, 320, 180)));
        QVERIFY(inRange);
        // Two interleaved channels mean that whole sample pairs arrive, so the count is even.
        QCOMPARE(soundValues % 2, size_t(0));
        // 48 kHz stereo: 96,000 values a second (a mono 44.1 kHz copy would give 44,100).
        const double expected = soundSeconds * 96000;
        // For 1.5 s the expected 144,000 values may vary from 115,200 to 151,201. For the silent
        // file the range is 0 to 1, and with the evenness check above only 0 passes.
        QVERIFY2(soundValues >= expected * 0.8 && soundValues <= expected * 1.05 + 1,
                 qPrintable(QString::number(soundValues)));
    }

    void unconsumedSoundIsBoundedToOneSecond() {
        Media m(320, 180, nullptr, fileUrl(withSound).toStdString(), false, false);
        size_t largest = 0;
        QVERIFY(tickUntil(
            m,
            [&] {
                // Tracks the peak on each pass, so a moment above the limit is noticed even if the
                // buffer is trimmed later.
                largest = std::max(largest, m.audio.size());
                return !m.ok;
            },
            20000));
        QVERIFY2(m.error.empty(), m.error.c_str());
        // The file carries about 144,000 values, more than the buffer may hold, and nobody takes
        // them out. The peak must thus hit the limit exactly, and the buffer must still be full at
        // the end.
        QCOMPARE(largest, Media::maxAudioValues);
        QCOMPARE(m.audio.size(), Media::maxAudioValues);
    }

    void onlyTheFirstVideoStreamIsShown() {
        Media m(640, 360, nullptr, fileUrl(twoVideos).toStdString(), false, false);
        QVERIFY(tickUntil(m, [&] { return m.frames >= 3 || !m.ok; }));
        QVERIFY2(m.error.empty(), m.error.c_str());
        QVERIFY(m.frames >= 3);
        // The first track is red 4:3 (bars at the sides); the second, blue 16:9, is ignored.
        QVERIFY(isRed(pixel(m.frame, 320, 180)));
        // A bar at column 30 also proves the 4:3 shape: a 16:9 track would fill the whole 640 x
        // 360.
        QVERIFY(isBlack(pixel(m.frame, 30, 180)));
    }

    void silentSourceStopsAfterItsLimit_data() {
        QTest::addColumn<bool>("camera");
        // Microseconds, the unit of the monotonic clock. The limit itself is still allowed; one
        // microsecond more stops the source.
        QTest::addColumn<qint64>("waited");
        QTest::addColumn<QString>("error");
        QTest::newRow("silent stream at exactly 10 s keeps running") << false << qint64(10'000'000) << QString();
        QTest::newRow("silent stream after 10 s stops")
            << false << qint64(10'000'001) << QString("Fuente sin frames durante 10 segundos");
        QTest::newRow("silent camera at exactly 4 s keeps running") << true << qint64(4'000'000) << QString();
        QTest::newRow("silent camera after 4 s stops")
            << true << qint64(4'000'001) << QString("Cámara sin cuadros; se vuelve a abrir");
    }
    void silentSourceStopsAfterItsLimit() {
        QFETCH(bool, camera);
        QFETCH(qint64, waited);
        QFETCH(QString, error);
        FileServer silent(withSound, FileServer::Mode::Silent);
        DeviceSpec wanted = fake_devices::camera("Fake Cam Muda", "video/x-raw,width=320,height=240");
        // Set before the pipeline starts, so not a single picture gets through. The control stays
        // connected to the running element, which is how other tests steer it mid-play.
        wanted.control->delivering = false;
        orvessa::GstRef<GstDevice> cam = orvessa::GstRef<GstDevice>::adopt(fake_devices::makeDevice(wanted));
        Media m(320, 180, camera ? cam.get() : nullptr, camera ? "" : silent.url().toStdString(), false, false);
        // With no picture yet, lastFrame holds the moment the wait is counted from. Replacing the
        // clock relative to it lets a single poll judge the limit exactly, without waiting ten
        // real seconds.
        const gint64 start = m.lastFrame;
        m.now = [&] { return start + waited; };
        m.poll();
        QCOMPARE(m.frames, 0);
        QCOMPARE(QString::fromStdString(m.error), error);
        QCOMPARE(m.ok, error.isEmpty());
    }

    void cameraThatStopsDeliveringStallsFourSecondsAfterItsLastPicture() {
        DeviceSpec wanted = fake_devices::camera("Fake Cam Cansada", "video/x-raw,width=320,height=240");
        wanted.control->stallAfter = 5;
        orvessa::GstRef<GstDevice> cam = orvessa::GstRef<GstDevice>::adopt(fake_devices::makeDevice(wanted));
        Media m(320, 180, cam.get(), "", true, false);
        // Once the element holds a buffer back, all five it sent are in the sink.
        QVERIFY(tickUntil(m, [&] { return m.frames > 0 && wanted.control->dropped > 0; }));
        // The fake clock starts at the present monotonic time, so it never runs behind the
        // pictures already taken.
        gint64 fake = g_get_monotonic_time();
        m.now = [&] { return fake; };
        // Each step passes the limit by one microsecond, but a picture still queued in the sink
        // may restart the wait. Only five were sent, so eight polls suffice even if each takes
        // just one.
        for (int i = 0; i < 8 && m.ok; ++i) {
            fake += 4'000'001;
            m.poll();
        }
        QVERIFY(!m.ok);
        QCOMPARE(QString::fromStdString(m.error), QString("Cámara sin cuadros; se vuelve a abrir"));
        QCOMPARE(m.frame.width, 320);  // the last picture stays for the caller to drop
    }

    void busErrorStopsWithLostSignal_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("exact");
        QTest::addColumn<bool>("credentials");  // the address carries a password and a token
        // Left empty for the HTTP rows, whose message contains the server's address and can only
        // be built once the server runs.
        QTest::newRow("HTTP 404 stops the stream") << Uri << QString() << false;
        QTest::newRow("HTTP 404 of an address with credentials shows them hidden") << Uri << QString() << true;
        // The framework's debug string goes to the log only.
        QTest::newRow("unplugged camera stops with the framework's short text")
            << Camera << QString("Fuente sin señal: Device unplugged") << false;
    }
    void busErrorStopsWithLostSignal() {
        QFETCH(Kind, kind);
        QFETCH(QString, exact);
        QFETCH(bool, credentials);
        FileServer notFound(withSound, FileServer::Mode::NotFound);
        QString address = notFound.url();
        // Puts secrets in both places an address can carry them: the user part before the host and
        // the query at the end.
        if (credentials) address = address.replace("http://", "http://culto:clave-secreta@") + "?token=abc987";
        DeviceSpec wanted = fake_devices::camera("Fake Cam Suelta", "video/x-raw,width=320,height=240");
        orvessa::GstRef<GstDevice> cam = orvessa::GstRef<GstDevice>::adopt(fake_devices::makeDevice(wanted));
        const bool camera = kind == Camera;
        Media m(320, 180, camera ? cam.get() : nullptr, camera ? "" : address.toStdString(), false, false);
        if (camera) {
            // Waits for a picture first, so that the unplugging hits a camera in use and not one
            // still starting.
            QVERIFY(tickUntil(m, [&] { return m.frames > 0; }));
            wanted.control->unplug = true;
        }
        QVERIFY(tickUntil(m, [&] { return !m.ok; }));
        const QString error = QString::fromStdString(m.error);
        if (!camera) exact = "No se pudo conectar con " + maskedMediaUrl(address) + ": no encontrado";
        QCOMPARE(error, exact);
        QVERIFY2(!error.contains("clave-secreta") && !error.contains("abc987"), qPrintable(error));
        // Applies only when the message names the host: then the hidden part has to be visibly
        // marked, not silently cut out.
        if (credentials && error.contains("127.0.0.1"))
            QVERIFY2(error.contains(QString::fromUtf8("•••")), qPrintable(error));
    }

    void constructionFailures_data() {
        QTest::addColumn<Kind>("kind");
        // Name of the GStreamer element to make unavailable. When it is empty nothing is hidden
        // and the row fails for another reason: a sound-only camera or a file that does not exist.
        QTest::addColumn<QByteArray>("hidden");
        QTest::addColumn<QString>("message");
        QTest::newRow("camera without raw video is refused")
            << Camera << QByteArray() << QString("Fuente no ofrece video raw compatible");
        QTest::newRow("missing file cannot start") << Uri << QByteArray() << QString("No se pudo iniciar fuente");
        QTest::newRow("test bars without capssetter")
            << Bars << QByteArray("capssetter") << QString("Falta componente de fuente multimedia");
        QTest::newRow("URI without capssetter")
            << Uri << QByteArray("capssetter") << QString("Falta componente de fuente multimedia");
        QTest::newRow("camera without capssetter")
            << Camera << QByteArray("capssetter") << QString("Falta componente de fuente multimedia");
        QTest::newRow("URI without audioresample")
            << Uri << QByteArray("audioresample") << QString("Faltan componentes para audio multimedia");
        // The sound components are required for the test bars too, even though that source
        // delivers no sound.
        QTest::newRow("test bars without audioresample")
            << Bars << QByteArray("audioresample") << QString("Faltan componentes para audio multimedia");
        QTest::newRow("screen without a capture element")
            << Screen << QByteArray("ximagesrc") << QString("Captura de pantalla no disponible en este sistema");
    }
    void constructionFailures() {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, hidden);
        QFETCH(QString, message);
        DeviceSpec wanted = fake_devices::camera("Fake Cam", "video/x-raw,width=320,height=240");
        // A "camera" that only makes sound cannot feed raw video.
        if (hidden.isEmpty()) wanted.element = "audiotestsrc";
        orvessa::GstRef<GstDevice> cam = orvessa::GstRef<GstDevice>::adopt(fake_devices::makeDevice(wanted));
        // Has to exist before the Media below, because the constructor is where missing elements
        // are noticed and reported.
        HiddenFactory gone(hidden);
        try {
            // With nothing hidden, the URI row names a file that does not exist.
            const QString file = hidden.isEmpty() ? dir.filePath("no-existe.webm") : withSound;
            Media m(320, 180, kind == Camera ? cam.get() : nullptr, kind == Uri ? fileUrl(file).toStdString() : "",
                    kind == Bars, kind == Screen);
            // QFAIL records the failure and returns; it does not throw, so the handler below
            // cannot swallow it.
            QFAIL("construction succeeded");
        } catch (const std::runtime_error& e) {
            // The messages hold accented Spanish text as UTF-8 and must be decoded as such before
            // comparing.
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void screenCaptureDeliversStudioSizeFrames() {
        // Without an X display there is nothing to capture, so the test is skipped instead of
        // failing.
        if (qgetenv("DISPLAY").isEmpty()) QSKIP("needs the session's X display");
        Media m(1280, 720, nullptr, "", false, true);
        QVERIFY(tickUntil(m, [&] { return m.frames >= 1 || !m.ok; }));
        QVERIFY2(m.error.empty(), m.error.c_str());
        QCOMPARE(m.frame.width, 1280);
        QCOMPARE(m.frame.height, 720);
        QVERIFY2(m.info.rfind("fuente=ximagesrc (pantalla) pedido=video/x-raw", 0) == 0, m.info.c_str());
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included after it;
// without that the meta-object Q_OBJECT declares would have no definition and linking would fail.
SORVANTA_TEST_MAIN(TestMedia, X11)
#include "tst_media.moc"
