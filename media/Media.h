#pragma once
// One picture source pipeline ("orvessa-source"): a capture device, the test
// bars, a URI (file or network stream) or the screen, turned into frames of
// the studio size (or the smaller size its owner asks for, requestSize), plus
// one second of decoded sound for URI sources.
//
// Pictures arrive ready to paint: the pipeline converts and scales them on
// its own threads into the painter's 32-bit word order, opaque (Rgb32) for
// every source without alpha and Argb32 for a URI whose pictures carry alpha,
// and `frame` borrows the delivered buffer itself, with no copy. A copy of
// `frame` keeps that buffer alive and unchanged after later polls.
//
// Threads: construction, poll() and every field below belong to the GUI
// thread. The media framework's streaming threads fill the two appsinks and
// run padAdded(), which only links pads of elements that live as long as the
// pipeline and touches no field. The destructor runs wherever the last
// std::shared_ptr goes; owners let go through retireSource() (media/Retire.h)
// so the NULL state change happens on a worker thread.
//
// A Media never restarts itself: once `ok` drops (end of stream, bus error,
// stall) it stays stopped until its owner replaces it.
#include "base/Frame.h"
#include "media/GstRef.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include <gst/gst.h>

class Media {
public:
    // A width and height in pixels.
    struct Size {
        int width = 0;
        int height = 0;
    };

    // Builds and starts the pipeline for a `width` x `height` studio. Kind, in
    // this order: `screen`; `device` (transfer none); non-empty `uri` (UTF-8,
    // already accepted by checkMediaUrl); `testPattern`. Throws
    // std::runtime_error with a Spanish text; a throw leaves nothing running.
    Media(int width, int height, GstDevice* device, const std::string& uri, bool testPattern, bool screen);
    ~Media();
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;

    // Never blocks: reads the bus, takes buffered sound and at most one
    // picture, and detects stalls (10 s without a picture, 4 s for a device).
    // A failure's text shows addresses masked (maskedMediaUrl).
    void poll();

    // Asks for pictures of `size` from now on, each side clamped to 1..the
    // studio size given at construction; the pipeline scales to it (with
    // bars, as at the studio size) and the first pictures of the new size
    // follow within a few frames. Asking for the size already asked for does
    // nothing.
    void requestSize(Size size);
    // The size last asked for; the studio size until requestSize.
    Size requestedSize() const { return asked; }
    // The size given at construction: the largest pictures delivered.
    Size studioSize() const { return studio; }

    // "pad-added" handler of the URI source (streaming thread); `user` is the
    // Media. Links the first video pad and the first audio pad only.
    static void padAdded(GstElement* element, GstPad* pad, void* user);

    // Buffer probe on the video appsink's pad (streaming thread); `user` is
    // the Media. Gives a picture that passed the conversion untouched (a
    // source's own BGRx, scaled or not) a full padding byte.
    static GstPadProbeReturn fillPadding(GstPad* pad, GstPadProbeInfo* info, void* user);

    // The resolution asked of a device for a `width` x `height` studio: the
    // fixed raw-video size of `caps` (transfer none) closest in aspect (ten
    // times the weight) and area; the first of equal scores wins. Empty when
    // the caps list no fixed size.
    static std::optional<Size> chooseResolution(const GstCaps* caps, int width, int height);

    orvessa::ElementRef pipeline;        // "orvessa-source"
    GstElement* sink = nullptr;          // video appsink (owned by the pipeline)
    GstElement* convert = nullptr;       // "videoconvert"; decoded video pads link here
    GstElement* scale = nullptr;         // "videoscale": to the size asked for, with bars
    GstElement* output = nullptr;        // the output "capsfilter": format and size delivered
    GstElement* source = nullptr;        // the source element, named "source"
    orvessa::BusRef bus;                 // the pipeline's bus
    GstElement* audioConvert = nullptr;  // "audioconvert"; decoded audio pads link here
    GstElement* audioSink = nullptr;     // audio appsink
    gint64 lastFrame = 0;                // monotonic µs of construction or the last picture
    std::deque<float> audio;             // stereo 48 kHz F32, at most 96,000 values, oldest first
    orvessa::Frame frame;                // latest picture, borrowed from its sample; 0 x 0 before the first one
    bool ok = true;                      // false for good after end, error or stall
    bool ended = false;                  // ok dropped at the end of the stream (not an error or a stall)
    // Set at the end: a network stream with no end of its own (a broadcast,
    // not a file served over HTTP), whose end means its publisher stopped.
    bool live = false;
    bool isDevice = false;    // built from a capture device
    bool opaqueOnly = false;  // a device, the screen or the test bars: delivered as Rgb32 only
    std::string error;        // last failure for the operator (UTF-8, in the interface language); the caller clears it
    QString address;          // a URI source as shown: the address masked, a file's name; else empty
    bool network = false;     // a URI source that is not a local file
    std::string info;         // diagnostic description for log lines
    int frames = 0;           // pictures taken so far
    // Set by the owner while the source is down: its reason and whether it is
    // tried again, shown under the layer's name on Preview's placeholder
    // (never on a Program). Empty: nothing to say. GUI thread.
    QString status;

    // Monotonic clock in microseconds used by poll() for stall detection;
    // tests replace it to jump ahead.
    std::function<gint64()> now = [] { return g_get_monotonic_time(); };

    static constexpr size_t maxAudioValues = 96000;

private:
    void build(int width, int height, GstDevice* device, const std::string& uri, bool testPattern, bool screen);
    GstElement* makeSource(GstDevice* device, const std::string& uri, bool testPattern, bool screen);
    void buildAudioBranch();
    void linkRawSource(GstElement* requested, GstElement* setter, GstCaps* requestedCaps);
    void noteFailure(GstMessage* message);
    void takeAudio();
    void takeVideo(orvessa::SampleRef sample);
    void checkStall();
    void noteEnd();
    void describeFirstFrame(GstSample* sample);
    orvessa::CapsRef outputCaps(Size size) const;

    Size studio;
    Size asked;
};
