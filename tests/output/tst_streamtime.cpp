// The time stamps a player receives: streams fed at the studio's live pace,
// recorded by the loopback server and read back packet by packet with
// ffprobe, compared with the ticks that were pushed; and whether a player
// of the received stream shows a picture and plays its sound together.
#include "output/Destination.h"
#include "output/SharedEncoding.h"

#include "FrameworkLines.h"
#include "OutputTestKit.h"
#include "RtmpServer.h"
#include "StreamProbe.h"
#include "support/TestMain.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

using namespace output_test;

namespace {

// A picture of a fade: colours that change a little every tick, with a
// white bar that moves, so that no two pictures encode alike.
QImage fadePicture(int width, int height, int tick) {
    QImage image(width, height, QImage::Format_RGB32);
    const int level = std::abs((tick * 6) % 510 - 255);
    image.fill(QColor(level, 255 - level, 128));
    const int x = (tick * 17) % (width - 40);
    for (int y = 0; y < height; ++y) std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)) + x, 40, 0xffffffffu);
    return image;
}

// Distance in seconds from `t` to the nearest of the sorted `times`.
double nearest(const std::vector<double>& times, double t) {
    auto it = std::lower_bound(times.begin(), times.end(), t);
    double best = 1e9;
    if (it != times.end()) best = *it - t;
    if (it != times.begin()) best = std::min(best, t - *(it - 1));
    return best;
}

}  // namespace

class StreamTimeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void receivedTimesFollowTheTicks_data();
    void receivedTimesFollowTheTicks();
    void soundMeetsItsPicture_data();
    void soundMeetsItsPicture();

private:
    QString conf = QString(SORVANTA_TEST_SOURCE_DIR) + "/nginx-rtmp.conf.in";
};

void StreamTimeTest::initTestCase() {
    FrameworkLines::begin();
}

void StreamTimeTest::cleanupTestCase() {
    FrameworkLines::end();
}

void StreamTimeTest::receivedTimesFollowTheTicks_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("streams");
    QTest::newRow("one stream at 1280x720") << 1280 << 720 << 1;
    QTest::newRow("four streams at 640x360") << 640 << 360 << 4;
}

// Four seconds at the live pace with a fade, a 300 ms gap in the ticks (a
// tick that fell behind and resynchronised) and a tick pushed twice. Every
// received picture must sit within 5 ms of a pushed tick, in strictly
// increasing order, and the sound within 20 ms of the pushed blocks.
void StreamTimeTest::receivedTimesFollowTheTicks() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, streams);
    RtmpServer server(conf);
    QVERIFY2(server.started(), qPrintable(server.log()));
    FrameworkLines::take();   // what earlier rows said
    SharedEncoding encoding;  // the streams are branches of one encoder, as in the window
    std::vector<std::unique_ptr<Output>> outputs;
    for (int s = 0; s < streams; ++s)
        outputs.push_back(Destination::startStream("Otro RTMP", server.url("rec"), QString("tiempo%1").arg(s), width,
                                                   height, Output::PixelOrder::Bgrx, &encoding));
    const int ticks = 120, gapFrom = 40, gapTo = 49, repeated = 70;
    std::vector<double> pushed;  // seconds since the first push
    const std::vector<float> sound = toneBlock(0.2f);
    const int run = runLiveTicks(
        [&](int i) {
            if (i >= gapFrom && i < gapTo) return true;
            const QImage picture = fadePicture(width, height, i);
            for (int n = i == repeated ? 2 : 1; n > 0; --n)
                for (auto& out : outputs) {
                    out->feed(picture, sound, tickNs(1000 + i));
                    out->poll();
                }
            pushed.push_back(double(tickNs(i)) / 1e9);
            return i + 1 < ticks;
        },
        20000);
    QCOMPARE(run, ticks);
    for (auto& out : outputs) QVERIFY2(out->ok, out->error.c_str());
    outputs.clear();  // the server closes its files when the streams end

    for (int s = 0; s < streams; ++s) {
        const QString key = QString("tiempo%1").arg(s);
        QStringList files;
        QTRY_VERIFY2_WITH_TIMEOUT((files = server.recordings(key)).size() == 1, qPrintable(server.log()), 10000);
        QString errors;
        std::vector<Packet> packets;
        // A saturated machine drops pictures before the encoder (the queues
        // are leaky): what is checked is the time of those that arrive.
        QTRY_VERIFY_WITH_TIMEOUT(
            (packets = probePackets(files.front(), &errors),
             std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return p.video; }) >= 10),
            30000);
        std::vector<double> video, audio;
        for (const Packet& p : packets) (p.video ? video : audio).push_back(p.pts);
        std::vector<double> videoDts;
        for (const Packet& p : packets)
            if (p.video) videoDts.push_back(p.dts);
        for (size_t i = 1; i < videoDts.size(); ++i)
            QVERIFY2(videoDts[i] > videoDts[i - 1],
                     qPrintable(QString("%1: dts %2 after %3").arg(key).arg(videoDts[i]).arg(videoDts[i - 1])));
        // The server's files start at its own zero: find the pushed tick the
        // first picture was, the only one that places every picture on a tick.
        double offset = 0, worst = 1e9;
        for (int k = 0; k < 10; ++k) {
            const double candidate = video.front() - pushed[size_t(k)];
            double w = 0;
            for (double t : video) w = std::max(w, nearest(pushed, t - candidate));
            if (w < worst) worst = w, offset = candidate;
        }
        QVERIFY2(worst <= 0.005, qPrintable(QString("%1: a picture %2 ms from its tick").arg(key).arg(worst * 1000)));
        std::set<long> distinct;
        for (double t : video) distinct.insert(std::lround((t - offset) * 30));
        QCOMPARE(distinct.size(), video.size());  // no tick received twice
        QVERIFY2(!audio.empty(), qPrintable(errors));
        // Sound: each block of 1,024 samples starts inside, or within 20 ms
        // of, a span of pushed sound; none fills the gap. The packets are
        // stamped with the time of the sound they decode to, so the sound
        // still in the AAC encoder when the ticks stopped (its 1,600 samples
        // of delay) comes out where they resume, just before the first new
        // block: those packets may start up to that much earlier.
        const double held = 1600.0 / 48000.0 + 0.002;  // FLV stamps are whole milliseconds
        std::vector<double> blockEnds = pushed;
        for (double& t : blockEnds) t += 1600.0 / 48000.0;
        for (double t : audio) {
            const double at = t - offset;
            auto it = std::upper_bound(pushed.begin(), pushed.end(), at);
            const bool inside = it != pushed.begin() && at < blockEnds[size_t(it - pushed.begin() - 1)];
            const bool resuming = it != pushed.end() && *it - at <= held;
            const double off = inside || resuming ? 0 : std::min(nearest(pushed, at), nearest(blockEnds, at));
            QVERIFY2(off <= 0.020,
                     qPrintable(QString("%1: sound at %2 s is %3 ms off").arg(key).arg(at).arg(off * 1000)));
        }
        QVERIFY2(std::abs(audio.front() - video.front()) <= 0.020,
                 qPrintable(QString("%1: sound starts %2 ms from the picture")
                                .arg(key)
                                .arg((audio.front() - video.front()) * 1000)));
    }
    for (const QString& line : FrameworkLines::take())
        QVERIFY2(!line.contains("backwards dts", Qt::CaseInsensitive), qPrintable(line));
}

