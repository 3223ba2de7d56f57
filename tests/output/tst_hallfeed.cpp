// The hall Program for other rooms: an SRT listener that players in the
// building call. Its encoder waits for the first receiver; two receivers
// get the hall picture (not the stream Program's), and one frozen for 30 s
// costs the other receiver and the stream destination nothing. Four are
// served at once and a fifth waits until one leaves; the passphrase decides
// who is served.
#include "output/Destination.h"
#include "output/HallFeed.h"
#include "output/SharedEncoding.h"

#include "FrameworkLines.h"
#include "OutputTestKit.h"
#include "RtmpServer.h"
#include "SrtReceiver.h"
#include "StreamProbe.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <memory>

using namespace output_test;

// Runs a real HallFeed on a local UDP port and judges it by what separate SRT receiver processes
// manage to save. Apart from the two tests of refused starts, each test pushes a solid blue
// picture and a tone into the feed on every live tick, polls it, and moves its receivers on from
// inside the same tick callback. The receivers' files are read once the ticks are over: their
// packet times show lost pictures, and a decoded picture shows whose Program it was. The feed's
// own counters, receivers() and encodedFrames, are checked against that evidence.
class HallFeedTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before the first test and cleanupTestCase after the last, so the
    // begin/end pair brackets the whole run.
    void initTestCase() { FrameworkLines::begin(); }
    void cleanupTestCase() { FrameworkLines::end(); }
    // Qt Test pairs a slot with its _data slot by name and runs it once for each row.
    void refusedSettings_data();
    void refusedSettings();
    void takenPortRefused();
    void frozenReceiverCostsNobodyAFrame();
    void forcedOnEncodesAndFourReceiversAreServed();
    void fifthReceiverIsRefusedUntilOneLeaves();
    void passphraseDecidesWhoIsServed_data();
    void passphraseDecidesWhoIsServed();

private:
    QString conf = QString(SORVANTA_TEST_SOURCE_DIR) + "/nginx-rtmp.conf.in";
};

namespace {

constexpr int width = 640, height = 360;

// The picture times of a received file, in presentation order.
std::vector<guint64> pictureTimes(const QString& path) {
    std::vector<guint64> times;
    // Seconds become whole microseconds, so 1.5 s is 1500000; audio packets are left out.
    for (const Packet& p : probePackets(path))
        if (p.video) times.push_back(guint64(std::llround(p.pts * 1e6)));
    // Callers subtract neighbours as unsigned numbers, so a time out of order would wrap round to
    // a huge gap.
    std::sort(times.begin(), times.end());
    return times;
}

// R, G, B of the middle of the first picture of a received file.
std::vector<int> firstPictureColour(const QString& path) {
    // Scaling to 16 by 9 RGB gives rows of 48 bytes, a multiple of 4, so GStreamer adds no padding
    // and a pixel's place can be worked out directly. With sync=false the picture comes as soon as
    // it is decoded.
    const QByteArray description = "filesrc location=\"" + path.toUtf8() +
                                   "\" ! tsdemux ! h264parse ! openh264dec ! videoconvert ! videoscale ! "
                                   "video/x-raw,format=RGB,width=16,height=9 ! appsink name=v sync=false";
    orvessa::ErrorRef error;
    orvessa::ElementRef pipeline = orvessa::ElementRef::adopt(gst_parse_launch(description.constData(), error.out()));
    // gst_parse_launch can return a pipeline and still set the error, so both are looked at. The
    // empty result fails the callers' check for three values.
    if (!pipeline || error) return {};
    orvessa::ElementRef sink = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "v"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    // Waits at most 10 s; a file that ends or fails without a picture gives no sample, and the
    // colour stays empty.
    orvessa::SampleRef s =
        orvessa::SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
    std::vector<int> rgb;
    if (s) {
        orvessa::BufferMap map(gst_sample_get_buffer(s.get()));
        // Row 4, column 8, three bytes a pixel: (4 * 16 + 8) * 3 = 216, in a picture of 432 bytes.
        const size_t middle = (4 * 16 + 8) * 3;
        if (map.size() > middle + 2) rgb = {map.data()[middle], map.data()[middle + 1], map.data()[middle + 2]};
    }
    // GStreamer wants a pipeline back in the NULL state before its last reference goes, which
    // happens on return.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return rgb;
}

// The names of this process's threads that begin "hall-".
QStringList hallThreads() {
    QStringList names;
    // Linux keeps one folder here for each thread of the process. The receivers are processes of
    // their own, so their threads do not show up.
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        // A thread may end between the listing and this open; it is passed over.
        if (!comm.open(QIODevice::ReadOnly)) continue;
        // The kernel ends the name with a newline, which would spoil the comparison with whole
        // names.
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name.startsWith("hall-")) names << name;
    }
    return names;
}

}  // namespace

