#include "media/GstRef.h"

#include <QString>

namespace orvessa {

BusError parseError(GstMessage* message) {
    BusError out;
    if (!message) return out;
    ErrorRef error;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, error.out(), &debug);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, error.out(), &debug);
    if (error) out.message = QString::fromUtf8(error->message);
    if (debug) out.debug = QString::fromUtf8(debug);
    g_free(debug);
    if (GST_MESSAGE_SRC(message)) out.element = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
    return out;
}

}  // namespace orvessa
