#pragma once
// Changing the elements of one factory inside a running output's own
// pipeline, for tests and benches that slow an encoder down or try another
// setting on it. GUI thread, while the output lives.
#include "media/GstRef.h"
#include "output/Output.h"

#include <gst/gst.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace output_test {

// Calls `each` with every element of `factory` in `output`'s pipeline
// (transfer none: the pipeline keeps it).
inline void forEachElement(Output& output, const char* factory, const std::function<void(GstElement*)>& each) {
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(output.pipeline.get()));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* e = GST_ELEMENT(g_value_get_object(&item));
        if (std::strcmp(GST_OBJECT_NAME(gst_element_get_factory(e)), factory) == 0) each(e);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// Sets `property` from its text form (any type: "0", "16", "2") on every
// element of `factory` in `output`'s pipeline.
inline void setOnElements(Output& output, const char* factory, const char* property, const char* value) {
    forEachElement(output, factory, [&](GstElement* e) { gst_util_set_object_arg(G_OBJECT(e), property, value); });
}

// Holds every buffer that enters an element of `factory` in `output` for
// `*holdUs` µs on the streaming thread that feeds it, as a slow encoder
// would; 0 lets them through. `holdUs` outlives the output.
inline void holdInputs(Output& output, const char* factory, std::atomic<guint>* holdUs) {
    forEachElement(output, factory, [holdUs](GstElement* e) {
        orvessa::PadRef pad = orvessa::PadRef::adopt(gst_element_get_static_pad(e, "sink"));
        gst_pad_add_probe(
            pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer us) {
                const guint hold = static_cast<std::atomic<guint>*>(us)->load();
                if (hold > 0) g_usleep(hold);
                return GST_PAD_PROBE_OK;
            },
            holdUs, nullptr);
    });
}

// Makes every element of `factory` in `output`'s pipeline take at least
// `usPerBuffer` µs per buffer, as a slow encoder would.
inline void slowDown(Output& output, const char* factory, guint usPerBuffer) {
    forEachElement(output, factory, [usPerBuffer](GstElement* e) {
        orvessa::PadRef pad = orvessa::PadRef::adopt(gst_element_get_static_pad(e, "sink"));
        gst_pad_add_probe(
            pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer us) {
                g_usleep(GPOINTER_TO_UINT(us));
                return GST_PAD_PROBE_OK;
            },
            GUINT_TO_POINTER(usPerBuffer), nullptr);
    });
}

}  // namespace output_test
