/*
 * Maps a video sample's picture for reading, and turns a bus error or warning into strings that
 * outlive the message.
 */
#include "media/GstRef.h"

#include <QString>

namespace orvessa {

MappedSample::MappedSample(SampleRef sample) : sample_(std::move(sample)) {
    GstCaps* caps = sample_ ? gst_sample_get_caps(sample_.get()) : nullptr;
    GstBuffer* buffer = sample_ ? gst_sample_get_buffer(sample_.get()) : nullptr;
    GstVideoInfo layout;
    // The order matters: layout is read only once the caps have filled it, and any failed step
    // leaves ok_ false, so the destructor skips the unmap.
    ok_ = caps && buffer && gst_video_info_from_caps(&layout, caps) &&
          gst_video_frame_map(&frame_, &layout, buffer, GST_MAP_READ);
}

BusError parseError(GstMessage* message) {
    BusError out;
    if (!message) return out;
    ErrorRef error;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, error.out(), &debug);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, error.out(), &debug);
    if (error) {
        out.present = true;
        out.domain = error->domain;
        out.code = error->code;
        out.message = QString::fromUtf8(error->message ? error->message : "");
    }
    if (debug) out.debug = QString::fromUtf8(debug);
    // The parse calls hand over debug as our own copy; for other message types it is still null,
    // which g_free accepts.
    g_free(debug);
    out.element = GST_MESSAGE_SRC(message) ? QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) : "?";
    return out;
}

}  // namespace orvessa