void HallFeedTest::refusedSettings_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("refused");
    // The two port rows stand just outside either end of the range 1 to 65535. The passphrase row
    // uses a valid port, so only its 5 characters can be the reason for the refusal.
    QTest::newRow("port 0") << 0 << "" << QString::fromUtf8("Dirección SRT inválida: el puerto debe ir de 1 a 65535");
    QTest::newRow("port 65536") << 65536 << ""
                                << QString::fromUtf8("Dirección SRT inválida: el puerto debe ir de 1 a 65535");
    QTest::newRow("short passphrase") << 9000 << "corta"
                                      << QString::fromUtf8("Contraseña SRT inválida: debe tener de 10 a 79 caracteres");
}

void HallFeedTest::refusedSettings() {
    QFETCH(int, port);
    QFETCH(QString, passphrase);
    QFETCH(QString, refused);
    try {
        // The refusal has to come out of the constructor as a std::runtime_error; getting past
        // this line fails the row.
        HallFeed feed(width, height, port, passphrase);
        QFAIL("the feed started");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), refused);
    }
}

// Another program holds the port: the feed says so instead of starting.
void HallFeedTest::takenPortRefused() {
    QUdpSocket holder;
    // Port 0 lets the system pick a free port, and the socket keeps it until the test returns, so
    // the feed meets a port that is surely taken.
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0));
    try {
        HallFeed feed(width, height, holder.localPort(), "");
        QFAIL("the feed started");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString("No se pudo iniciar salida"));
    }
}

