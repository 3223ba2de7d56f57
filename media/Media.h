#pragma once
// One picture source pipeline ("orvessa-source"): a capture device, the test
// bars, a URI (file or network stream) or the screen, turned into RGBA frames
// of exactly the studio size, plus one second of decoded sound for URI
// sources.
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
    // Pictures of a source without alpha (cameras, the screen, most videos)
    // come out opaque; a failure's text shows addresses masked
    // (maskedMediaUrl).
    void poll();

    // "pad-added" handler of the URI source (streaming thread); `user` is the
    // Media. Links the first video pad and the first audio pad only.
    static void padAdded(GstElement* element, GstPad* pad, void* user);

    // The resolution asked of a device for a `width` x `height` studio: the
    // fixed raw-video size of `caps` (transfer none) closest in aspect (ten
    // times the weight) and area; the first of equal scores wins. Empty when
    // the caps list no fixed size.
    static std::optional<Size> chooseResolution(const GstCaps* caps, int width, int height);

    orvessa::ElementRef pipeline;        // "orvessa-source"
    GstElement* sink = nullptr;          // video appsink (owned by the pipeline)
    GstElement* convert = nullptr;       // "videoconvert"; decoded video pads link here
    GstElement* source = nullptr;        // the source element, named "source"
    orvessa::BusRef bus;                 // the pipeline's bus
    GstElement* audioConvert = nullptr;  // "audioconvert"; decoded audio pads link here
    GstElement* audioSink = nullptr;     // audio appsink
    gint64 lastFrame = 0;                // monotonic µs of construction or the last picture
    std::deque<float> audio;             // stereo 48 kHz F32, at most 96,000 values, oldest first
    orvessa::Frame frame;                // latest picture; 0 x 0 before the first one
    bool ok = true;                      // false for good after end, error or stall
    bool isDevice = false;               // built from a capture device
    bool capture = false;                // a device or the screen: pictures without alpha, made opaque
    std::string error;     // last failure for the operator (UTF-8, in the interface language); the caller clears it
    QString address;       // a URI source as shown: the address masked, a file's name; else empty
    bool network = false;  // a URI source that is not a local file
    std::string info;      // diagnostic description for log lines
    int frames = 0;        // pictures taken so far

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
    void takeVideo(GstSample* sample);
    void checkStall();
    void describeFirstFrame(GstSample* sample);
    bool sourceHasAlpha() const;
    static void makeOpaque(orvessa::Frame& picture);
};
