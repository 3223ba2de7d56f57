// The output pipeline on its own: what a construction refuses, how feeding
// stops, and recordings decoded back from the file.
#include "output/Output.h"
#include "output/PipelineParts.h"

#include "OutputTestKit.h"
#include "base/comparesEqual.h"
#include "support/TestMain.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gst/pbutils/pbutils.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace output_test;

// Builds real outputs and checks them from three sides: the text of the error a construction
// throws, the public state that feeding and finishing leave behind, and the finished recording
// decoded again. A slot ending in _data fills the table that the slot of the same name reads row
// by row with QFETCH. Work inside a pipeline happens on the framework's streaming threads, so pad
// probes carry what they see back through an atomic or a mutex. Streams are only constructed here,
// not fed; what gets fed goes to WebM files in one temporary directory.
class OutputTest : public QObject {
    Q_OBJECT
private slots:
    void profileBounds_data();
    void profileBounds();
    void missingFactoryNamesItself();
    void missingComponentsReportedFirst_data();
    void missingComponentsReportedFirst();
    void recordingNeedsAFile();
    void streamScheme_data();
    void streamScheme();
    void wrongFrameSizeStopsTheOutput();
    void finishingTwiceSendsOneEndOfStream();
    void encodersRunRaised();
    void pooledThreadsComeBackLowered();
    void recordingDecodesBack_data();
    void recordingDecodesBack();

private:
    // Shared by all the slots and removed with the test object. Tests that record use different
    // file names; only the profileBounds rows reuse one.
    QTemporaryDir dir;
};

namespace {

// An empty result means nothing was thrown, so comparing it with an expected message also fails
// when the construction succeeds. Only std::runtime_error is caught; another exception type goes
// on to the caller.
QString thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Removes a factory from the registry for the life of this object, as on a
// machine without that plug-in.
class HiddenFactory {
public:
    // The lookup returns a reference of our own, which keeps the feature alive once the registry
    // has dropped its. It is null when no such factory is installed, and then both the constructor
    // and the destructor leave the registry alone.
    explicit HiddenFactory(const char* name) : feature(gst_registry_lookup_feature(gst_registry_get(), name)) {
        if (feature) gst_registry_remove_feature(gst_registry_get(), feature);
    }
    ~HiddenFactory() {
        if (!feature) return;
        gst_registry_add_feature(gst_registry_get(), feature);  // takes our reference
    }
    // A copy would put the same feature back twice on the strength of one reference.
    HiddenFactory(const HiddenFactory&) = delete;
    HiddenFactory& operator=(const HiddenFactory&) = delete;
    // Readable from outside so that a test can check there was something to hide.
    GstPluginFeature* feature;
};

// The element of a pipeline made by `factory` (transfer none), or null.
GstElement* findByFactory(GstElement* pipeline, const char* factory) {
    // Looks at the direct children only, not inside nested bins, and stops at the first match. The
    // iterator's reference goes with the value's reset, so the pointer returned is good only while
    // the pipeline holds the element.
    GstElement* found = nullptr;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    // Any result but OK ends the search, the end of the list as well as a resync after the bin's
    // contents changed.
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        if (comparesEqual(QString::fromUtf8(GST_OBJECT_NAME(gst_element_get_factory(e))), factory)) found = e;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// Follows the one link from the element's "src" pad, so it gives the immediate neighbour: a queue
// in between would be returned instead of what lies after it. Null when the pad is not linked; the
// pointer is borrowed from the pipeline.
GstElement* downstreamOf(GstElement* element) {
    orvessa::PadRef src = orvessa::PadRef::adopt(gst_element_get_static_pad(element, "src"));
    orvessa::PadRef peer = orvessa::PadRef::adopt(gst_pad_get_peer(src.get()));
    return peer ? GST_PAD_PARENT(peer.get()) : nullptr;
}

}  // namespace

// Each refused row breaks one value and keeps the other two acceptable, so a failing row points at
// one limit. The pairs sit on both sides of an edge: 4096 is accepted and 4097 refused, 500,000
// accepted and 499,999 refused.
void OutputTest::profileBounds_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("width 4097 refused") << 4097 << 16 << 6000000 << false;
    QTest::newRow("height 4097 refused") << 16 << 4097 << 6000000 << false;
    QTest::newRow("width 0 refused") << 0 << 16 << 6000000 << false;
    QTest::newRow("bitrate 499,999 refused") << 64 << 36 << 499999 << false;
    QTest::newRow("bitrate 20,000,001 refused") << 64 << 36 << 20000001 << false;
    QTest::newRow("width 4096 accepted") << 4096 << 16 << 6000000 << true;
    QTest::newRow("bitrate 500,000 accepted") << 64 << 36 << 500000 << true;
    QTest::newRow("bitrate 20,000,000 accepted") << 64 << 36 << 20000000 << true;
}

