#pragma once
// The hall Program for the other rooms of the building: an SRT listener on
// a port the operator chooses (with an optional passphrase) that any player
// opens as srt://studio-address:port, carrying the hall Program's own
// picture and the program audio as H.264 and AAC in MPEG-TS. Its own
// pipeline ("orvessa-hall-feed") with its own encoder: the hall picture is
// not the stream Program's. The encoder is fed only while a receiver is
// connected or the operator forces it on (`forced`); the stream's time
// stamps run on without the idle stretches. At most `maxReceivers` are
// served at once; one more is refused until one of them leaves
// (output/SrtListener.h says what it sees). Each receiver has its own
// socket, so one that stalls loses its own packets (and is dropped at SRT's
// idle time-out), never the others' nor the studio's: nothing fed ever
// blocks the caller.
//
// Threads: construction, feed(), poll() and the fields run on the GUI
// thread; the muxer's streaming thread hands the MPEG-TS to `listener`
// (an appsink callback), whose own thread takes the receivers and counts
// them. The destructor sets the pipeline to NULL, which can block, before
// the listener goes: the owner destroys a running feed on a worker thread.
#include "base/Frame.h"
#include "media/GstRef.h"

#include <QImage>
#include <QString>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

class SrtListener;

class HallFeed {
public:
    // Builds and starts the listener on `port` (1 ... 65535) at `width` x
    // `height`; `passphrase` empty or 10 ... 79 bytes. Throws a Spanish text.
    HallFeed(int width, int height, int port, const QString& passphrase);
    ~HallFeed();
    HallFeed(const HallFeed&) = delete;
    HallFeed& operator=(const HallFeed&) = delete;

    // One tick's hall picture and program audio (3,200 values), stamped
    // from `tickNs`; passed to the encoder only while encoding().
    void feed(const orvessa::Frame& hall, const std::vector<float>& audio, guint64 tickNs);
    // The same from the window's hall image, handed over without copying
    // its pixels (RGB32 goes as BGRx; other formats are converted).
    void feed(const QImage& hall, const std::vector<float>& audio, guint64 tickNs);
    // Reads at most one error from the bus, without waiting; asks for a key
    // frame when a receiver joined since the last poll.
    void poll();

    // CPU seconds used so far by this process's hall-feed threads (the
    // encoders, the muxer, the listener and libsrt's workers for its port),
    // read from /proc.
    static double cpuSeconds();

    int receivers() const;
    bool encoding() const { return forced || receivers() > 0; }

    bool forced = false;        // the operator keeps the encoder running
    bool ok = false;            // running
    std::string error;          // UTF-8 failure text
    guint64 encodedFrames = 0;  // pictures passed to the encoder
    int width = 0;
    int height = 0;

    // The receivers served at once.
    static constexpr int maxReceivers = 4;
    static constexpr int bitrate = 4000000;

private:
    static GstFlowReturn sendSample(GstAppSink* sink, gpointer self);
    void build();
    GstElement* addNamed(const char* factory, const char* name);
    bool beginPicture(int w, int h, guint64 tickNs);
    void pushPicture(GstBuffer* picture, const char* format, const std::vector<float>& audio);
    std::string pixelFormat = "RGBA";       // GUI thread: the caps the video source has
    std::unique_ptr<SrtListener> listener;  // outlives the pipeline's callbacks
    orvessa::ElementRef pipeline;
    orvessa::BusRef bus;
    GstElement* videoSource = nullptr;  // transfer none: owned by `pipeline`
    GstElement* audioSource = nullptr;
    GstElement* videoQueue = nullptr;  // where a key frame is asked for
    // GUI thread: the stream's own time, which skips the idle ticks.
    bool fedLastTick = false;
    guint64 lastTick = 0;
    guint64 streamTime = 0;
};
