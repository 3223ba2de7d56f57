#include "output/PipelineParts.h"

#include "output/ThreadPriority.h"

#include <gst/app/gstappsrc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>

namespace output_parts {

GstElement* make(const char* factory) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element) throw std::runtime_error(std::string("Componente no disponible: ") + factory);
    return element;
}

GstElement* add(GstElement* bin, const char* factory) {
    GstElement* element = make(factory);
    gst_bin_add(GST_BIN(bin), element);  // the bin sinks the floating reference
    return element;
}

orvessa::CapsRef caps(const char* text) {
    return orvessa::CapsRef::adopt(gst_caps_from_string(text));
}

void setCaps(GstElement* element, const char* property, const orvessa::CapsRef& value) {
    g_object_set(element, property, value.get(), nullptr);
}

void configureSource(GstElement* source, const orvessa::CapsRef& format, guint64 maxBuffers, bool leaky) {
    setCaps(source, "caps", format);
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "block", FALSE, "max-buffers", maxBuffers,
                 "max-bytes", guint64(0), "max-time", guint64(maxBuffers ? 500000000 : 0), nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", leaky ? "downstream" : "none");
}

void linkChain(std::initializer_list<GstElement*> chain) {
    GstElement* previous = nullptr;
    for (GstElement* element : chain) {
        if (previous && !gst_element_link(previous, element))
            throw std::runtime_error("No se pudieron enlazar codecs/salida");
        previous = element;
    }
}

void linkToMux(GstElement* source, GstElement* mux, const char* padTemplate) {
    orvessa::PadRef from = orvessa::PadRef::adopt(gst_element_get_static_pad(source, "src"));
    orvessa::PadRef to = orvessa::PadRef::adopt(gst_element_request_pad_simple(mux, padTemplate));
    if (!from || !to || gst_pad_link(from.get(), to.get()) != GST_PAD_LINK_OK)
        throw std::runtime_error("No se pudieron enlazar codecs/salida");
}

namespace {

// The nice value a streaming thread had before an output raised it, while
// it is raised. Touched only by that thread, in the bus handler below.
thread_local std::optional<int> niceBefore;

// Without the right to set `streamingNice` itself, the thread takes what
// RealtimeKit or the user's limit grants (thread_priority).
void raiseThisThread() {
    if (niceBefore) return;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    if (errno != 0) return;
    if (thread_priority::raiseCallingThread(streamingNice).way != thread_priority::Way::Unchanged) niceBefore = nice;
}

// The framework pools its threads: the next pipeline this one runs for
// (a camera, a file) must not inherit the outputs' priority.
void restoreThisThread() {
    if (!niceBefore) return;
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), *niceBefore);  // a lower priority is always allowed
    niceBefore.reset();
}

// Runs on the bus's posting thread, i.e. in the thread that starts or ends.
GstBusSyncReply onStreamStatus(GstBus*, GstMessage* message, gpointer) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS) return GST_BUS_PASS;
    GstStreamStatusType type;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(message, &type, &owner);
    if (type == GST_STREAM_STATUS_TYPE_ENTER) raiseThisThread();
    if (type == GST_STREAM_STATUS_TYPE_LEAVE) restoreThisThread();
    return GST_BUS_PASS;
}

}  // namespace

void raiseThreads(GstElement* pipeline) {
    orvessa::BusRef bus = orvessa::BusRef::adopt(gst_element_get_bus(pipeline));
    gst_bus_set_sync_handler(bus.get(), &onStreamStatus, nullptr, nullptr);
}

void startPipeline(GstElement* pipeline, orvessa::BusRef& bus) {
    raiseThreads(pipeline);
    bus = orvessa::BusRef::adopt(gst_element_get_bus(pipeline));
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("No se pudo iniciar salida");
}

bool pushAudio(GstElement* source, const std::vector<float>& audio, guint64 pts) {
    const gsize bytes = audio.size() * sizeof(float);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, audio.data(), bytes);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = guint64(audio.size() / 2) * 1000000000ull / 48000;
    return gst_app_src_push_buffer(GST_APP_SRC(source), buffer) == GST_FLOW_OK;  // transfer full
}

}  // namespace output_parts