// A refusal has to come out of the constructor as an exception with this text; an accepted profile
// has to give a named pipeline that is ok before anything is fed.
void OutputTest::profileBounds() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bitrate);
    QFETCH(bool, accepted);
    const std::string file = dir.filePath("bounds.webm").toStdString();
    if (!accepted) {
        QCOMPARE(thrown([&] { Output(width, height, false, file, bitrate); }), QString("Perfil de salida invalido"));
        return;
    }
    Output out(width, height, false, file, bitrate);
    QVERIFY(out.ok);
    QCOMPARE(QString::fromUtf8(GST_OBJECT_NAME(out.pipeline.get())), QString("orvessa-output"));
}

void OutputTest::missingFactoryNamesItself() {
    QCOMPARE(thrown([] { Output::make("nosuchencoder"); }), QString("Componente no disponible: nosuchencoder"));
}

// The first and last rows carry a second fault, an empty file name or an http address, which has a
// message of its own. They pass only if the missing component is reported before it.
void OutputTest::missingComponentsReportedFirst_data() {
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<QString>("location");
    QTest::newRow("missing vorbisenc before the empty file name") << "vorbisenc" << false << "";
    QTest::newRow("no AAC encoder names voaacenc") << "voaacenc" << true << "rtmp://127.0.0.1:1/live/k";
    QTest::newRow("missing rtmp2sink before the scheme") << "rtmp2sink" << true << "http://127.0.0.1:1/live/k";
}

void OutputTest::missingComponentsReportedFirst() {
    QFETCH(QString, hidden);
    QFETCH(bool, stream);
    QFETCH(QString, location);
    const QByteArray name = hidden.toUtf8();
    // Has to outlive the construction below. Its destructor puts the factory back even when a
    // failed check returns early, so later tests find the registry whole.
    HiddenFactory gone(name.constData());
    // Where the factory is not installed at all, the message below would be the same with nothing
    // hidden; this check makes that case fail.
    QVERIFY(gone.feature);
    QCOMPARE(thrown([&] { Output(64, 36, stream, location.toStdString(), 6000000); }),
             "Componente no disponible: " + hidden);
}

void OutputTest::recordingNeedsAFile() {
    QCOMPARE(thrown([] { Output(64, 36, false, "", 6000000); }), QString("Selecciona archivo de grabacion"));
}

void OutputTest::streamScheme_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("rtmp builds") << "rtmp://127.0.0.1:1/live/k" << true;
    QTest::newRow("rtmps builds") << "rtmps://127.0.0.1:1/live/k" << true;
    QTest::newRow("upper-case RTMP refused") << "RTMP://127.0.0.1:1/live/k" << false;
    QTest::newRow("rtmpx refused") << "rtmpx://127.0.0.1:1/live/k" << false;
    QTest::newRow("http refused") << "http://127.0.0.1:1/live/k" << false;
    QTest::newRow("missing slashes refused") << "rtmp:127.0.0.1/live/k" << false;
    QTest::newRow("empty refused") << "" << false;
}

void OutputTest::streamScheme() {
    QFETCH(QString, location);
    QFETCH(bool, accepted);
    if (!accepted) {
        QCOMPARE(thrown([&] { Output(64, 36, true, location.toStdString(), 6000000); }),
                 QString("Destino debe usar RTMP o RTMPS"));
        return;
    }
    // No server is started for this address, so ok here speaks for the building of the pipeline,
    // not for a connection.
    Output out(64, 36, true, location.toStdString(), 6000000);
    QVERIFY(out.ok);
    GstElement* mux = findByFactory(out.pipeline.get(), "flvmux");
    GstElement* sink = findByFactory(out.pipeline.get(), "rtmp2sink");
    QVERIFY(mux && sink);
    QCOMPARE(downstreamOf(mux), sink);
    // Starts as TRUE, so the FALSE expected below can only have been read from the sink.
    gboolean asyncConnect = TRUE;
    g_object_get(sink, "async-connect", &asyncConnect, nullptr);
    QCOMPARE(asyncConnect, FALSE);
}