void HallFeedTest::frozenReceiverCostsNobodyAFrame() {
    RtmpServer server(conf);
    QVERIFY2(server.started(), qPrintable(server.log()));
    QTemporaryDir dir;
    const quint16 port = freeUdpPort();
    HallFeed hall(width, height, port, "");
    QVERIFY(hall.ok);
    // The stream is given a pointer to this, so it is declared first and outlives the stream even
    // when a failed check returns early.
    SharedEncoding encoding;
    auto stream = Destination::startStream("Twitch", server.url(), "sala-k3y", width, height, Output::PixelOrder::Rgba,
                                           &encoding);
    RtmpReader reader(server.url() + "/sala-k3y", false);
    // The two Programs differ in red and blue, so a receiver handed the wrong one shows it in its
    // first picture.
    const orvessa::Frame program = solidFrame(width, height, 220, 20, 20);      // the stream Program: red
    const orvessa::Frame hallPicture = solidFrame(width, height, 20, 20, 220);  // the hall: blue
    const std::vector<float> sound = toneBlock(0.3f);
    SrtReceiverProcess frozen(dir.path() + "/a", {}, port), watching(dir.path() + "/b", {}, port);
    // Each receiver has its own folder, made before start() is called, so the two sets of files
    // never mix.
    QDir().mkpath(dir.path() + "/a");
    QDir().mkpath(dir.path() + "/b");
    // The test is a chain of steps, at most one change a tick: 1 s idle, joining until both
    // receivers count, 3 s running, 30 s frozen, then thawed. That is 34 s and the joining time.
    enum Step { Idle, Joining, Running, Frozen, Thawed } step = Idle;
    qint64 stepSince = g_get_monotonic_time();
    // Starts at 1 so that a run that never reaches the end of the idle step fails the comparison
    // with 0.
    guint64 idleEncoded = 1;
    auto next = [&](Step s) {
        step = s;
        stepSince = g_get_monotonic_time();
    };
    runLiveTicks(
        [&](int i) {
            stream->feed(program, sound, tickNs(i));
            stream->poll();
            hall.feed(hallPicture, sound, tickNs(i));
            hall.poll();
            reader.drain();
            const qint64 inStep = g_get_monotonic_time() - stepSince;
            if (step == Idle && inStep > 1'000'000) {
                idleEncoded = hall.encodedFrames;  // nobody connected: nothing encoded
                frozen.start();
                watching.start();
                next(Joining);
            } else if (step == Joining && hall.receivers() == 2) {
                // Both are connected. The next 3 s bring about 90 pictures at 30 a second, enough
                // for the check of more than 60 on the file of the receiver about to freeze.
                next(Running);
            } else if (step == Running && inStep > 3'000'000) {
                ::kill(pid_t(frozen.pid()), SIGSTOP);
                // SIGSTOP halts the whole process without closing its socket, so the feed gets no
                // goodbye, only a receiver gone silent.
                next(Frozen);
            } else if (step == Frozen && inStep > 30'000'000) {
                ::kill(pid_t(frozen.pid()), SIGCONT);
                next(Thawed);
            }
            return stream->ok && hall.ok && !(step == Thawed && inStep > 2'000'000);
        },
        70000);
    // Comes first because the checks below mean little unless the whole freeze was lived through.
    QCOMPARE(step, Thawed);
    QCOMPARE(idleEncoded, guint64(0));
    QVERIFY2(stream->ok, stream->error.c_str());
    QVERIFY2(hall.ok, hall.error.c_str());
    QCOMPARE(stream->droppedFrames(), guint64(0));  // the outputs lost nothing
    // 30 s of freeze at 30 pictures a second is 900, so the stream's reader must have gone on
    // receiving during it.
    QVERIFY(reader.videoBuffers() > 30 * 30);
    stream.reset();
    // The receivers are stopped before their files are read, so the files no longer grow under the
    // probe.
    watching.kill();
    frozen.kill();
    const std::vector<guint64> times = pictureTimes(watching.files.value(0));
    QVERIFY2(times.size() > 30 * 30, qPrintable(QString::number(times.size())));  // through the whole freeze
    int gaps = 0;
    // Pictures are 33333 us apart; a single lost one leaves 66667 us, over the limit, while small
    // jitter stays under it.
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] > 50000) ++gaps;  // more than a picture and a half
    QCOMPARE(gaps, 0);                                // the watching receiver lost nothing while the other was frozen
    const std::vector<int> rgb = firstPictureColour(watching.files.value(0));
    // The limits leave room for what encoding does to the colour: the blue fed is 20, 20, 220, and
    // the stream's red 220, 20, 20 would fail both.
    QVERIFY2(rgb.size() == 3 && rgb[2] > 150 && rgb[0] < 80, "not the hall's blue picture");
    QVERIFY(pictureTimes(frozen.files.value(0)).size() > 60);  // it did get the hall picture before it froze
}

// Forced on, the encoder runs with nobody connected; four receivers are
// all served at once.
void HallFeedTest::forcedOnEncodesAndFourReceiversAreServed() {
    QTemporaryDir dir;
    const quint16 port = freeUdpPort();
    HallFeed hall(width, height, port, "");
    hall.forced = true;
    const orvessa::Frame picture = solidFrame(width, height, 20, 20, 220);
    const std::vector<float> sound = toneBlock(0.3f);
    std::vector<std::unique_ptr<SrtReceiverProcess>> receivers;
    int most = 0;
    qint64 fourSince = 0;
    guint64 encodedAlone = 0;
    runLiveTicks(
        [&](int i) {
            hall.feed(picture, sound, tickNs(i));
            hall.poll();
            most = std::max(most, hall.receivers());
            // The count is taken after this tick's feed and before the first receiver is started,
            // so no receiver can have had a part in it.
            if (i == 30) {
                encodedAlone = hall.encodedFrames;  // nobody connected yet
                for (int r = 0; r < HallFeed::maxReceivers; ++r) {
                    const QString folder = QString("%1/%2").arg(dir.path()).arg(r);
                    QDir().mkpath(folder);
                    receivers.push_back(std::make_unique<SrtReceiverProcess>(folder, QString(), port));
                    receivers.back()->start();
                }
            }
            // Zero means not yet. From the first tick with all four counted the run goes on for 3
            // s, so that each has time to save pictures.
            if (hall.receivers() == HallFeed::maxReceivers && fourSince == 0) fourSince = g_get_monotonic_time();
            return hall.ok && !(fourSince && g_get_monotonic_time() - fourSince > 3'000'000);
        },
        30000);
    // The count must still be full at the end, not only have touched four once as the highest
    // value shows.
    QCOMPARE(hall.receivers(), HallFeed::maxReceivers);
    QCOMPARE(most, HallFeed::maxReceivers);
    QCOMPARE(encodedAlone, guint64(31));  // ticks 0 ... 30, with nobody connected
    QVERIFY(hall.encodedFrames > 30);
    for (auto& r : receivers) r->kill();
    for (auto& r : receivers) QVERIFY(!pictureTimes(r->files.value(0)).empty());
}

