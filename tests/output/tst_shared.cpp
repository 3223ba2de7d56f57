// Destinations that share one encoder: each received stream starts at a key
// frame near its own time 0 and decodes, a destination that joins late
// starts the same way, and one whose server never answers holds back
// neither the others nor the recording.
#include "output/Destination.h"
#include "output/SharedEncoding.h"
#include "output/StreamEncoder.h"

#include "FrameworkLines.h"
#include "OutputTestKit.h"
#include "RtmpServer.h"
#include "StreamProbe.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <memory>

using namespace output_test;

namespace {

constexpr int width = 640, height = 360;

// What left a destination's video appsrc first, seen by a pad probe on the
// streaming thread and read by the test after the output is gone.
struct FirstPicture {
    std::atomic<bool> seen{false};
    std::atomic<bool> key{false};
    std::atomic<guint64> pts{0};
    std::atomic<bool> codecData{false};

    void watch(GstElement* videoSource) {
        orvessa::PadRef pad = orvessa::PadRef::adopt(gst_element_get_static_pad(videoSource, "src"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &FirstPicture::onBuffer, this, nullptr);
    }
    static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
        auto* first = static_cast<FirstPicture*>(self);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        orvessa::CapsRef caps = orvessa::CapsRef::adopt(gst_pad_get_current_caps(pad));
        first->codecData = caps && gst_structure_has_field(gst_caps_get_structure(caps.get(), 0), "codec_data");
        first->key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        first->pts = GST_BUFFER_PTS(buffer);
        first->seen = true;
        return GST_PAD_PROBE_REMOVE;
    }
};

// A destination's own end for a branch of the shared encoder: two appsrcs
// into fakesinks, playing, with the first picture watched. The encoder
// must have let go of the branch before this goes.
struct BranchEnd {
    orvessa::ElementRef sinks;
    FirstPicture first;
    std::shared_ptr<StreamBranch> branch;

    BranchEnd() {
        orvessa::ErrorRef error;
        sinks = orvessa::ElementRef::adopt(
            gst_parse_launch("appsrc name=video ! fakesink  appsrc name=audio ! fakesink", error.out()));
        if (!sinks) return;
        orvessa::ElementRef video = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(sinks.get()), "video"));
        orvessa::ElementRef audio = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(sinks.get()), "audio"));
        first.watch(video.get());
        branch = std::make_shared<StreamBranch>(video.get(), audio.get());
    }
    ~BranchEnd() {
        if (sinks) gst_element_set_state(sinks.get(), GST_STATE_NULL);
    }
    bool playing() {
        return branch && gst_element_set_state(sinks.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
};

// A moving bar, so that every picture differs.
orvessa::Frame movingBar(int tick) {
    orvessa::Frame frame = solidFrame(width, height, 40, 60, 160);
    const int x = (tick * 11) % (width - 20);
    for (int y = 0; y < height; ++y) std::fill_n(&frame.data[(size_t(y) * width + x) * 4], 20 * 4, uint8_t(255));
    return frame;
}

std::vector<Packet> videoOf(const std::vector<Packet>& packets) {
    std::vector<Packet> video;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(video), [](const Packet& p) { return p.video; });
    return video;
}

// A server that accepts connections and never says a word: a stream to it
// never gets past its handshake, so its branch only fills up.
class SilentServer {
public:
    SilentServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) held.push_back(s);
        });
    }
    QString url() const { return QString("rtmp://127.0.0.1:%1/live").arg(server.serverPort()); }
    QTcpServer server;
    std::vector<QTcpSocket*> held;  // owned by `server`
};

}  // namespace

class SharedTest : public QObject {
    Q_OBJECT
    QString conf = QString(SORVANTA_TEST_SOURCE_DIR) + "/nginx-rtmp.conf.in";

private slots:
    void initTestCase() { FrameworkLines::begin(); }
    void cleanupTestCase() { FrameworkLines::end(); }

