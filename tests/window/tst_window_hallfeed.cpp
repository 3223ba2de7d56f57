// "Enviar Pantallas de sala a otras salas" in the real window: the control
// starts the SRT listener, a player in another room (srtsrc calling it, in
// this process) gets the hall picture and not the stream Program, the
// window shows the receiver, and unticking frees the port. Settings that
// cannot work are refused before anything starts.
#include "WindowFixture.h"
#include "output/HallFeed.h"
#include "support/TestMain.h"

#include <QSpinBox>
#include <QStandardPaths>
#include <QUdpSocket>
#include <gst/app/gstappsink.h>

using sorvanta_test::DrivenWindow;
using sorvanta_test::runUntil;

namespace {

// Drives the hall feed through the window's own controls and judges it from the far end. Refusal
// cases tick the box with a bad passphrase and look at the window's state straight away. The
// playback test gives the stream and hall Programs different colours, waits for the feed, then
// connects a Player as SRT caller and goes by the colour it receives. The window has to keep
// running meanwhile, so the player is drained inside runUntil.
quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Binds on all interfaces, so a listener on whichever address keeps the port busy. The probe
// closes on return and leaves the port as it was.
bool portFree(quint16 port) {
    QUdpSocket probe;
    return probe.bind(QHostAddress::Any, port);
}

// A player opening srt://127.0.0.1:port: the pictures decoded and shrunk
// to 16 x 9, the last one's middle kept.
struct Player {
    orvessa::ElementRef pipeline;
    orvessa::ElementRef sink;
    QColor middle{0, 0, 0};
    Player(quint16 port, const QString& passphrase) {
        const QByteArray description = "srtsrc uri=srt://127.0.0.1:" + QByteArray::number(port) +
                                       "?mode=caller latency=120 passphrase=\"" + passphrase.toUtf8() +
                                       "\" ! tsdemux ! h264parse ! openh264dec ! videoconvert ! videoscale ! "
                                       "video/x-raw,format=RGB,width=16,height=9 ! appsink name=v sync=false";
        orvessa::ErrorRef error;
        pipeline = orvessa::ElementRef::adopt(gst_parse_launch(description.constData(), error.out()));
        sink = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "v"));
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    }
    // GStreamer wants a pipeline in the NULL state before its last reference goes; this body runs
    // before the members release theirs.
    ~Player() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }
    // Takes what arrived without waiting.
    void drain() {
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 0)) {
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // Row 4, column 8 of the 16 x 9 picture. A row is 16 * 3 = 48 bytes, a multiple of
                // 4, so it has no padding and the offset is 72 * 3 = 216 of 432 bytes.
                const guint8* p = map.data + (4 * 16 + 8) * 3;
                middle = QColor(p[0], p[1], p[2]);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }
};

Layer colour(QColor fill) {
    Layer layer;
    layer.kind = Layer::Color;
    layer.fill = fill;
    return layer;
}

// Encoding and colour conversion shift values a little, hence the margin. Against the hall's (20,
// 200, 40), a decoded (30, 190, 50) passes, while the stream's (220, 20, 20) is 200 off in red and
// fails, as does the player's initial black.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

}  // namespace

class WindowHallFeedTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void refusedBeforeStarting_data() {
        QTest::addColumn<QString>("passphrase");
        QTest::newRow("passphrase of 9 bytes") << "123456789";
        QTest::newRow("passphrase of 80 bytes") << QString(80, 'a');
    }
    void refusedBeforeStarting() {
        QFETCH(QString, passphrase);
        DrivenWindow w;
        w->hallFeedPort->setValue(freeUdpPort());
        w->hallFeedPassphrase->setText(passphrase);
        w->hallFeedCheck->setChecked(true);
        // No event loop turn since the tick: the refusal has to come from within setChecked.
        QVERIFY(!w->hallFeedCheck->isChecked());
        QVERIFY(!w->hallFeedAwaitingKey);
        QVERIFY(!w->hallFeedStart.valid());
        QVERIFY(!w->hallFeedAddress->text().isEmpty());
        QCOMPARE(w->hallFeedPassphrase->text(), passphrase);  // left for the operator to mend
    }

    void playerGetsTheHallPictureAndStoppingFreesThePort() {
        DrivenWindow w;
        w->streamProgram.layers = {colour(QColor(220, 20, 20))};
        w->hallProgram.layers = {colour(QColor(20, 200, 40))};
        const quint16 port = freeUdpPort();
        const QString passphrase = "sala-de-jovenes-2";
        w->hallFeedPort->setValue(port);
        w->hallFeedPassphrase->setText(passphrase);
        w->hallFeedCheck->setChecked(true);
        // Ends on either outcome, so a refused start fails on the next line with the window's
        // message, not after a timeout.
        QVERIFY(runUntil(*w.window, [&] { return w->hallFeed != nullptr || !w->hallFeedCheck->isChecked(); }));
        QVERIFY2(w->hallFeed, qPrintable(w->hallFeedAddress->text()));
        QVERIFY(w->hallFeedPassphrase->text().isEmpty());  // kept in the store, not in the field
        QVERIFY(w->hallFeedAddress->text().contains(QString(":%1").arg(port)));
        QCOMPARE(w->hallFeed->encodedFrames, guint64(0));  // nobody connected: the encoder waits

        Player player(port, passphrase);
        const bool seen = runUntil(*w.window, [&] {
            player.drain();
            return near(player.middle, QColor(20, 200, 40));
        });
        QVERIFY2(seen, qPrintable(QString("%1 feed=%2 %3")
                                      .arg(player.middle.name())
                                      .arg(bool(w->hallFeed))
                                      .arg(w->hallFeedAddress->text())));
        QVERIFY(runUntil(*w.window, [&] {
            const QString figure = w->hallFeedFigure->text();
            // The space after the 1 keeps 10 or more from matching.
            return figure.startsWith("Receptores: 1 ") || figure.startsWith("Receivers: 1 ");
        }));
        QCOMPARE(w->hallFeed->receivers(), 1);
        QVERIFY(w->hallFeed->encodedFrames > 0);

        // The player is still connected here, so the listener must let go with a receiver on the
        // line. The feed object goes at once; the port may take longer.
        w->hallFeedCheck->setChecked(false);
        QVERIFY(!w->hallFeed);
        QVERIFY(runUntil(*w.window, [&] { return portFree(port); }));
    }
};

SORVANTA_TEST_MAIN(WindowHallFeedTest, X11)
#include "tst_window_hallfeed.moc"
