// The Matroska recording: a branch of the destinations' one H.264 and AAC
// encode into a file, alone or beside a stream to a real RTMP server on
// loopback; each file checked by decoding it. And the warning a recording
// gives when its encoding keeps losing pictures.
#include "output/Destination.h"
#include "output/LossWatch.h"
#include "output/SharedEncoding.h"
#include "output/StreamBranch.h"

#include "ElementSettings.h"
#include "FrameworkLines.h"
#include "OutputTestKit.h"
#include "RtmpServer.h"
#include "StreamProbe.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gst/app/gstappsrc.h>

#include <map>

using namespace output_test;

namespace {

constexpr int width = 640, height = 360;

orvessa::Frame movingBar(int tick) {
    orvessa::Frame frame = solidFrame(width, height, 40, 60, 160);
    const int x = (tick * 11) % (width - 20);
    for (int y = 0; y < height; ++y) std::fill_n(&frame.data[(size_t(y) * width + x) * 4], 20 * 4, uint8_t(255));
    return frame;
}

// What ffprobe reads in a file: each stream's codec and decoded frames,
// and the container's duration (negative when it has none).
struct Probed {
    std::map<QString, QString> codecs;  // codec_type -> codec_name
    int videoFrames = -1;
    double duration = -1;
};

Probed probeFile(const QString& path) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_type,codec_name,nb_read_frames:format=duration", "-of", "compact=p=0", path});
    Probed out;
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return out;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        std::map<QString, QString> f;
        for (const QByteArray& pair : line.trimmed().split('|')) {
            const int eq = pair.indexOf('=');
            if (eq > 0) f[QString::fromUtf8(pair.left(eq))] = QString::fromUtf8(pair.mid(eq + 1));
        }
        if (f.count("codec_type")) out.codecs[f["codec_type"]] = f["codec_name"];
        if (f["codec_type"] == "video") out.videoFrames = f["nb_read_frames"].toInt();
        if (f.count("duration")) out.duration = f["duration"] == "N/A" ? -1 : f["duration"].toDouble();
    }
    return out;
}

// An encoded picture of tick `tick` as the shared encoder hands it out.
orvessa::SampleRef encodedPicture(guint64 tick, bool key) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 64, nullptr);
    GST_BUFFER_PTS(buffer) = tick;
    if (!key) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    orvessa::CapsRef caps =
        orvessa::CapsRef::adopt(gst_caps_from_string("video/x-h264,stream-format=avc,alignment=au"));
    orvessa::SampleRef sample = orvessa::SampleRef::adopt(gst_sample_new(buffer, caps.get(), nullptr, nullptr));
    gst_buffer_unref(buffer);
    return sample;
}

// Feeds `ticks` pictures and blocks to every output, each as the encoder
// takes them (nothing dropped), from tick `first` on.
bool feedAll(const std::vector<Output*>& outputs, int first, int ticks) {
    const std::vector<float> sound = toneBlock(0.2f);
    for (int i = first; i < first + ticks; ++i) {
        // The muxer holds the last picture until the sound beside it has
        // come out of the AAC encoder, with the next tick's sound.
        if (!waitForRoom(*outputs.front(), 10000, 1)) return false;
        const orvessa::Frame picture = movingBar(i);
        for (Output* o : outputs) {
            o->feed(picture, sound, tickNs(i));
            o->poll();
            if (!o->ok) return false;
        }
    }
    return true;
}

}  // namespace

class MkvTest : public QObject {
    Q_OBJECT
    QString conf = QString(SORVANTA_TEST_SOURCE_DIR) + "/nginx-rtmp.conf.in";