    // Two destinations from the start and a third two seconds later, all on
    // one encoder, beside the recording, at the live pace.
    void lateJoinerStartsAtAKeyFrame() {
        RtmpServer server(conf);
        QVERIFY2(server.started(), qPrintable(server.log()));
        QTemporaryDir dir;
        const QString path = dir.filePath("compartido.webm");
        SharedEncoding encoding;
        std::vector<std::unique_ptr<Output>> streams;
        FirstPicture first[3];
        auto startStream = [&](int i) {
            streams.push_back(Destination::startStream("Otro RTMP", server.url("rec"), QString("comun%1").arg(i), width,
                                                       height, Output::PixelOrder::Rgba, &encoding));
            first[i].watch(streams.back()->videoSource);
        };
        startStream(0);
        startStream(1);
        auto recording = Destination::startRecording(path, width, height, Output::PixelOrder::Rgba, &encoding);
        const std::vector<float> sound = toneBlock(0.2f);
        const int ticks = 150, joinAt = 75;  // between two regular key frames (every 60)
        const int run = runLiveTicks(
            [&](int i) {
                if (i == joinAt) startStream(2);
                const orvessa::Frame picture = movingBar(i);
                recording->feed(picture, sound, tickNs(500 + i));
                for (auto& s : streams) s->feed(picture, sound, tickNs(500 + i));
                recording->poll();
                for (auto& s : streams) s->poll();
                return i + 1 < ticks;
            },
            30000);
        QCOMPARE(run, ticks);
        for (auto& s : streams) QVERIFY2(s->ok, s->error.c_str());
        QVERIFY2(recording->ok, recording->error.c_str());
        // One encoder for the three: each holds it, and so does this look-up.
        QCOMPARE(encoding.streamEncoder(width, height, Output::PixelOrder::Rgba, Destination::bitrate).use_count(),
                 long(streams.size()) + 1);
        recording->finish();
        recording->awaitEnd(30000000);
        QVERIFY2(recording->finished, recording->error.c_str());
        streams.clear();  // the server closes its files

        for (int i = 0; i < 3; ++i) {
            QVERIFY2(first[i].seen && first[i].key,
                     qPrintable(QString("stream %1 did not start at a key frame").arg(i)));
            QVERIFY2(first[i].codecData, qPrintable(QString("stream %1 started without codec data").arg(i)));
            // Its own time 0 is its first tick; the key frame follows within a few.
            QVERIFY2(first[i].pts < 300000000,
                     qPrintable(QString("stream %1 starts at %2 ms").arg(i).arg(first[i].pts / 1000000)));
            QStringList files;
            QTRY_VERIFY2_WITH_TIMEOUT((files = server.recordings(QString("comun%1").arg(i))).size() == 1,
                                      qPrintable(server.log()), 10000);
            std::vector<Packet> video;
            const int expected = i == 2 ? ticks - joinAt - 15 : ticks - 15;
            QTRY_VERIFY_WITH_TIMEOUT((video = videoOf(probePackets(files.front()))).size() >= size_t(expected), 20000);
            for (size_t k = 1; k < video.size(); ++k)
                QVERIFY2(
                    video[k].dts > video[k - 1].dts,
                    qPrintable(QString("stream %1: dts %2 after %3").arg(i).arg(video[k].dts).arg(video[k - 1].dts)));
            const QString errors = decodeErrors(files.front());
            QVERIFY2(errors.isEmpty(), qPrintable(QString("stream %1: %2").arg(i).arg(errors)));
        }
        const Decoded decoded = decodeRecording(path);
        QVERIFY(decoded.complete);
        QVERIFY2(decoded.frames.size() >= size_t(ticks - 15), qPrintable(QString::number(decoded.frames.size())));
        for (size_t k = 1; k < decoded.frameTimes.size(); ++k)
            QVERIFY(decoded.frameTimes[k] > decoded.frameTimes[k - 1]);
    }

    // A branch whose start found no key frame coming (here its request is
    // never made, as when one goes unserved) asks again: its stream begins
    // within a few pictures instead of at the regular key frame, two
    // seconds on, which this run never reaches.
    void branchWithoutItsKeyFrameAsksAgain() {
        auto converter = std::make_shared<PictureConverter>(width, height, Output::PixelOrder::Rgba);
        StreamEncoder encoder(Destination::bitrate, converter);
        BranchEnd end;
        QVERIFY(end.playing());
        encoder.subscribe(end.branch);
        const auto stop = qScopeGuard([&] { encoder.unsubscribe(end.branch); });
        const std::vector<float> sound = toneBlock(0.2f);
        const int ticks = 45, startAt = 10;  // the regular key frames fall on ticks 0 and 60
        const int run = runLiveTicks(
            [&](int i) {
                if (i == startAt) end.branch->start(tickNs(startAt));
                encoder.feedPicture(movingBar(i), tickNs(i));
                encoder.feedAudio(sound, tickNs(i));
                encoder.poll();
                return i + 1 < ticks;
            },
            30000);
        QCOMPARE(run, ticks);
        QTRY_VERIFY_WITH_TIMEOUT(end.first.seen, 20000);
        QVERIFY(end.first.key);
        QVERIFY2(end.first.pts < 1000000000, qPrintable(QString("starts at %1 ms").arg(end.first.pts / 1000000)));
    }