void OutputTest::wrongFrameSizeStopsTheOutput() {
    Output out(64, 36, false, dir.filePath("size.webm").toStdString(), 6000000);
    // A frame of the right size goes first, to show that the refusal comes from the change of
    // shape and not from feeding as such.
    out.feed(orvessa::Frame(64, 36), toneBlock(0), tickNs(0));
    QVERIFY(out.ok);
    // 36x64 has as many pixels as 64x36, 2304, and so as many bytes. Only a check of width and
    // height can tell them apart.
    out.feed(orvessa::Frame(36, 64), toneBlock(0), tickNs(1));
    QVERIFY(!out.ok);
    QCOMPARE(QString::fromStdString(out.error), QString("El formato cambio durante salida"));
    QCOMPARE(out.videoTime, tickNs(1));  // stamped, nothing pushed
    out.feed(orvessa::Frame(64, 36), toneBlock(0), tickNs(2));
    // A stopped output still stamps the time of what it is fed, while the error keeps its first
    // text.
    QCOMPARE(out.videoTime, tickNs(2));
    QCOMPARE(QString::fromStdString(out.error), QString("El formato cambio durante salida"));
}

void OutputTest::finishingTwiceSendsOneEndOfStream() {
    Output out(64, 36, false, dir.filePath("twice.webm").toStdString(), 6000000);
    // Atomic because the probe counts on a streaming thread and the test reads the count on its
    // own.
    std::atomic<int> ends{0};
    GstElement* sink = findByFactory(out.pipeline.get(), "filesink");
    orvessa::PadRef pad = orvessa::PadRef::adopt(gst_element_get_static_pad(sink, "sink"));
    // Placed on the file sink's input, the far end of the pipeline, so it counts the end of stream
    // that really arrives there. Other downstream events pass uncounted.
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer counter) {
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS)
                ++*static_cast<std::atomic<int>*>(counter);
            return GST_PAD_PROBE_OK;
        },
        &ends, nullptr);
    QVERIFY(feedPaced(
        out, 0, 10, [](int) { return orvessa::Frame(64, 36); }, [](int) { return toneBlock(0.1f); }));
    // finish() is called at three moments: while running, while already finishing, and after the
    // end. Only the first may send an end of stream.
    out.finish();
    QVERIFY(out.finishing);
    out.finish();
    out.feed(orvessa::Frame(64, 36), toneBlock(0), tickNs(10));  // ignored while finishing
    out.awaitEnd(10000000);
    QVERIFY(out.finished);
    // ok turns false after a normal end too. What tells it from a failure is finished being true
    // and the error being empty.
    QVERIFY(!out.ok);
    QCOMPARE(QString::fromStdString(out.error), QString());
    out.finish();
    QCOMPARE(ends.load(), 1);
}

namespace {

// On Linux a nice value belongs to a thread, so the kernel's thread id is passed; the process id
// would read the main thread's value whichever thread asked.
int thisThreadsNice() {
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

// Whether this process may raise a thread to the outputs' priority.
bool mayRaise() {
    // Tried on a thread that ends at once, because a raised value would stay with the test's own
    // thread and be inherited by threads it starts later. The join makes the plain bool safe to
    // read afterwards.
    bool allowed = false;
    std::thread([&] {
        allowed = setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), output_parts::streamingNice) == 0;
    }).join();
    return allowed;
}

