// The audio input: processing rules, a real capture pipeline (test tone and
// stand-in microphones from FakeDevices.h), stall limits and the meter value.
#include "FakeDevices.h"
#include "HiddenFactory.h"
#include "media/AudioCapture.h"
#include "media/Meter.h"
#include "support/TestMain.h"

#include <QDeadlineTimer>
#include <QTest>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

using fake_devices::DeviceSpec;
using orvessa::AudioBlock;
using orvessa::AudioState;

namespace {

// Polls like the main tick (every 5 ms) until `done` or the time-out.
bool tickUntil(AudioCapture& c, const AudioState& state, const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        c.poll(state);
        if (done()) return true;
        QTest::qWait(5);
    }
    return false;
}

// Rewrites every buffer reaching the capture's appsink, standing in for an
// input that sends exactly these values (or a malformed buffer).
class BufferRewrite {
public:
    // Fills each buffer with `left` / `right` pairs.
    static BufferRewrite constant(GstElement* sink, float left, float right) {
        return BufferRewrite(sink, [left, right](GstBuffer*& b) {
            b = gst_buffer_make_writable(b);
            GstMapInfo map;
            if (!gst_buffer_map(b, &map, GST_MAP_WRITE)) return;
            float* v = reinterpret_cast<float*>(map.data);
            for (size_t i = 0; i < map.size / 4; ++i) v[i] = i % 2 ? right : left;
            gst_buffer_unmap(b, &map);
        });
    }
    // Replaces each buffer by one of `bytes` bytes.
    static BufferRewrite sized(GstElement* sink, gsize bytes) {
        return BufferRewrite(sink, [bytes](GstBuffer*& b) {
            gst_buffer_unref(b);
            b = gst_buffer_new_allocate(nullptr, bytes, nullptr);
            gst_buffer_memset(b, 0, 0, bytes);
        });
    }
    // Holds the streaming thread inside each buffer's push until `gate` opens,
    // standing in for an input wedged in the middle of a buffer.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool open = false;
        void release() {
            const std::lock_guard<std::mutex> lock(mutex);
            open = true;
            changed.notify_all();
        }
    };
    static BufferRewrite held(GstElement* sink, Gate& gate) {
        return BufferRewrite(sink, [&gate](GstBuffer*&) {
            std::unique_lock<std::mutex> lock(gate.mutex);
            gate.holding = true;
            gate.changed.notify_all();
            // Bounded, so that a capture that waits for this thread fails the
            // test instead of hanging it.
            gate.changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate.open; });
            gate.holding = false;
        });
    }
    ~BufferRewrite() {
        if (pad_) gst_pad_remove_probe(pad_, id_);
        if (pad_) gst_object_unref(pad_);
    }
    BufferRewrite(BufferRewrite&& o) noexcept : pad_(std::exchange(o.pad_, nullptr)), id_(o.id_) {}

private:
    using Change = std::function<void(GstBuffer*&)>;
    // The probe owns the change: the framework drops it once the probe is
    // removed and no streaming thread is inside it any more, so a capture
    // still winding down on its worker thread never runs a freed change.
    BufferRewrite(GstElement* sink, Change change) : pad_(gst_element_get_static_pad(sink, "sink")) {
        id_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, &onBuffer, new Change(std::move(change)),
                                [](gpointer user) { delete static_cast<Change*>(user); });
    }
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer user) {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        (*static_cast<Change*>(user))(b);
        GST_PAD_PROBE_INFO_DATA(info) = b;
        return GST_PAD_PROBE_OK;
    }
    GstPad* pad_;
    gulong id_ = 0;
};

bool silentPeaks(const AudioCapture& c) {
    return c.inputPeak[0] == 0 && c.inputPeak[1] == 0 && c.outputPeak[0] == 0 && c.outputPeak[1] == 0;
}

}  // namespace

