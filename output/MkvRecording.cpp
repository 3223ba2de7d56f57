#include "output/MkvRecording.h"

#include "output/PipelineParts.h"

#include <stdexcept>

// The appsrcs do not drop by themselves: the branch feeding them drops
// until a key frame when the file falls behind, as a destination's does.
GstElement* buildMkvRecording(GstElement* pipeline, GstElement* videoSource, GstElement* audioSource,
                              const std::string& location, GstElement*& sink) {
    using namespace output_parts;
    configureSource(videoSource, caps("video/x-h264,stream-format=avc,alignment=au"), 0, false);
    configureSource(audioSource, caps("audio/mpeg,mpegversion=4,stream-format=raw"), 0, false);
    GstElement* mux = add(pipeline, "matroskamux");
    sink = add(pipeline, "filesink");
    if (location.empty()) throw std::runtime_error("Selecciona archivo de grabacion");
    g_object_set(sink, "location", location.c_str(), "sync", FALSE, nullptr);
    linkToMux(videoSource, mux, "video_%u");
    linkToMux(audioSource, mux, "audio_%u");
    linkChain({mux, sink});
    return mux;
}