    // A finished recording of `ticks` pictures holds H.264 and AAC, every
    // picture, its duration, and decodes without a complaint.
    static void checkFile(const QString& path, int ticks) {
        Probed probed = probeFile(path);
        QCOMPARE(probed.codecs["video"], QString("h264"));
        QCOMPARE(probed.codecs["audio"], QString("aac"));
        QCOMPARE(probed.videoFrames, ticks);
        QVERIFY2(qAbs(probed.duration - ticks / 30.0) < 0.2, qPrintable(QString::number(probed.duration)));
        const QString errors = decodeErrors(path);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

private slots:
    void initTestCase() { FrameworkLines::begin(); }
    void cleanupTestCase() { FrameworkLines::end(); }

    // Nothing streams: the shared encoder runs for the recording alone, and
    // goes with it.
    void aloneTheRecordingRunsTheEncoder() {
        QTemporaryDir dir;
        const QString path = dir.filePath("solo.mkv");
        SharedEncoding encoding;
        const int firstEncoder = nextH264EncoderNumber();
        auto recording =
            Destination::startRecording(path, width, height, Output::PixelOrder::Rgba, &encoding, RecordingFormat::Mkv);
        QCOMPARE(nextH264EncoderNumber(), firstEncoder + 2);  // the recording's, then this probe's
        const int ticks = 90;
        QVERIFY2(feedAll({recording.get()}, 100, ticks), recording->error.c_str());
        recording->finish();
        recording->awaitEnd(30000000);
        QVERIFY2(recording->finished, recording->error.c_str());
        QCOMPARE(recording->droppedFrames(), guint64(0));
        recording.reset();
        checkFile(path, ticks);
    }

    // Beside a stream, the recording takes the stream's encode: no second
    // H.264 encoder is made, both hold the one encoder, and both files are whole.
    void besideAStreamOneEncodeServesBoth() {
        RtmpServer server(conf);
        QVERIFY2(server.started(), qPrintable(server.log()));
        QTemporaryDir dir;
        const QString path = dir.filePath("culto.mkv");
        SharedEncoding encoding;
        const int firstEncoder = nextH264EncoderNumber();
        auto stream = Destination::startStream("Otro RTMP", server.url("rec"), "juntos", width, height,
                                               Output::PixelOrder::Rgba, &encoding);
        auto recording =
            Destination::startRecording(path, width, height, Output::PixelOrder::Rgba, &encoding, RecordingFormat::Mkv);
        QCOMPARE(nextH264EncoderNumber(), firstEncoder + 2);
        QCOMPARE(encoding.streamEncoder(width, height, Output::PixelOrder::Rgba, Destination::bitrate).use_count(), 3L);
        const int ticks = 120;
        QVERIFY2(feedAll({recording.get(), stream.get()}, 40, ticks), (recording->error + stream->error).c_str());
        QCOMPARE(nextH264EncoderNumber(), firstEncoder + 3);  // still none made while both run
        recording->finish();
        recording->awaitEnd(30000000);
        QVERIFY2(recording->finished, recording->error.c_str());
        QVERIFY2(stream->ok, stream->error.c_str());  // the stream goes on
        recording.reset();
        checkFile(path, ticks);
        stream.reset();
        QStringList files;
        QTRY_VERIFY2_WITH_TIMEOUT((files = server.recordings("juntos")).size() == 1, qPrintable(server.log()), 10000);
        const QString errors = decodeErrors(files.front());
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

    // A file that falls behind drops pictures until the next key frame; a
    // stop in that time drops the last picture too, and with nothing fed
    // after it (a recording alone) the end of stream must still go in.
    void aBranchBehindAtItsStopStillEnds() {
        orvessa::ErrorRef error;
        orvessa::ElementRef sinks = orvessa::ElementRef::adopt(gst_parse_launch(
            "appsrc name=video ! identity sleep-time=20000 ! fakesink  appsrc name=audio ! fakesink", error.out()));
        QVERIFY(sinks && !error);
        orvessa::ElementRef video = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(sinks.get()), "video"));
        orvessa::ElementRef audio = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(sinks.get()), "audio"));
        auto branch = std::make_shared<StreamBranch>(video.get(), audio.get());
        QVERIFY(gst_element_set_state(sinks.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
        branch->start(tickNs(0));
        int tick = 0;
        // Faster than the file takes them, until the branch queues a second's worth.
        for (;
             tick < 1000 && gst_app_src_get_current_level_buffers(GST_APP_SRC(video.get())) < StreamBranch::videoLimit;
             ++tick)
            branch->takeVideo(encodedPicture(tickNs(tick), tick == 0).get());
        QVERIFY(tick < 1000);
        branch->takeVideo(encodedPicture(tickNs(tick++), false).get());  // dropped: behind, not a key frame
        const guint64 last = tickNs(tick);
        branch->endAfter(last);
        branch->takeVideo(encodedPicture(last, false).get());  // the last picture fed, dropped as well
        orvessa::BusRef bus = orvessa::BusRef::adopt(gst_element_get_bus(sinks.get()));
        orvessa::MessageRef eos = orvessa::MessageRef::adopt(gst_bus_timed_pop_filtered(
            bus.get(), 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        gst_element_set_state(sinks.get(), GST_STATE_NULL);
        QVERIFY(eos);
        QCOMPARE(GST_MESSAGE_TYPE(eos.get()), GST_MESSAGE_EOS);
    }

    // A WebM recording whose encoder is far too slow for the live pace (held
    // to 10 pictures a second) says so once its losses have gone on for
    // three seconds of the tick clock, logs it, and names the remedy.
    void aRecordingThatKeepsLosingSaysSo() {
        QTemporaryDir dir;
        SharedEncoding encoding;
        auto recording =
            Destination::startRecording(dir.filePath("lenta.webm"), 1920, 1080, Output::PixelOrder::Rgba, &encoding);
        slowDown(*recording, "vp8enc", 100000);  // 10 pictures a second
        const orvessa::Frame picture = solidFrame(1920, 1080, 200, 40, 40);
        const std::vector<float> sound = toneBlock(0.1f);
        const qint64 logStart = logSize();
        QString said;
        runLiveTicks(
            [&](int tick) {
                recording->feed(picture, sound, tickNs(tick));
                recording->poll();
                said = Destination::watchRecordingLoss(*recording, qint64(tickNs(tick) / 1000));
                return said.isEmpty() && recording->ok;
            },
            30000);
        QVERIFY2(recording->ok, recording->error.c_str());
        QCOMPARE(said,
                 QString::fromUtf8("La grabación no da abasto: se pierden fotogramas. Use el formato MKV (H.264)."));
        QVERIFY(recording->elapsedSeconds() >= 3.0);
        QVERIFY(recording->droppedFrames() > 0);
        QVERIFY(logSince(logStart).contains(QString::fromUtf8("Grabación: la codificación no da abasto")));
        // Once per episode: the next losing tick says nothing.
        const int next = int(recording->elapsedSeconds() * 30) + 1;
        recording->feed(picture, sound, tickNs(next));
        QVERIFY(Destination::watchRecordingLoss(*recording, qint64(tickNs(next) / 1000)).isEmpty());
    }

    // The rule itself, over a tick clock in µs: (time, pictures lost so far,
    // input full) per step; the steps at which it warns.
    void lossesWarnOncePerEpisode_data() {
        QTest::addColumn<QList<QList<qint64>>>("steps");
        QTest::addColumn<QList<int>>("warnings");
        QTest::newRow("a loss now and then never warns")
            << QList<QList<qint64>>{{0, 1, 0}, {2500000, 2, 0}, {5000000, 3, 0}, {7500000, 4, 0}} << QList<int>{};
        QTest::newRow("losses for three seconds warn once")
            << QList<QList<qint64>>{{0, 1, 0}, {1000000, 3, 0}, {2000000, 5, 0}, {3000000, 7, 0}, {4000000, 9, 0}}
            << QList<int>{3};
        QTest::newRow("a full input is a loss under way")
            << QList<QList<qint64>>{{0, 0, 1}, {1500000, 0, 1}, {3000000, 0, 1}} << QList<int>{2};
        QTest::newRow("nothing lost, input not full")
            << QList<QList<qint64>>{{0, 0, 0}, {3000000, 0, 0}, {6000000, 0, 0}} << QList<int>{};
        QTest::newRow("a calm ends the episode, the next warns again")
            << QList<QList<qint64>>{{0, 1, 0},       {1500000, 2, 0}, {3000000, 3, 0}, {6000000, 3, 0},
                                    {6500000, 4, 0}, {8000000, 5, 0}, {9500000, 6, 0}}
            << QList<int>{2, 6};
        QTest::newRow("a clock that went back starts over")
            << QList<QList<qint64>>{{5000000, 1, 0}, {6000000, 2, 0}, {1000000, 3, 0}, {3000000, 4, 0}, {4000000, 5, 0}}
            << QList<int>{4};
    }
    void lossesWarnOncePerEpisode() {
        QFETCH(QList<QList<qint64>>, steps);
        QFETCH(QList<int>, warnings);
        LossWatch watch;
        QList<int> warned;
        for (int i = 0; i < steps.size(); ++i)
            if (watch.note(steps[i][0], quint64(steps[i][1]), steps[i][2] != 0)) warned << i;
        QCOMPARE(warned, warnings);
    }
};

SORVANTA_TEST_MAIN(MkvTest, Offscreen)
#include "tst_mkv.moc"