class TestAudio : public QObject {
    Q_OBJECT

private slots:
    void processing_data() {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::addColumn<QVector<float>>("input");
        QTest::addColumn<double>("gain");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QVector<float>>("output");
        QTest::addColumn<QVector<double>>("peaks");  // input L, R, output L, R
        QTest::newRow("gain 2.0 clamps 0.6 to 1.0")
            << QVector<float>{0.6f, -0.3f, -0.6f, 0.1f} << 2.0 << false << QVector<float>{1.0f, -0.6f, -1.0f, 0.2f}
            << QVector<double>{0.6, 0.3, 1.0, 0.6};
        QTest::newRow("gain 1.0 passes values unchanged")
            << QVector<float>{0.25f, -0.5f} << 1.0 << false << QVector<float>{0.25f, -0.5f}
            << QVector<double>{0.25, 0.5, 0.25, 0.5};
        QTest::newRow("gain 0 is silent while the input meter moves")
            << QVector<float>{0.5f, -0.25f} << 0.0 << false << QVector<float>{0, 0} << QVector<double>{0.5, 0.25, 0, 0};
        QTest::newRow("mute is silent at any gain")
            << QVector<float>{0.5f, -0.25f} << 2.0 << true << QVector<float>{0, 0} << QVector<double>{0.5, 0.25, 0, 0};
        QTest::newRow("NaN and infinity count as zero")
            << QVector<float>{nan, inf, -inf, 0.2f} << 1.0 << false << QVector<float>{0, 0, 0, 0.2f}
            << QVector<double>{0, 0.2, 0, 0.2};
        QTest::newRow("out-of-range input is clamped but peaks as it came")
            << QVector<float>{1.5f, -3.0f} << 1.0 << false << QVector<float>{1.0f, -1.0f}
            << QVector<double>{1.5, 3.0, 1.0, 1.0};
    }
    void processing() {
        QFETCH(QVector<float>, input);
        QFETCH(double, gain);
        QFETCH(bool, muted);
        QFETCH(QVector<float>, output);
        QFETCH(QVector<double>, peaks);
        const AudioBlock block =
            AudioCapture::process(input.constData(), size_t(input.size()), AudioState{muted, gain});
        QCOMPARE(QVector<float>(block.samples.begin(), block.samples.end()), output);
        const QVector<double> got{block.inputPeak[0], block.inputPeak[1], block.outputPeak[0], block.outputPeak[1]};
        for (int i = 0; i < 4; ++i) QVERIFY2(std::abs(got[i] - peaks[i]) < 1e-6, qPrintable(QString::number(i)));
    }

    void testToneArrivesAsStereo48kThroughGain() {
        AudioCapture capture(nullptr);
        QVERIFY(capture.ok);
        std::vector<AudioBlock> blocks;
        capture.onBlock = [&](const AudioBlock& b) { blocks.push_back(b); };
        // The tone itself: a sine at a quarter of full scale.
        QVERIFY(tickUntil(capture, AudioState{}, [&] { return !blocks.empty(); }));
        QCOMPARE(blocks.front().samples.size(), size_t(2048));  // 1024 frames per buffer
        QVERIFY(capture.inputPeak[0] > 0.2 && capture.inputPeak[0] <= 0.2501);
        QCOMPARE(capture.outputPeak[0], capture.inputPeak[0]);

        BufferRewrite steady = BufferRewrite::constant(capture.sink, 0.6f, -0.3f);
        blocks.clear();
        const AudioState doubled{false, 2.0};
        QVERIFY(tickUntil(capture, doubled, [&] { return !blocks.empty() && blocks.back().samples[0] == 1.0f; }));
        const AudioBlock& last = blocks.back();
        QCOMPARE(last.samples[0], 1.0f);
        QCOMPARE(last.samples[1], -0.6f);
        QVERIFY(std::abs(capture.inputPeak[0] - 0.6) < 1e-6);
        QVERIFY(std::abs(capture.inputPeak[1] - 0.3) < 1e-6);
        QCOMPARE(capture.outputPeak[0], 1.0);
        QVERIFY(std::abs(capture.outputPeak[1] - 0.6) < 1e-6);
        QVERIFY(capture.ok);
    }

