// The outputs' own counters against what really went out: pictures pushed
// faster than real time starve the encoder, so the full video appsrc drops
// the oldest ones; a run of skipped ticks leaves a gap. The drop counter must
// match what the decoded recording and the stream the loopback server
// received lack (within 2 %), and the byte counter what the muxer wrote.
#include "output/Destination.h"

#include "FrameworkLines.h"
#include "OutputTestKit.h"
#include "RtmpServer.h"
#include "StreamProbe.h"
#include "support/TestMain.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace output_test;

namespace {

constexpr int ticks = 240;                 // 8 s of output time
constexpr int gapFrom = 100, gapTo = 110;  // ticks never pushed

// Pushes every tick but the gap's as fast as the loop runs, then ends the
// output cleanly; false when it failed on the way.
bool pushFasterThanRealTime(Output& output) {
    const orvessa::Frame dark = solidFrame(output.width, output.height, 20, 40, 60);
    const orvessa::Frame light = solidFrame(output.width, output.height, 200, 180, 160);
    const std::vector<float> sound = toneBlock(0.2f);
    for (int i = 0; i < ticks; ++i) {
        if (i >= gapFrom && i < gapTo) continue;
        output.feed(i % 2 ? dark : light, sound, tickNs(i));
        output.poll();
        if (!output.ok) return false;
    }
    output.finish();
    output.awaitEnd(60000000);
    return output.finished;
}

// Whether `counted` drops match `lacking` pictures within 2 % (one picture
// of slack for a count of a few).
bool matches(guint64 counted, qint64 lacking) {
    const double slack = std::max(1.0, 0.02 * double(lacking));
    return std::abs(double(counted) - double(lacking)) <= slack;
}

QString figures(guint64 dropped, qint64 lacking, guint64 pushed) {
    return QString("dropped %1, lacking %2, pushed %3").arg(dropped).arg(lacking).arg(pushed);
}

}  // namespace

class DropsTest : public QObject {
    Q_OBJECT
    QString conf = QString(SORVANTA_TEST_SOURCE_DIR) + "/nginx-rtmp.conf.in";

private slots:
    void initTestCase() { FrameworkLines::begin(); }
    void cleanupTestCase() { FrameworkLines::end(); }

    void recordingCountsWhatTheFileLacks() {
        QTemporaryDir dir;
        const QString path = dir.filePath("ahogado.webm");
        auto output = Destination::startRecording(path, 1920, 1080);
        QVERIFY(pushFasterThanRealTime(*output));
        const guint64 dropped = output->droppedFrames();
        const guint64 pushed = output->pushedFrames;
        QCOMPARE(output->skippedFrames, guint64(gapTo - gapFrom));
        QVERIFY2(dropped > output->skippedFrames, qPrintable(figures(dropped, 0, pushed)));  // the appsrc dropped too
        const guint64 bytes = output->sentBytes();
        output.reset();
        const Decoded decoded = decodeRecording(path);
        QVERIFY(decoded.complete);
        const qint64 lacking = qint64(ticks) - qint64(decoded.frames.size());
        QVERIFY2(matches(dropped, lacking), qPrintable(figures(dropped, lacking, pushed)));
        // What the muxer handed over is the file, and the few header bytes
        // it wrote again at the end over their first version.
        const qint64 size = QFileInfo(path).size();
        QVERIFY2(qint64(bytes) >= size && qint64(bytes) - size < 4096,
                 qPrintable(QString("%1 bytes sent, %2 in the file").arg(bytes).arg(size)));
        qInfo("%s", qPrintable(figures(dropped, lacking, pushed)));
    }

    void streamCountsWhatTheServerLacks() {
        RtmpServer server(conf);
        QVERIFY2(server.started(), qPrintable(server.log()));
        auto output =
            Destination::startStream("Otro RTMP", server.url("rec"), "ahogado", 1920, 1080, Output::PixelOrder::Rgba);
        QVERIFY(pushFasterThanRealTime(*output));
        const guint64 dropped = output->droppedFrames();
        const guint64 pushed = output->pushedFrames;
        QVERIFY2(dropped > output->skippedFrames, qPrintable(figures(dropped, 0, pushed)));
        QVERIFY(output->sentBytes() > 0);
        output.reset();  // the server closes its file when the stream ends
        QStringList files;
        QTRY_VERIFY2_WITH_TIMEOUT((files = server.recordings("ahogado")).size() == 1, qPrintable(server.log()), 10000);
        std::vector<Packet> packets;
        qint64 received = 0;
        // The server may still be writing its last packets.
        QTRY_VERIFY_WITH_TIMEOUT(
            (packets = probePackets(files.front()),
             received = std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return p.video; }),
             matches(dropped, qint64(ticks) - received)),
            20000);
        QVERIFY2(matches(dropped, qint64(ticks) - received), qPrintable(figures(dropped, ticks - received, pushed)));
        qInfo("%s", qPrintable(figures(dropped, ticks - received, pushed)));
    }
};

SORVANTA_TEST_MAIN(DropsTest, Offscreen)
#include "tst_drops.moc"
