#pragma once
// One output of the stream Program and the program audio: H.264/AAC in FLV
// to an RTMP/RTMPS server (or in MPEG-TS to an SRT receiver), or a
// recording: VP8/Vorbis in WebM, or the stream's own H.264/AAC in Matroska,
// to a file. Owned by
// std::unique_ptr<Output>; never restarted.
//
// What it shares: the picture is converted to I420 once per tick for every
// output of one size (PictureConverter), and a stream is a branch of the
// one stream encoder of every destination (StreamEncoder): its own pipeline
// ("orvessa-output") holds only its appsrcs, its muxer and its sink. A
// recording's pipeline holds its appsrcs, the VP8 and Vorbis encoders, the
// muxer and the file; a Matroska recording is a branch of the stream
// encoder like a destination, into its muxer and the file (while it runs,
// the stream and the file cost one encode). Outputs built with the same
// SharedEncoding share;
// without one an output gets stages of its own.
//
// Threads: construction, feed(), poll(), finish() and awaitEnd() run on the GUI
// thread. The media framework's streaming threads convert, encode and send,
// each stage on its own; nothing fed ever blocks the caller (a slow stage
// drops its oldest pictures, a slow destination drops until its next key
// frame). The destructor leaves the shared stages, then sets the pipeline to
// NULL, which can block: owners destroy a running output on a worker
// thread, except at window destruction; the last output of a shared stage
// takes that stage down there too.
//
// Counters: `videoLeft`, `lastLeftPts` and `bytesSent` are written by pad
// probes on the streaming threads (the video appsrc's source pad, the
// muxer's source pad) and read by the GUI thread; they are atomics and
// nothing else is shared. No probe runs once the destructor has set the
// pipeline to NULL.
#include "base/Frame.h"
#include "media/GstRef.h"
#include "output/BitrateSample.h"
#include "output/DiskReserve.h"
#include "output/DiskWatch.h"
#include "output/LossWatch.h"
#include "output/OutputFailure.h"
#include "output/PictureInput.h"
#include "output/PixelOrder.h"
#include "output/RecordingFormat.h"
#include "output/SrtStream.h"
#include "output/StreamBranch.h"

#include <QString>
#include <QStringList>
#include <gst/gst.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QImage;
class PictureConverter;
class SharedEncoding;
class StreamEncoder;

class Output {
public:
    using PixelOrder = ::PixelOrder;

    // Builds and starts an output of `width` x `height` at 30 frames per
    // second. `stream`: `location` is the rtmp:// or rtmps:// URL with the key
    // joined, or an SRT location (SrtAddress::location); otherwise
    // `location` is the file path (UTF-8) of a recording in `format` (the
    // stream ignores it). `bitrate` is
    // the video bitrate in bits per second (500,000 ... 20,000,000). Throws
    // std::runtime_error with a Spanish text; a throwing constructor leaves
    // nothing running. `shared` (GUI thread, may be null) gives the stages
    // this output shares with the others built with it.
    // `when` Later builds and joins the shared stages but leaves the start
    // to start(), so the GUI thread never waits for the file to open.
    enum class Start { Now, Later };
    Output(int width, int height, bool stream, const std::string& location, int bitrate,
           PixelOrder order = PixelOrder::Rgba, SharedEncoding* shared = nullptr,
           RecordingFormat format = RecordingFormat::Webm, Start when = Start::Now);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // An element of `factory` (transfer full, floating); throws
    // "Componente no disponible: <factory>" when the factory does not exist.
    static GstElement* make(const char* factory);

    // Pushes one picture and one block of program audio (interleaved stereo
    // 48 kHz floats, 3,200 values per 1/30 s), both stamped from `tickNs`, the
    // tick clock in ns since start-up. Does nothing unless ok and not
    // finishing, nor for a tick not later than the last one pushed (time
    // stamps only go forward; a skipped tick leaves a gap). A picture of another size stops the output with "El formato
    // cambio durante salida". The Frame form is RGBA; the QImage form accepts
    // any format (converted when it is not the output's byte order). The
    // outputs of one tick share its conversion (and the destinations its
    // encoding): the first output fed a tick passes the picture on, the
    // others only stamp their own time.
    void feed(const orvessa::Frame& picture, const std::vector<float>& audio, guint64 tickNs);
    void feed(const QImage& picture, const std::vector<float>& audio, guint64 tickNs);