void StreamTimeTest::soundMeetsItsPicture_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("streams");
    QTest::newRow("one destination at 1280x720") << 1280 << 720 << 1;
    QTest::newRow("two destinations at 1280x720") << 1280 << 720 << 2;
    QTest::newRow("one destination at 1920x1080") << 1920 << 1080 << 1;
}

// Black and silent, then white with a tone from the same tick on. A player
// of what the server received (ffmpeg's decoders, which take the stream as
// it comes) must start the tone within 20 ms of the first white picture.
void StreamTimeTest::soundMeetsItsPicture() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, streams);
    RtmpServer server(conf);
    QVERIFY2(server.started(), qPrintable(server.log()));
    SharedEncoding encoding;
    std::vector<std::unique_ptr<Output>> outputs;
    for (int s = 0; s < streams; ++s)
        outputs.push_back(Destination::startStream("Otro RTMP", server.url("rec"), QString("sincro%1").arg(s), width,
                                                   height, Output::PixelOrder::Rgba, &encoding));
    const int mark = 60, ticks = 100;
    const orvessa::Frame black = solidFrame(width, height, 0, 0, 0), white = solidFrame(width, height, 255, 255, 255);
    const std::vector<float> silence = toneBlock(0.0f), tone = toneBlock(0.5f);
    for (int i = 0; i < ticks; ++i) {
        QVERIFY(waitForRoom(*outputs.front()));  // nothing dropped before the encoder
        for (auto& out : outputs) {
            out->feed(i < mark ? black : white, i < mark ? silence : tone, tickNs(i));
            out->poll();
            QVERIFY2(out->ok, out->error.c_str());
        }
    }
    outputs.clear();  // the server closes its files when the streams end
    FrameworkLines::take();

    for (int s = 0; s < streams; ++s) {
        const QString key = QString("sincro%1").arg(s);
        QStringList files;
        QTRY_VERIFY2_WITH_TIMEOUT((files = server.recordings(key)).size() == 1, qPrintable(server.log()), 10000);
        double picture = -1, sound = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (picture = firstBrightPicture(files.front(), 128)) >= 0 && (sound = soundOnset(files.front())) >= 0, 30000);
        QVERIFY2(std::abs(sound - picture) <= 0.020, qPrintable(QString("%1: the tone starts %2 ms after the picture")
                                                                    .arg(key)
                                                                    .arg((sound - picture) * 1000, 0, 'f', 1)));
    }
}

SORVANTA_TEST_MAIN(StreamTimeTest, Offscreen)
#include "tst_streamtime.moc"
