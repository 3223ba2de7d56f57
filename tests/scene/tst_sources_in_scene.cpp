// Sources painted by the compositor: what a picture source, a camera and the
// screen capture deliver must paint in a scene as the plain painter would.
// Real pipelines (a generated picture file, a stand-in camera from
// FakeDevices.h, the session's X display) into the real compositor.
#include "media/FakeDevices.h"
#include "media/Media.h"
#include "media/MediaFixtures.h"
#include "scene/PlainComposition.h"
#include "support/TestMain.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <cstring>
#include <functional>

using fake_devices::DeviceSpec;
using media_fixtures::pixel;
using media_fixtures::Rgba;
using media_fixtures::tickUntil;

class TestSourcesInScene : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString translucent;
    QImage translucentPicture;  // what `translucent` holds

    QString fileUrl(const QString& path) const { return QUrl::fromLocalFile(path).toString(); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // A picture with alpha at a studio size of 320 x 180: a gradient from
        // transparent to opaque over changing colours.
        translucent = dir.filePath("translucido.png");
        translucentPicture = QImage(320, 180, QImage::Format_ARGB32);
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x) translucentPicture.setPixel(x, y, qRgba(x % 256, y, 200, (x * 255) / 319));
        QVERIFY(translucentPicture.save(translucent));
    }

    // The delivered pixels are the picture's own, and composed over a colour
    // they paint what the RGBA frame sources delivered before painted.
    void pictureWithAlphaPaintsAsBefore() {
        Media m(320, 180, nullptr, fileUrl(translucent).toStdString(), false, false);
        QVERIFY(tickUntil(m, [&] { return m.frames >= 1 || !m.ok; }));
        QCOMPARE(m.frame.format, orvessa::Frame::Format::Argb32);
        const QImage rgba = translucentPicture.convertToFormat(QImage::Format_RGBA8888);
        orvessa::Frame before(320, 180);
        for (int y = 0; y < 180; ++y)
            std::memcpy(before.data.data() + size_t(y) * 320 * 4, rgba.constScanLine(y), 320 * 4);
        for (int y : {0, 90, 179})
            for (int x : {0, 1, 100, 200, 319}) QCOMPARE(m.frame.rgba(x, y), before.rgba(x, y));

        Layer blue;
        blue.kind = Layer::Color;
        blue.fill = Qt::blue;
        Layer video;
        video.kind = Layer::Video;
        video.media = std::shared_ptr<Media>(&m, [](Media*) {});  // lent for this composition
        Layer camera;
        camera.rect = QRectF(0.1, 0.1, 0.5, 0.5);  // scaled as well as 1:1
        Layer scaledVideo = video;
        scaledVideo.rect = camera.rect;
        Layer fullCamera;
        Composition c;
        c.width = 320;
        c.height = 180;
        c.camera = &before;
        Compositor compositor;
        compositor.beginTick();
        const QImage now = compositor.compose(SceneDef{"s", {blue, video, scaledVideo}}, c);
        compositor.beginTick();
        const QImage then = compositor.compose(SceneDef{"s", {blue, fullCamera, camera}}, c);
        QCOMPARE(now, then);
    }

    // A source whose own BGRx reaches the sink unconverted (the screen's
    // padding byte is often 0) is delivered with a full padding byte, scaled
    // or not, borders included: a layer of it at half opacity blends with
    // what is below.
    void unconvertedPicturesGetAFullPaddingByte_data() {
        QTest::addColumn<QSize>("asked");
        QTest::newRow("as the source sends it") << QSize(320, 180);
        QTest::newRow("scaled down") << QSize(160, 90);
        QTest::newRow("scaled into a box of another aspect, with borders") << QSize(160, 120);
    }
    void unconvertedPicturesGetAFullPaddingByte() {
        QFETCH(QSize, asked);
        DeviceSpec wanted = fake_devices::camera("Fake Cam BGRx", "video/x-raw,format=BGRx,width=320,height=180");
        wanted.control->zeroPadding = true;
        orvessa::GstRef<GstDevice> cam = orvessa::GstRef<GstDevice>::adopt(fake_devices::makeDevice(wanted));
        Media m(320, 180, cam.get(), "", true, false);
        m.requestSize({asked.width(), asked.height()});
        QVERIFY(tickUntil(m, [&] { return m.frame.width == asked.width() && m.frame.height == asked.height(); }));
        QVERIFY2(m.info.find("fuente caps=video/x-raw, format=(string)BGRx, width=(int)320, height=(int)180") !=
                     std::string::npos,
                 m.info.c_str());
        for (int y = 0; y < m.frame.height; ++y)
            for (int x = 0; x < m.frame.width; ++x)
                if (m.frame.bits()[size_t(y) * m.frame.stride() + size_t(x) * 4 + 3] != 255)
                    QFAIL(qPrintable(QString("padding at %1,%2").arg(x).arg(y)));
        Layer red;
        red.kind = Layer::Color;
        red.fill = Qt::red;
        Layer camera;
        camera.opacity = 0.5;
        Composition c;
        c.width = m.frame.width;
        c.height = m.frame.height;
        c.camera = &m.frame;
        Compositor compositor;
        compositor.beginTick();
        const QImage composed = compositor.compose(SceneDef{"s", {red, camera}}, c);
        const QPoint at(c.width / 2, c.height / 2);
        const auto shown = m.frame.rgba(at.x(), at.y());
        const QColor seen = composed.pixelColor(at);
        QVERIFY2(qAbs(seen.red() - (255 + shown[0]) / 2) <= 1 && qAbs(seen.green() - shown[1] / 2) <= 1,
                 qPrintable(seen.name()));
    }

    // A full-screen window of one colour on the session's display: the
    // captured pictures must be that colour, opaque, and a Screen layer
    // composed over a red colour layer must show them, not the red. (The
    // pointer sits in the middle of the display: look beside it.)
    void screenLayerOverAColourShowsTheDisplay() {
        if (qgetenv("DISPLAY").isEmpty()) QSKIP("needs the session's X display");
        QWidget green;
        green.setAutoFillBackground(true);
        QPalette palette = green.palette();
        palette.setColor(QPalette::Window, QColor(20, 200, 40));
        green.setPalette(palette);
        green.setGeometry(QGuiApplication::primaryScreen()->geometry());
        green.show();
        QVERIFY(QTest::qWaitForWindowExposed(&green));
        Media m(320, 180, nullptr, "", false, true);
        const auto isGreen = [](Rgba p) { return p.r < 60 && p.g > 160 && p.b < 80; };
        const bool shown = tickUntil(m, [&] { return (m.frames > 0 && isGreen(pixel(m.frame, 60, 50))) || !m.ok; });
        const Rgba seen = m.frames > 0 ? pixel(m.frame, 60, 50) : Rgba{-1, -1, -1, -1};
        QVERIFY2(shown, qPrintable(QString("centre %1 %2 %3 %4").arg(seen.r).arg(seen.g).arg(seen.b).arg(seen.a)));
        QVERIFY2(m.error.empty(), m.error.c_str());
        QCOMPARE(m.frame.format, orvessa::Frame::Format::Rgb32);  // opaque by its format
        QVERIFY2(m.info.find("framerate=(fraction)30/1") != std::string::npos, m.info.c_str());

        Layer red;
        red.kind = Layer::Color;
        red.fill = Qt::red;
        Layer screen;
        screen.kind = Layer::Screen;
        screen.media = std::shared_ptr<Media>(&m, [](Media*) {});  // lent for this composition
        Composition c;
        c.width = 320;
        c.height = 180;
        Compositor compositor;
        compositor.beginTick();
        const QImage composed = compositor.compose(SceneDef{"s", {red, screen}}, c);
        const QColor centre = composed.pixelColor(60, 50);
        QVERIFY2(isGreen({centre.red(), centre.green(), centre.blue(), 255}), qPrintable(centre.name()));
        QImage plain = plainComposition(SceneDef{"s", {red, screen}}, c);
        QCOMPARE(plain.pixelColor(60, 50).rgb(), centre.rgb());
    }
};

SORVANTA_TEST_MAIN(TestSourcesInScene, X11)
#include "tst_sources_in_scene.moc"