// The nice value of the thread that pushes buffers through `element`'s
// `pad`, as last seen. The probe holds its own share of what it saw, so a
// buffer after this object is gone writes nowhere harmful.
class PadThread {
public:
    PadThread(GstElement* element, const char* pad)
        : probed(orvessa::PadRef::adopt(gst_element_get_static_pad(element, pad))), seen(std::make_shared<Seen>()) {
        // The probe gets a heap-allocated shared_ptr of its own, deleted by the notify function
        // when the probe is destroyed. The probe is not removed with this object; it stays as long
        // as the pad does.
        gst_pad_add_probe(probed.get(), GST_PAD_PROBE_TYPE_BUFFER, &PadThread::onBuffer,
                          new std::shared_ptr<Seen>(seen),
                          [](gpointer share) { delete static_cast<std::shared_ptr<Seen>*>(share); });
    }
    // Empty until a first buffer has passed, so callers wait for a value before they dereference
    // it.
    std::optional<int> nice() {
        std::lock_guard<std::mutex> lock(seen->mutex);
        return seen->nice;
    }

private:
    struct Seen {
        std::mutex mutex;  // the streaming thread writes, the test reads
        std::optional<int> nice;
    };
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo*, gpointer share) {
        Seen& into = **static_cast<std::shared_ptr<Seen>*>(share);
        // Has to be read here, inside the callback, since that runs on the thread pushing the
        // buffer.
        const int now = thisThreadsNice();
        std::lock_guard<std::mutex> lock(into.mutex);
        into.nice = now;
        return GST_PAD_PROBE_OK;
    }
    orvessa::PadRef probed;
    std::shared_ptr<Seen> seen;
};

}  // namespace

// The thread that hands each picture to the VP8 encoder (and so runs it)
// has the outputs' raised priority, where this process may raise a thread.
void OutputTest::encodersRunRaised() {
    if (!mayRaise()) QSKIP("this process may not raise a thread's priority");
    Output out(64, 36, false, dir.filePath("raised.webm").toStdString(), 6000000);
    GstElement* encoder = findByFactory(out.pipeline.get(), "vp8enc");
    QVERIFY(encoder);
    // Buffers arrive at the sink pad on the thread that then runs the encoder; the encoder's
    // output pad could be served by another.
    PadThread encoding(encoder, "sink");
    QVERIFY(feedPaced(
        out, 0, 5, [](int) { return orvessa::Frame(64, 36); }, [](int) { return toneBlock(0.1f); }));
    // Feeding only queues the pictures, and the encoder's thread takes them later, so the first
    // buffer has to be waited for.
    QTRY_VERIFY(encoding.nice().has_value());
    QCOMPARE(*encoding.nice(), output_parts::streamingNice);
}

// The framework keeps the threads of a pipeline that ended and runs the
// next pipeline's work on them: a camera or a file started after an output
// must not run at the outputs' priority.
void OutputTest::pooledThreadsComeBackLowered() {
    if (!mayRaise()) QSKIP("this process may not raise a thread's priority");
    // The nice value of an ordinary new thread is the yardstick, rather than 0, because the test
    // itself may have been started with another.
    int own = 0;
    std::thread([&] { own = thisThreadsNice(); }).join();
    {
        // The inner scope destroys the output before the next pipeline starts, so that its threads
        // are back in the pool by then.
        Output out(64, 36, false, dir.filePath("pooled.webm").toStdString(), 6000000);
        QVERIFY(feedPaced(
            out, 0, 5, [](int) { return orvessa::Frame(64, 36); }, [](int) { return toneBlock(0.1f); }));
    }
    // More streaming threads than the output had, so that every thread it
    // left in the pool is taken again.
    orvessa::ElementRef next = orvessa::ElementRef::adopt(
        gst_parse_launch("videotestsrc name=a num-buffers=3 ! queue name=b ! queue name=c ! queue name=d ! "
                         "queue name=e ! queue name=f ! queue name=g ! fakesink",
                         nullptr));
    QVERIFY(next);
    std::vector<std::unique_ptr<PadThread>> threads;
    // The source and each of the six queues push from a thread of their own, which makes seven at
    // once. The "src" pad is watched because a queue's "sink" pad is served by the thread of the
    // element before it.
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
        orvessa::ElementRef element = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(next.get()), name));
        threads.push_back(std::make_unique<PadThread>(element.get(), "src"));
    }
    gst_element_set_state(next.get(), GST_STATE_PLAYING);
    const bool ran = QTest::qWaitFor(
        [&] { return std::all_of(threads.begin(), threads.end(), [](auto& t) { return t->nice().has_value(); }); });
    gst_element_set_state(next.get(), GST_STATE_NULL);  // before any check may return
    QVERIFY(ran);
    for (auto& thread : threads) QCOMPARE(*thread->nice(), own);
}

