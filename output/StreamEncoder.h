#pragma once
// The stream's encoding, done once for every destination: a pipeline
// "orvessa-encoder" whose video appsrc takes the shared I420 pictures
// (through a PictureInput) into openh264enc and h264parse, and whose audio
// appsrc takes the program audio into the AAC encoder; two appsinks hand
// each encoded buffer, by reference, to every subscribed StreamBranch (one
// per destination). Time stamps stay on the tick clock; each branch
// restamps to its own start.
//
// Threads: construction, feed(), poll(), subscribe() and unsubscribe() run on
// the GUI thread; the appsinks' streaming threads call the branches with
// `mutex` held, which also guards `branches` and `lastPicture`: once
// unsubscribe() returned, that branch is never called again. Owned by
// shared_ptr (the destinations' outputs); the last owner sets it to NULL,
// which can block: outputs are destroyed on worker threads.
#include "media/GstRef.h"
#include "output/PictureConverter.h"
#include "output/StreamBranch.h"

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class StreamEncoder {
public:
    // Throws the outputs' texts (a missing factory, a failed link or start).
    StreamEncoder(int bitrate, std::shared_ptr<PictureConverter> converter);
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    // One tick's picture and program audio; only the first call of a tick
    // takes them (every destination of the tick passes the same). False when
    // an appsrc refused its buffer.
    bool feedPicture(const QImage& picture, guint64 tickNs);
    bool feedPicture(const orvessa::Frame& picture, guint64 tickNs);
    bool feedAudio(const std::vector<float>& audio, guint64 tickNs);

    // A branch joins or leaves.
    void subscribe(const std::shared_ptr<StreamBranch>& branch);
    void unsubscribe(const std::shared_ptr<StreamBranch>& branch);
    // Asks for a key frame at the picture of tick `tickNs` or the next one
    // encoded after it (the next one handed out, when that tick's picture
    // already was): a branch that starts there need not wait for the next
    // regular one. The branch is started first, so that it takes any key
    // frame handed out from the moment it asks.
    void requestKeyFrame(guint64 tickNs);

    // Pictures waiting before the H.264 encoder, the conversion's included.
    guint64 queued() const;
    // The first error of the encoder or of the conversion, kept (null while
    // none). Also asks again for a key frame a started branch is still
    // waiting for.
    GstMessage* poll();

    const std::shared_ptr<PictureConverter> converter;
    const int bitrate;

private:
    static GstFlowReturn encodedVideo(GstElement* sink, gpointer self);
    static GstFlowReturn encodedAudio(GstElement* sink, gpointer self);
    GstFlowReturn handOut(GstElement* sink, void (StreamBranch::*take)(GstSample*));
    orvessa::ElementRef pipeline;
    GstElement* videoSource = nullptr;  // transfer none: owned by `pipeline`
    GstElement* audioSource = nullptr;
    GstElement* videoSink = nullptr;
    orvessa::BusRef bus;
    orvessa::MessageRef failure;
    std::shared_ptr<PictureInput> pictures;
    guint64 lastAudioTick = PictureInput::none;  // GUI thread
    std::mutex mutex;
    std::vector<std::shared_ptr<StreamBranch>> branches;
    guint64 lastPicture = PictureInput::none;  // tick of the last picture handed out
    std::atomic<bool> keyFrameWanted{false};   // a branch still waits for its first key frame
};