    void malformedBufferStopsTheCapture_data() {
        QTest::addColumn<int>("bytes");
        QTest::newRow("12 bytes is not whole stereo frames") << 12;
        QTest::newRow("an empty buffer") << 0;
    }
    void malformedBufferStopsTheCapture() {
        QFETCH(int, bytes);
        AudioCapture capture(nullptr);
        int blocks = 0;
        capture.onBlock = [&](const AudioBlock&) { ++blocks; };
        QVERIFY(tickUntil(capture, AudioState{}, [&] { return blocks > 0; }));
        BufferRewrite broken = BufferRewrite::sized(capture.sink, gsize(bytes));
        const int before = blocks;
        QVERIFY(tickUntil(capture, AudioState{}, [&] { return !capture.ok; }));
        QCOMPARE(QString::fromStdString(capture.error), QString("Bloque de audio invalido"));
        QVERIFY(silentPeaks(capture));
        QVERIFY(!capture.pipeline);
        QVERIFY(blocks - before <= 8);  // only buffers already queued before the bad one
        capture.poll(AudioState{});     // stopped is final
        QCOMPARE(QString::fromStdString(capture.error), QString("Bloque de audio invalido"));
    }

    void endOrUnplugStopsTheCapture_data() {
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<QString>("error");
        QTest::newRow("input that ends") << false << QString("La entrada de audio termino");
        QTest::newRow("unplugged input gives the framework's message") << true << QString("Device unplugged");
    }
    void endOrUnplugStopsTheCapture() {
        QFETCH(bool, unplug);
        QFETCH(QString, error);
        DeviceSpec mic = fake_devices::microphone("Fake Mic");
        if (!unplug) mic.numBuffers = 3;
        orvessa::GstRef<GstDevice> device = orvessa::GstRef<GstDevice>::adopt(fake_devices::makeDevice(mic));
        AudioCapture capture(device.get());
        int blocks = 0;
        capture.onBlock = [&](const AudioBlock&) { ++blocks; };
        if (unplug) {
            QVERIFY(tickUntil(capture, AudioState{}, [&] { return blocks > 0; }));
            mic.control->unplug = true;
        }
        QVERIFY(tickUntil(capture, AudioState{}, [&] { return !capture.ok; }));
        QCOMPARE(QString::fromStdString(capture.error), error);
        QVERIFY(silentPeaks(capture));
        QVERIFY(!capture.pipeline);
        QVERIFY(!capture.bus);
    }

    void silentInputDropsMetersThenStops_data() {
        QTest::addColumn<qint64>("waited");
        QTest::addColumn<bool>("metersDown");
        QTest::addColumn<QString>("error");
        QTest::newRow("2 s keeps the meters") << qint64(2'000'000) << false << QString();
        QTest::newRow("2.5 s drops the meters, capture runs") << qint64(2'500'000) << true << QString();
        QTest::newRow("exactly 5 s still runs") << qint64(5'000'000) << true << QString();
        QTest::newRow("after 5 s the capture stops")
            << qint64(5'000'001) << true << QString("Sin buffers de audio durante 5 segundos");
    }
    void silentInputDropsMetersThenStops() {
        QFETCH(qint64, waited);
        QFETCH(bool, metersDown);
        QFETCH(QString, error);
        DeviceSpec mic = fake_devices::microphone("Fake Mic Muda");
        orvessa::GstRef<GstDevice> device = orvessa::GstRef<GstDevice>::adopt(fake_devices::makeDevice(mic));
        AudioCapture capture(device.get());
        QVERIFY(tickUntil(capture, AudioState{}, [&] { return capture.inputPeak[0] > 0; }));
        mic.control->delivering = false;
        // Once the input holds a buffer back, everything it sent is in the sink.
        QVERIFY(tickUntil(capture, AudioState{}, [&] { return mic.control->dropped > 0; }));
        capture.poll(AudioState{});
        QVERIFY(capture.inputPeak[0] > 0);
        const gint64 last = capture.lastBuffer;
        capture.now = [&] { return last + waited; };
        capture.poll(AudioState{});
        QCOMPARE(capture.inputPeak[0] == 0 && capture.outputPeak[0] == 0, metersDown);
        QCOMPARE(QString::fromStdString(capture.error), error);
        QCOMPARE(capture.ok, error.isEmpty());
    }

