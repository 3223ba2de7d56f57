/*
 * Lets tick-stamped pictures into one appsrc between a first and a last tick. The first start()
 * fixes the base and later calls change nothing. From then on take() pushes restamped copies until
 * it or endAfter(), whichever finds the last tick reached, ends the stream, after which pictures
 * are dropped.
 */
#include "output/PictureInput.h"

#include <gst/app/gstappsrc.h>

PictureInput::PictureInput(GstElement* element) : source(orvessa::ElementRef::add(element)) {}

void PictureInput::start(guint64 tick) {
    std::lock_guard lock(mutex);
    if (base == none) base = tick;
}

void PictureInput::endAfter(guint64 lastTick) {
    std::lock_guard lock(mutex);
    endTick = lastTick;
    // none is the largest guint64, so lastTaken is tested for it first: an input that took nothing
    // would otherwise seem to be past any lastTick.
    if (base == none || lastTick == none || (lastTaken != none && lastTaken >= lastTick)) end();
}

void PictureInput::end() {
    if (ended) return;
    ended = true;
    gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
}

void PictureInput::take(GstBuffer* picture) {
    std::lock_guard lock(mutex);
    const guint64 tick = GST_BUFFER_PTS(picture);
    if (ended || base == none || tick < base || (lastTaken != none && tick <= lastTaken)) return;
    if (endTick != none && tick > endTick) {
        end();  // the last picture was dropped before the conversion
        return;
    }
    // A new buffer over the same memory: the other inputs keep their stamps.
    GstBuffer* mine = gst_buffer_copy(picture);
    GST_BUFFER_PTS(mine) = tick - base;
    GST_BUFFER_DTS(mine) = GST_CLOCK_TIME_NONE;
    lastTaken = tick;
    gst_app_src_push_buffer(GST_APP_SRC(source.get()), mine);  // transfer full
    if (endTick != none && tick >= endTick) end();
}