// The last row crosses the two byte orders. If the output took RGBA bytes as its own order, the
// fed 20, 40, 200 would come back with about 200 in red and fail the colour check.
void OutputTest::recordingDecodesBack_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("order");  // Output::PixelOrder
    QTest::addColumn<bool>("asImage");
    QTest::newRow("landscape RGBA frames") << 1920 << 1080 << int(Output::PixelOrder::Rgba) << false;
    QTest::newRow("portrait RGBA frames") << 1080 << 1920 << int(Output::PixelOrder::Rgba) << false;
    QTest::newRow("painter-order images") << 1920 << 1080 << int(Output::PixelOrder::Bgrx) << true;
    QTest::newRow("RGBA frames into a painter-order output") << 640 << 360 << int(Output::PixelOrder::Bgrx) << false;
}

// 45 frames of blue with one white frame and one tone burst at frame 30, fed
// from a tick clock that starts late: the file holds the same 45 pictures,
// 1.5 s of sound, the colours as fed, and the flash and burst together.
void OutputTest::recordingDecodesBack() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, order);
    QFETCH(bool, asImage);
    // At 30 ticks a second, tick 1000 is about 33 s into the clock, yet the file is expected to
    // last only its 45 pictures. The marker is picture 30, one second in.
    const int frames = 45, marker = 30, clockStart = 1000;
    // The row's tag goes into the name with its spaces as dashes, such as
    // round-painter-order-images.webm, so each row has its own file.
    const QString path = dir.filePath(QString("round-%1.webm").arg(QTest::currentDataTag()).replace(' ', '-'));
    Output out(width, height, false, path.toStdString(), 6000000, Output::PixelOrder(order));
    const orvessa::Frame blue = solidFrame(width, height, 20, 40, 200);
    const orvessa::Frame white = solidFrame(width, height, 255, 255, 255);
    // The two images differ in format on purpose or not, but both must be accepted within one
    // recording: RGB32 for the blue, premultiplied ARGB32 for the white.
    QImage blueImage(width, height, QImage::Format_RGB32);
    blueImage.fill(QColor(20, 40, 200));
    QImage whiteImage(width, height, QImage::Format_ARGB32_Premultiplied);
    whiteImage.fill(Qt::white);
    for (int i = 0; i < frames; ++i) {
        // Feeds no faster than the output takes pictures. One dropped for lack of room would break
        // the exact count of 45 and shift the marker.
        QVERIFY(waitForRoom(out));
        const std::vector<float> sound = toneBlock(i == marker ? 0.5f : 0.0f);
        const guint64 tick = tickNs(clockStart + i);
        if (asImage)
            out.feed(i == marker ? whiteImage : blueImage, sound, tick);
        else
            out.feed(i == marker ? white : blue, sound, tick);
        out.poll();
        QVERIFY2(out.ok, out.error.c_str());
    }
    out.finish();
    // The file is read only after the end of stream has gone through; before that the muxer may
    // not have written all of it.
    out.awaitEnd(20000000);
    QVERIFY2(out.finished, out.error.c_str());

    const QByteArray uri = gst_filename_to_uri(path.toUtf8().constData(), nullptr);
    orvessa::ErrorRef error;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, error.out());
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), error.out());
    QVERIFY(info);
    QCOMPARE(gst_discoverer_info_get_result(info), GST_DISCOVERER_OK);
    GList* videos = gst_discoverer_info_get_video_streams(info);
    GList* audios = gst_discoverer_info_get_audio_streams(info);
    QCOMPARE(g_list_length(videos), 1u);
    QCOMPARE(g_list_length(audios), 1u);
    auto* video = GST_DISCOVERER_VIDEO_INFO(videos->data);
    auto* audio = GST_DISCOVERER_AUDIO_INFO(audios->data);
    orvessa::CapsRef videoCaps =
        orvessa::CapsRef::adopt(gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(video)));
    orvessa::CapsRef audioCaps =
        orvessa::CapsRef::adopt(gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(audio)));
    // Everything needed is copied into plain values here, because the stream pointers are no
    // longer valid once the lists and the info are released. The comparisons follow the release,
    // so a failing one returns with nothing left to free.
    const QString videoType = QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(videoCaps.get(), 0)));
    const QString audioType = QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(audioCaps.get(), 0)));
    const int fpsNum = int(gst_discoverer_video_info_get_framerate_num(video));
    const int fpsDen = int(gst_discoverer_video_info_get_framerate_denom(video));
    const int fileWidth = int(gst_discoverer_video_info_get_width(video));
    const int fileHeight = int(gst_discoverer_video_info_get_height(video));
    const int rate = int(gst_discoverer_audio_info_get_sample_rate(audio));
    const int channels = int(gst_discoverer_audio_info_get_channels(audio));
    const double seconds = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
    gst_discoverer_stream_info_list_free(videos);
    gst_discoverer_stream_info_list_free(audios);
    g_object_unref(info);
    g_object_unref(discoverer);
    QCOMPARE(videoType, QString("video/x-vp8"));
    QCOMPARE(audioType, QString("audio/x-vorbis"));
    QCOMPARE(fileWidth, width);
    QCOMPARE(fileHeight, height);
    // Cross-multiplied, so that any fraction equal to 30 passes: 30/1 as well as 60/2.
    QCOMPARE(fpsNum * 1, fpsDen * 30);
    QCOMPARE(rate, 48000);
    QCOMPARE(channels, 2);
    // 45 pictures at 30 a second make 1.5 s; the margin of 0.1 s is three pictures.
    QVERIFY2(std::abs(seconds - 1.5) < 0.1, qPrintable(QString::number(seconds)));

    const Decoded decoded = decodeRecording(path);
    QVERIFY(decoded.complete);
    QCOMPARE(int(decoded.frames.size()), frames);
    // Pictures must match exactly, but the sound may differ by two ticks' worth of values, as a
    // lossy codec works in blocks that do not line up with the ticks.
    QVERIFY(std::abs(int(decoded.sound.size()) - frames * programAudioValues) <= 2 * programAudioValues);
    const std::vector<uint8_t>& first = decoded.frames.front();
    // The decoded pictures are indexed as 64 wide with four bytes a pixel, whatever size was
    // recorded: row 18, column 32 gives byte (18 * 64 + 32) * 4 = 4736, its red value.
    const size_t centre = (18 * 64 + 32) * 4;
    // Wide bounds around the fed 20, 40, 200, since the lossy encoding and the colour conversion
    // shift the values a little.
    QVERIFY2(first[centre] < 60 && first[centre + 1] < 80 && first[centre + 2] > 150,
             qPrintable(QString("%1,%2,%3").arg(first[centre]).arg(first[centre + 1]).arg(first[centre + 2])));
    // Red is about 20 in the blue pictures and 255 in the white one, so the first value above 200
    // marks the flash. Without a flash this stays -1 and the comparison fails before it is used as
    // an index.
    int flash = -1;
    for (int i = 0; i < int(decoded.frames.size()) && flash < 0; ++i)
        if (decoded.frames[size_t(i)][centre] > 200) flash = i;
    QCOMPARE(flash, marker);
    size_t burst = 0;
    while (burst < decoded.sound.size() && std::abs(decoded.sound[burst]) < 0.1f) ++burst;
    QVERIFY(burst < decoded.sound.size());
    const double flashAt = double(decoded.frameTimes[size_t(flash)] - decoded.frameTimes.front()) / GST_SECOND;
    // The sound is interleaved stereo, so half the index is the sample's position: value 96000 is
    // sample 48000, 1.0 s after the first sound. Adding the gap between first sound and first
    // picture puts both times on one scale.
    const double burstAt =
        double(decoded.firstSoundTime - decoded.frameTimes.front()) / GST_SECOND + double(burst / 2) / 48000.0;
    // Slightly more than one picture's 0.0333 s, so flash and burst may be one picture apart but
    // not two.
    QVERIFY2(std::abs(flashAt - burstAt) < 0.035,
             qPrintable(QString("flash %1 s, burst %2 s").arg(flashAt).arg(burstAt)));
}

SORVANTA_TEST_MAIN(OutputTest, Offscreen)
#include "tst_output.moc"