    // A capture that stalls stops without waiting for its wedged input: the
    // tick goes on while the framework's threads wind down elsewhere.
    void stalledInputStopsWithoutHoldingTheTick() {
        // The gate outlives the capture, whose end waits for the streaming
        // thread to leave it.
        BufferRewrite::Gate gate;
        AudioCapture capture(nullptr);
        int blocks = 0;
        capture.onBlock = [&](const AudioBlock&) { ++blocks; };
        QVERIFY(tickUntil(capture, AudioState{}, [&] { return blocks > 0; }));
        BufferRewrite hold = BufferRewrite::held(capture.sink, gate);
        {
            std::unique_lock<std::mutex> lock(gate.mutex);
            QVERIFY(gate.changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate.holding; }));
        }
        const gint64 last = capture.lastBuffer;
        capture.now = [&] { return last + 6'000'000; };
        capture.poll(AudioState{});
        {
            const std::lock_guard<std::mutex> lock(gate.mutex);
            QVERIFY2(gate.holding, "the stop waited for the wedged input");
        }
        QVERIFY(!capture.ok);
        QCOMPARE(QString::fromStdString(capture.error), QString("Sin buffers de audio durante 5 segundos"));
        QVERIFY(!capture.pipeline);
        gate.release();
    }

    void constructionFailures_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QByteArray>("hidden");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing audioresample") << QString("audiotestsrc") << QByteArray("audioresample")
                                               << QString("Faltan componentes de captura de audio");
        QTest::newRow("device without sound cannot link")
            << QString("videotestsrc") << QByteArray() << QString("No se pudo enlazar el dispositivo de audio");
        QTest::newRow("device that cannot open")
            << QString("filesrc") << QByteArray() << QString("No se pudo iniciar audio");
    }
    void constructionFailures() {
        QFETCH(QString, element);
        QFETCH(QByteArray, hidden);
        QFETCH(QString, message);
        DeviceSpec mic = fake_devices::microphone("Fake Mic Rota");
        mic.element = element.toStdString();
        orvessa::GstRef<GstDevice> device = orvessa::GstRef<GstDevice>::adopt(fake_devices::makeDevice(mic));
        HiddenFactory gone(hidden);
        try {
            AudioCapture capture(device.get());
            QFAIL("construction succeeded");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void meterValue_data() {
        QTest::addColumn<double>("peak");
        QTest::addColumn<int>("value");
        QTest::newRow("0.5 (-6.02 dBFS) shows 89") << 0.5 << 89;
        QTest::newRow("0.502 shows 90") << 0.502 << 90;
        QTest::newRow("full scale shows 100") << 1.0 << 100;
        QTest::newRow("-20 dBFS shows 66") << 0.1 << 66;
        QTest::newRow("0.001 (-60 dBFS) shows 0") << 0.001 << 0;
        QTest::newRow("below the floor shows 0") << 0.0001 << 0;
        QTest::newRow("silence shows 0") << 0.0 << 0;
        QTest::newRow("NaN shows 0") << std::nan("") << 0;
    }
    void meterValue() {
        QFETCH(double, peak);
        QFETCH(int, value);
        QCOMPARE(::meterValue(peak), value);
    }
};

SORVANTA_TEST_MAIN(TestAudio, Offscreen)
#include "tst_audio.moc"