// Four receivers all get the hall picture; a fifth calling meanwhile is
// refused during its handshake (it ends with nothing received, the feed
// never counts five) and, calling again once one of the four has left, is
// served.
void HallFeedTest::fifthReceiverIsRefusedUntilOneLeaves() {
    QTemporaryDir dir;
    const quint16 port = freeUdpPort();
    HallFeed hall(width, height, port, "");
    const orvessa::Frame picture = solidFrame(width, height, 20, 20, 220);
    const std::vector<float> sound = toneBlock(0.3f);
    std::vector<std::unique_ptr<SrtReceiverProcess>> receivers;
    // One more receiver is made than the feed serves; the last is left unstarted for the steps
    // below.
    for (int r = 0; r <= HallFeed::maxReceivers; ++r) {
        const QString folder = QString("%1/%2").arg(dir.path()).arg(r);
        QDir().mkpath(folder);
        receivers.push_back(std::make_unique<SrtReceiverProcess>(folder, QString(), port));
        if (r < HallFeed::maxReceivers) receivers.back()->start();
    }
    SrtReceiverProcess& fifth = *receivers.back();
    // Without reconnecting, the end of the process is the answer to its one call, and the Fifth
    // step waits for just that. Each start() is a new call: index 0 is the refused one, index 1
    // the served one.
    fifth.reconnects = false;
    auto allServed = [&] {
        // Receiver 0 is left out here because the Four step asks about it separately; it is the
        // one that leaves later.
        for (int r = 1; r < HallFeed::maxReceivers; ++r)
            if (receivers[r]->received(0) == 0) return false;
        return true;
    };
    enum Step { Four, Fifth, Leaving, Again, Served } step = Four;
    int most = 0;
    QByteArray refusal;
    runLiveTicks(
        [&](int i) {
            hall.feed(picture, sound, tickNs(i));
            hall.poll();
            most = std::max(most, hall.receivers());
            if (step == Four && hall.receivers() == HallFeed::maxReceivers && receivers[0]->received(0) > 0 &&
                allServed()) {
                // Called only when four are counted and each has bytes, so the fifth surely meets
                // a full feed and not one still filling up.
                fifth.start();
                step = Fifth;
            } else if (step == Fifth && !fifth.running()) {
                // Kept before the second start(), so the text checked later belongs to the refused
                // call.
                refusal = fifth.errors();
                receivers[0]->leave();
                step = Leaving;
            } else if (step == Leaving && hall.receivers() < HallFeed::maxReceivers) {
                // The second call waits until the feed itself counts fewer than four; calling
                // right after leave() could meet a place not yet given back.
                fifth.start();
                step = Again;
            } else if (step == Again && hall.receivers() == HallFeed::maxReceivers && fifth.received(1) > 20000) {
                step = Served;
            }
            // A fifth receiver counted even once ends the run, and the check of the highest count
            // then fails.
            return hall.ok && step != Served && most <= HallFeed::maxReceivers;
        },
        60000);
    QCOMPARE(most, HallFeed::maxReceivers);
    QCOMPARE(step, Served);
    QCOMPARE(fifth.received(0), qint64(0));                        // refused: not a byte
    QVERIFY2(refusal.contains("rejection"), refusal.constData());  // in the handshake, not cut off after it
    for (auto& r : receivers) r->kill();
    // The receiver that left is judged by what it saved before leaving, the fifth by its second
    // call. With the other three that makes five files.
    QStringList files = {receivers[0]->files.value(0), fifth.files.value(1)};
    for (int r = 1; r < HallFeed::maxReceivers; ++r) files << receivers[r]->files.value(0);
    for (const QString& file : files) {
        const std::vector<int> rgb = firstPictureColour(file);
        QVERIFY2(rgb.size() == 3 && rgb[2] > 150 && rgb[0] < 80, qPrintable(file + ": not the hall's blue picture"));
    }
}