    // Two destinations start on one tick, and the second only once the
    // first has taken that tick's key frame (its thread was held up on a
    // busy machine): the encoder counts a request for that tick as served,
    // so the second asks for the next picture and starts with it. Nothing
    // here asks again after missing pictures.
    void secondBranchOfATickGetsTheNextPicture() {
        auto converter = std::make_shared<PictureConverter>(width, height, Output::PixelOrder::Rgba);
        StreamEncoder encoder(Destination::bitrate, converter);
        BranchEnd early, late;
        QVERIFY(early.playing() && late.playing());
        encoder.subscribe(early.branch);
        encoder.subscribe(late.branch);
        const auto stop = qScopeGuard([&] {
            encoder.unsubscribe(early.branch);
            encoder.unsubscribe(late.branch);
        });
        const std::vector<float> sound = toneBlock(0.2f);
        const int startAt = 10, ticks = 45;  // the regular key frames fall on ticks 0 and 60
        auto feed = [&](int tick) {
            encoder.feedPicture(movingBar(tick), tickNs(tick));
            encoder.feedAudio(sound, tickNs(tick));
        };
        QCOMPARE(runLiveTicks(
                     [&](int i) {
                         if (i == startAt) {
                             early.branch->start(tickNs(startAt));
                             encoder.requestKeyFrame(tickNs(startAt));
                         }
                         feed(i);
                         return i < startAt;
                     },
                     30000),
                 startAt + 1);
        QTRY_VERIFY_WITH_TIMEOUT(early.first.seen, 20000);
        QVERIFY(early.first.key);
        QCOMPARE(guint64(early.first.pts), guint64(0));
        late.branch->start(tickNs(startAt));
        encoder.requestKeyFrame(tickNs(startAt));
        const int after = startAt + 1;
        QCOMPARE(runLiveTicks(
                     [&](int i) {
                         feed(after + i);
                         return after + i + 1 < ticks;
                     },
                     30000),
                 ticks - after);
        QTRY_VERIFY_WITH_TIMEOUT(late.first.seen, 20000);
        QVERIFY(late.first.key);
        QCOMPARE(guint64(late.first.pts), tickNs(after) - tickNs(startAt));
    }

    // A destination whose server never answers fills its own branch only:
    // the other destination and the recording get every picture, and the
    // stuck one is taken down on a worker thread while the others go on.
    // A shared stage that failed is not handed to the next output: the
    // outputs it failed may still be ending on their worker threads, and a
    // recording or destination started meanwhile gets stages of its own.
    void failedStageIsNotHandedOn_data() {
        QTest::addColumn<bool>("stream");
        QTest::newRow("recording") << false;
        QTest::newRow("destination") << true;
    }
    void failedStageIsNotHandedOn() {
        QFETCH(bool, stream);
        RtmpServer server(conf);
        QVERIFY2(server.started(), qPrintable(server.log()));
        QTemporaryDir dir;
        SharedEncoding encoding;
        const auto start = [&](const QString& name) {
            const auto order = Output::PixelOrder::Rgba;
            return stream
                       ? Destination::startStream("Otro RTMP", server.url("rec"), name, width, height, order, &encoding)
                       : Destination::startRecording(dir.filePath(name + ".webm"), width, height, order, &encoding);
        };
        std::unique_ptr<Output> failed = start("primero");
        // A picture too small for the conversion's size breaks it.
        QVERIFY(encoding.converter(width, height, Output::PixelOrder::Rgba)->feed(orvessa::Frame(2, 2), tickNs(0)));
        QTRY_VERIFY_WITH_TIMEOUT((failed->poll(), !failed->ok), 10000);
        std::unique_ptr<Output> next = start("segundo");
        const int ticks = 45;
        QVERIFY2(feedPaced(*next, 0, ticks, movingBar, [](int) { return toneBlock(0.2f); }), next->error.c_str());
        next->finish();
        next->awaitEnd(30000000);
        QVERIFY2(next->finished, next->error.c_str());
        QVERIFY(failed && !failed->ok);  // still held while the next one ran
        if (stream) return;
        const Decoded decoded = decodeRecording(dir.filePath("segundo.webm"));
        QVERIFY(decoded.complete);
        QCOMPARE(int(decoded.frames.size()), ticks);
    }

