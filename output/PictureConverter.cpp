#include "output/PictureConverter.h"

#include "base/Frame.h"
#include "output/PipelineParts.h"

#include <QImage>
#include <QString>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace output_parts;

namespace {

const char* inputFormat(PixelOrder order) {
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
    const char* native = "BGRx";
#else
    const char* native = "xRGB";
#endif
    return order == PixelOrder::Rgba ? "RGBA" : native;
}

}  // namespace

PictureConverter::PictureConverter(int w, int h, PixelOrder o) : width(w), height(h), order(o), conversion(w, h, o) {
    pipeline = orvessa::ElementRef::adopt(gst_pipeline_new("orvessa-conversion"));
    try {
        source = add(pipeline.get(), "appsrc");
        sink = add(pipeline.get(), "appsink");
        const QByteArray format = QString("video/x-raw,format=%1,width=%2,height=%3,framerate=30/1")
                                      .arg(inputFormat(order))
                                      .arg(width)
                                      .arg(height)
                                      .toUtf8();
        configureSource(source, caps(format.constData()), 3);
        g_object_set(sink, "sync", FALSE, "qos", FALSE, "enable-last-sample", FALSE, "emit-signals", TRUE,
                     "max-buffers", 1u, nullptr);
        g_signal_connect(sink, "new-sample", G_CALLBACK(&PictureConverter::converted), this);
        linkChain({source, sink});
        startPipeline(pipeline.get(), bus);
    } catch (...) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        throw;
    }
}

// The signal holds `this` (transfer none): no sample is delivered once the
// pipeline is NULL, before the members go.
PictureConverter::~PictureConverter() {
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

bool PictureConverter::feed(const QImage& picture, guint64 tickNs) {
    if (lastTick != PictureInput::none && tickNs <= lastTick) return true;
    const gsize row = gsize(width) * 4, size = row * height;
    if (gsize(picture.bytesPerLine()) != row) {
        GstBuffer* copy = gst_buffer_new_allocate(nullptr, size, nullptr);
        for (int y = 0; y < height; ++y) gst_buffer_fill(copy, row * y, picture.constScanLine(y), row);
        return push(copy, tickNs);
    }
    // The buffer keeps a shared copy of the image: the painter paints the
    // next frame into another one (the compositor takes a detached image).
    auto* kept = new QImage(picture);
    GstBuffer* wrapped =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uchar*>(kept->constBits()), size, 0, size,
                                    kept, [](gpointer image) { delete static_cast<QImage*>(image); });
    return push(wrapped, tickNs);
}

bool PictureConverter::feed(const orvessa::Frame& picture, guint64 tickNs) {
    if (lastTick != PictureInput::none && tickNs <= lastTick) return true;
    GstBuffer* copy = gst_buffer_new_allocate(nullptr, picture.data.size(), nullptr);
    gst_buffer_fill(copy, 0, picture.data.data(), picture.data.size());
    return push(copy, tickNs);
}

bool PictureConverter::push(GstBuffer* picture, guint64 tickNs) {
    lastTick = tickNs;
    GST_BUFFER_PTS(picture) = tickNs;
    GST_BUFFER_DURATION(picture) = 33333333;
    return gst_app_src_push_buffer(GST_APP_SRC(source), picture) == GST_FLOW_OK;  // transfer full
}

// On the appsrc's streaming thread: one picture into a new I420 buffer,
// handed by reference to every input. An error stops the pipeline, which
// poll() reports.
GstFlowReturn PictureConverter::converted(GstElement* sink, gpointer self) {
    orvessa::SampleRef sample = orvessa::SampleRef::adopt(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
    if (!sample) return GST_FLOW_OK;
    auto* converter = static_cast<PictureConverter*>(self);
    orvessa::GstRef<GstBuffer> picture = converter->toI420(gst_sample_get_buffer(sample.get()));
    if (!picture) return GST_FLOW_ERROR;
    std::lock_guard lock(converter->mutex);
    for (const auto& input : converter->inputs) input->take(picture.get());
    return GST_FLOW_OK;
}

orvessa::GstRef<GstBuffer> PictureConverter::toI420(GstBuffer* picture) const {
    const orvessa::BufferMap in(picture);
    if (!in.ok() || in.size() < gsize(width) * 4 * height) return {};
    // A new buffer each time: the inputs share its memory with buffers of
    // their own, which a pool would never get back. The allocator reuses
    // what the last pictures freed.
    orvessa::GstRef<GstBuffer> out =
        orvessa::GstRef<GstBuffer>::adopt(gst_buffer_new_allocate(nullptr, conversion.layout().size, nullptr));
    if (!out) return {};
    GstMapInfo map;
    if (!gst_buffer_map(out.get(), &map, GST_MAP_WRITE)) return {};
    conversion.convert(in.data(), width * 4, map.data);
    gst_buffer_unmap(out.get(), &map);
    GST_BUFFER_PTS(out.get()) = GST_BUFFER_PTS(picture);
    GST_BUFFER_DURATION(out.get()) = GST_BUFFER_DURATION(picture);
    return out;
}

void PictureConverter::subscribe(const std::shared_ptr<PictureInput>& input) {
    std::lock_guard lock(mutex);
    inputs.push_back(input);
}

void PictureConverter::unsubscribe(const std::shared_ptr<PictureInput>& input) {
    std::lock_guard lock(mutex);
    inputs.erase(std::remove(inputs.begin(), inputs.end(), input), inputs.end());
}

guint64 PictureConverter::queued() const {
    return gst_app_src_get_current_level_buffers(GST_APP_SRC(source));
}

GstMessage* PictureConverter::poll() {
    if (!failure) failure = orvessa::popMessage(bus.get(), GST_MESSAGE_ERROR);
    return failure.get();
}