void HallFeedTest::passphraseDecidesWhoIsServed_data() {
    // The rows cover equal passphrases, different ones, and a passphrase on one side only, in both
    // directions.
    QTest::addColumn<QString>("feedSecret");
    QTest::addColumn<QString>("receiverSecret");
    QTest::addColumn<bool>("served");
    QTest::newRow("right passphrase served") << "sala-de-jovenes-2"
                                             << "sala-de-jovenes-2" << true;
    QTest::newRow("wrong passphrase refused") << "sala-de-jovenes-2"
                                              << "sala-de-adultos-9" << false;
    QTest::newRow("no passphrase refused by an encrypted feed") << "sala-de-jovenes-2"
                                                                << "" << false;
    QTest::newRow("passphrase refused by an open feed") << ""
                                                        << "sala-de-jovenes-2" << false;
}

// A refused receiver ends without a byte, the feed never counts it and its
// encoder never starts.
void HallFeedTest::passphraseDecidesWhoIsServed() {
    QFETCH(QString, feedSecret);
    QFETCH(QString, receiverSecret);
    QFETCH(bool, served);
    QTemporaryDir dir;
    const quint16 port = freeUdpPort();
    HallFeed hall(width, height, port, feedSecret);
    SrtReceiverProcess receiver(dir.path(), receiverSecret, port);
    // A refused receiver must end instead of calling again, because its end is what stops the
    // ticks below.
    receiver.reconnects = false;
    receiver.start();
    const orvessa::Frame picture = solidFrame(width, height, 20, 20, 220);
    const std::vector<float> sound = toneBlock(0.3f);
    int most = 0;
    runLiveTicks(
        [&](int i) {
            hall.feed(picture, sound, tickNs(i));
            hall.poll();
            most = std::max(most, hall.receivers());
            // A refused receiver stops the run by ending, a served one by reaching 50000 bytes,
            // enough to decode a picture from.
            return hall.ok && receiver.running() && receiver.received(0) < 50000;
        },
        30000);
    QVERIFY2(hall.ok, hall.error.c_str());
    if (!served) {
        // Tells a refusal from a run that merely reached its time limit with the receiver still
        // trying.
        QVERIFY(!receiver.running());
        QCOMPARE(most, 0);
        QCOMPARE(receiver.received(0), qint64(0));
        QCOMPARE(hall.encodedFrames, guint64(0));
        return;
    }
    QCOMPARE(most, 1);
    // The threads HallFeed::cpuSeconds counts: the muxer's, which hands the
    // stream over, and libsrt's, which send it.
    const QStringList threads = hallThreads();
    for (const char* name : {"hall-mux:src", "hall-srt", "hall-srt-send", "hall-srt-recv"})
        QVERIFY2(threads.contains(name), qPrintable(threads.join(' ')));
    receiver.kill();
    const std::vector<int> rgb = firstPictureColour(receiver.files.value(0));
    QVERIFY2(rgb.size() == 3 && rgb[2] > 150 && rgb[0] < 80, "not the hall's blue picture");
}

// The class has Q_OBJECT inside a .cpp, so its moc output is included below, after the definition
// it needs; without it the link fails.
SORVANTA_TEST_MAIN(HallFeedTest, Offscreen)
#include "tst_hallfeed.moc"