    // A recording whose shared conversion fails is still ended by its own
    // muxer: the failure is said, and the file plays to its last picture
    // with its duration.
    void aRecordingWhoseConversionFailsIsStillFinished() {
        QTemporaryDir dir;
        const QString path = dir.filePath("cortada.webm");
        SharedEncoding encoding;
        auto recording = Destination::startRecording(path, width, height, Output::PixelOrder::Rgba, &encoding);
        const int ticks = 45;
        QVERIFY2(feedPaced(*recording, 0, ticks, movingBar, [](int) { return toneBlock(0.2f); }),
                 recording->error.c_str());
        QVERIFY(waitForRoom(*recording));
        QVERIFY(encoding.converter(width, height, Output::PixelOrder::Rgba)->feed(orvessa::Frame(2, 2), tickNs(ticks)));
        QTRY_VERIFY_WITH_TIMEOUT((recording->poll(), !recording->ok), 20000);
        QVERIFY(!recording->finished);
        QVERIFY(!recording->error.empty());
        recording.reset();
        QCOMPARE(decodeErrors(path), QString());
        QVERIFY2(std::abs(statedDuration(path) - ticks / 30.0) < 0.25,
                 qPrintable(QString::number(statedDuration(path))));
        const Decoded decoded = decodeRecording(path);
        QVERIFY(decoded.complete);
        QCOMPARE(int(decoded.frames.size()), ticks);
    }

    void stuckDestinationHoldsNobodyBack() {
        RtmpServer server(conf);
        QVERIFY2(server.started(), qPrintable(server.log()));
        SilentServer silent;
        QVERIFY(silent.server.isListening());
        QTemporaryDir dir;
        const QString path = dir.filePath("sigue.webm");
        SharedEncoding encoding;
        auto stuck = Destination::startStream("YouTube", silent.url(), "mudo", width, height, Output::PixelOrder::Rgba,
                                              &encoding);
        auto kept = Destination::startStream("Twitch", server.url("rec"), "sigue", width, height,
                                             Output::PixelOrder::Rgba, &encoding);
        auto recording = Destination::startRecording(path, width, height, Output::PixelOrder::Rgba, &encoding);
        const std::vector<float> sound = toneBlock(0.2f);
        std::future<void> teardown;
        const int ticks = 240, dropAt = 150;
        for (int i = 0; i < ticks; ++i) {
            QVERIFY(waitForRoom(*recording));
            QVERIFY(waitForRoom(*kept));
            if (i == dropAt)
                teardown = std::async(std::launch::async, [out = std::move(stuck)]() mutable { out.reset(); });
            const orvessa::Frame picture = movingBar(i);
            for (Output* out : {recording.get(), kept.get(), stuck.get()}) {
                if (!out) continue;
                out->feed(picture, sound, tickNs(i));
                out->poll();
            }
            QVERIFY2(kept->ok && recording->ok, (kept->error + recording->error).c_str());
        }
        QVERIFY(teardown.valid());
        QVERIFY(teardown.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        recording->finish();
        kept->finish();
        recording->awaitEnd(30000000);
        kept->awaitEnd(30000000);
        QVERIFY2(recording->finished && kept->finished, (kept->error + recording->error).c_str());
        QCOMPARE(recording->droppedFrames(), guint64(0));
        QCOMPARE(kept->droppedFrames(), guint64(0));
        kept.reset();
        const Decoded decoded = decodeRecording(path);
        QVERIFY(decoded.complete);
        QCOMPARE(int(decoded.frames.size()), ticks);
        QStringList files;
        QTRY_VERIFY2_WITH_TIMEOUT((files = server.recordings("sigue")).size() == 1, qPrintable(server.log()), 10000);
        std::vector<Packet> video;
        QTRY_VERIFY_WITH_TIMEOUT((video = videoOf(probePackets(files.front()))).size() == size_t(ticks), 20000);
    }
};

SORVANTA_TEST_MAIN(SharedTest, Offscreen)
#include "tst_shared.moc"