    // Reads at most one end-of-stream or error message from the bus, without
    // waiting: an error leaves ok false, `error` set and `failure` saying
    // why; the end of stream leaves ok false and `finished` true. A stream
    // also notes here when its server first accepted it (`connected`).
    void poll();

    // Asks a running output to end cleanly: the pictures already fed still
    // go through the shared stages, then end of stream on the video and the
    // audio input. Only the first call while ok has an effect.
    void finish();

    // Keeps `text` (a stream key) out of every line this output logs, and
    // out of the framework's log lines while this output exists; the last
    // part of a stream's location is kept out from the start.
    void hideInLog(const QString& text);

    // For closing: polls every 10 ms while ok, for at most `limitUs` µs of the
    // monotonic clock, running `betweenPolls` (e.g. processing pending events)
    // before each sleep. Blocks its caller for at most that long.
    void awaitEnd(gint64 limitUs, const std::function<void()>& betweenPolls = {});

    // What went out so far, read on the GUI thread (e.g. by the status bar
    // on the tick). Pictures dropped since the start: the ticks skipped
    // between two pushed pictures (a gap in the time stamps), and the pushed
    // pictures up to the last one that reached this output's muxer (its
    // encoder, for a recording) that did not get there, wherever they were
    // lost (a full queue of the conversion or of an encoder, a destination
    // that fell behind); once the output ended, every pushed picture that
    // did not arrive. Together they are what the stream or the file lacks.
    // Never too high; late by the pictures still on their way.
    guint64 droppedFrames() const;
    // Pictures fed and still waiting before this output's encoder (the
    // shared conversion's queue included): what feeding at the pace the
    // encoder takes them waits for.
    guint64 queuedFrames() const;
    // A stream or a Matroska recording: a branch of the shared H.264 encode.
    bool branched() const { return isStream || recordingFormat == RecordingFormat::Mkv; }
    // An SRT destination, and what its sink says of the connection (GUI thread).
    bool srt() const { return isSrt; }
    SrtStats srtStats() const { return readSrtStats(isSrt ? sink : nullptr); }
    // Bytes the muxer has handed to the sink (server or file).
    guint64 sentBytes() const { return bytesSent.load(std::memory_order_relaxed); }
    // Seconds of output time since the first picture.
    double elapsedSeconds() const { return base == unsetBase ? 0.0 : double(videoTime) / 1e9; }
    // Pictures fed, i.e. passed on to the shared stages (GUI thread).
    guint64 pushedFrames = 0;
    // Ticks skipped between two pushed pictures (GUI thread).
    guint64 skippedFrames = 0;
    // The bitrate the status bar shows (GUI thread).
    BitrateSample bitrate;

    // Fields, in the order of the output's data model.
    orvessa::ElementRef pipeline;       // "orvessa-output"
    GstElement* videoSource = nullptr;  // transfer none: owned by `pipeline`
    GstElement* audioSource = nullptr;  // transfer none: owned by `pipeline`
    orvessa::BusRef bus;
    guint64 videoTime = 0;  // ns, presentation time of the next video buffer
    guint64 audioTime = 0;  // ns, presentation time of the next audio buffer
    int width = 0;
    int height = 0;
    bool finishing = false;                          // end of stream sent; nothing more is pushed
    guint64 base = ~guint64(0);                      // tick time in ns of the first feed; all ones until then
    bool ok = false;                                 // running
    bool finished = false;                           // the end of stream came back on the bus
    std::string error;                               // UTF-8 failure text; empty after a clean finish
    OutputFailure failure = OutputFailure::Unknown;  // why it failed, when known
    bool connected = false;                          // a stream: the server accepted it at least once
    DiskWatch disk;                                  // a recording: the free space of its folder
    LossWatch losses;                                // a recording: whether it keeps losing pictures
    QString file;                                    // a recording: the file it writes; empty for a stream

