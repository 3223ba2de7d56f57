#pragma once
// The conversion of the Program picture to I420, once per tick for every
// output of one size: a pipeline "orvessa-conversion" of an appsrc (the
// pictures as the window paints them, wrapped, not copied; never blocking,
// the oldest dropped when three wait) and an appsink whose streaming thread
// converts each picture into an I420 buffer (RgbToI420) and hands it,
// by reference, to every subscribed PictureInput (the recording, the
// stream encoder).
//
// Threads: construction, feed(), poll() and the subscriptions run on the
// GUI thread; the appsrc's streaming thread converts and calls
// PictureInput::take() with `mutex` held, which also guards `inputs`: once
// unsubscribe() returned, that input is never called again. Owned by
// shared_ptr (the outputs that use it); the last owner sets it to NULL,
// which can block: outputs are destroyed on worker threads.
#include "media/GstRef.h"
#include "output/PictureInput.h"
#include "output/PixelOrder.h"
#include "output/RgbToI420.h"

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <vector>

class QImage;
namespace orvessa {
struct Frame;
}

class PictureConverter {
public:
    // Throws the outputs' texts ("Componente no disponible: ...", "No se
    // pudieron enlazar codecs/salida", "No se pudo iniciar salida").
    PictureConverter(int width, int height, PixelOrder order);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // The picture of tick `tickNs`, in this converter's size and order (the
    // caller checked both). Only the first call of a tick converts: the
    // outputs of one tick all pass the same picture. False when the appsrc
    // refused it. The QImage is kept (shared) until converted.
    bool feed(const QImage& picture, guint64 tickNs);
    bool feed(const orvessa::Frame& picture, guint64 tickNs);

    void subscribe(const std::shared_ptr<PictureInput>& input);
    void unsubscribe(const std::shared_ptr<PictureInput>& input);

    // Pictures waiting for the conversion.
    guint64 queued() const;
    // The first error of the pipeline, kept (null while none); GUI thread.
    GstMessage* poll();

    const int width;
    const int height;
    const PixelOrder order;

private:
    bool push(GstBuffer* picture, guint64 tickNs);
    static GstFlowReturn converted(GstElement* sink, gpointer self);
    // Streaming thread; null when the picture could not be converted.
    orvessa::GstRef<GstBuffer> toI420(GstBuffer* picture) const;
    const RgbToI420 conversion;
    orvessa::ElementRef pipeline;
    GstElement* source = nullptr;  // transfer none: owned by `pipeline`
    GstElement* sink = nullptr;    // transfer none: owned by `pipeline`
    orvessa::BusRef bus;
    orvessa::MessageRef failure;
    guint64 lastTick = PictureInput::none;  // GUI thread
    std::mutex mutex;
    std::vector<std::shared_ptr<PictureInput>> inputs;
};