    static constexpr guint64 unsetBase = ~guint64(0);
    static constexpr guint64 frameDurationNs = 33333333;
    // How long flvmux waits for a late stream before it sends what it has.
    // With none it sends audio ahead of a picture still in the encoder and
    // then clamps that picture's time stamp ("Got backwards dts"). A
    // saturated machine can keep a picture in the encoder for more than
    // half a second; a second of wait is nothing next to the seconds a
    // platform's ingest buffers.
    static constexpr guint64 muxLatencyNs = 1000000000;
    // The recording's VP8 encoder: real time at speed 16, one thread. Speed
    // 16 costs no quality against 8 and takes a fifth to a third less time
    // per picture, and a picture the encoder cannot take in time is lost
    // from the file. At 1080p on one core (vp8enc alone, 6 Mbit/s): 8.4 ms
    // against 10.3 ms on still colour bars (SSIM 0.9821 either way), 4.6
    // against 6.6 ms on a moving picture (0.9997 either way), 30 ms either
    // way on noise (0.665 either way). With the shared conversion, 15.8 ms
    // against 12.3 ms per picture of a recording alone, 22.2 against 18.8
    // beside one stream (bench/output_load.cpp --vp8-speed). A second
    // thread costs a tenth more CPU in total (its threads wait by spinning)
    // and four cost seven tenths more, which a two-core machine that also
    // streams cannot spare (--vp8-threads).
    static constexpr int vp8Speed = 16;
    static constexpr int vp8Threads = 1;
    // Pushed pictures remembered for droppedFrames() (1 min at 30 per second).
    static constexpr size_t maxPushedAt = 1800;
    // How long a recording whose conversion failed waits for its own end of
    // stream before it counts as ended anyway.
    static constexpr gint64 endAfterFailureUs = 5'000'000;

    // Sets the pipeline playing: a recording's file sink opens its file
    // here, which waits for the disk. For Start::Later, once, on a worker
    // thread while nothing else touches this output; throws the texts of
    // the constructor (the output is then to be destroyed off the GUI thread).
    void start();

private:
    void build(bool stream, const std::string& location, int bitrate, PixelOrder order);

    GstElement* add(const char* factory);
    void buildRecording(const std::string& location, int bitrate);
    void buildStream(const std::string& location);
    void share(bool stream, int bitrate, SharedEncoding& shared);
    bool beginFeed(int pictureWidth, int pictureHeight, guint64 tickNs);
    void noteFed();
    void pushVideo(const QImage* image, const orvessa::Frame* frame);
    void pushAudio(const std::vector<float>& audio);
    void noteError(GstMessage* message);
    bool sinkConnected() const;
    bool sinkIsSecure() const;
    QString redacted(QString text) const;
    bool isStream = false;
    bool isSrt = false;    // a stream to an SRT receiver
    gint64 startedUs = 0;  // monotonic clock when the pipeline was started
    RecordingFormat recordingFormat = RecordingFormat::Webm;
    bool pushed = false;         // a picture has been pushed; `lastPts` holds its time
    guint64 lastPts = 0;         // ns, presentation time of the last pushed picture
    QStringList secrets;         // texts kept out of the log: a stream's key
    GstElement* sink = nullptr;  // transfer none: rtmp2sink or filesink
    PixelOrder pixelOrder = PixelOrder::Rgba;
    // The shared stages (GUI thread): a recording's conversion and its input
    // from it, or a stream's encoder and its branch of it.
    std::shared_ptr<PictureConverter> converter;
    std::shared_ptr<PictureInput> pictures;
    std::shared_ptr<StreamEncoder> encoder;
    std::shared_ptr<StreamBranch> branch;
    // A recording's room on the disk to finish its file; released once the
    // pipeline is NULL (the file closed).
    std::unique_ptr<DiskReserve> reserve;
    // When a recording whose shared conversion failed sent its own end of
    // stream (monotonic µs), 0 before; `error` already says why.
    gint64 endingSinceUs = 0;
    void endAfterSharedFailure(GstMessage* failed);
    void checkReserve();
    // Presentation time and pictures pushed so far for each pushed picture
    // not yet known to have arrived; GUI thread.
    struct Pushed {
        guint64 pts;
        guint64 pushed;
    };
    std::deque<Pushed> pushedAt;
    void watchCounters(GstElement* mux);
    static GstPadProbeReturn countVideo(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn countBytes(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    std::atomic<guint64> videoLeft{0};            // streaming thread: pictures that left the video appsrc
    std::atomic<guint64> lastLeftPts{unsetBase};  // streaming thread: time of the last of them
    std::atomic<guint64> bytesSent{0};            // streaming thread: bytes that left the muxer
};
