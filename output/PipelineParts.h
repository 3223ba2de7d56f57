#pragma once
// The building blocks every output pipeline uses: elements made by factory
// name and added to their pipeline, caps from text, the never-blocking live
// appsrc, element-by-element links, and the framework's threads raised
// above background work. Any thread; the texts thrown are the outputs' own.
#include "media/GstRef.h"

#include <gst/gst.h>

#include <initializer_list>
#include <vector>

namespace output_parts {

// Pictures an encoder's input holds before it drops the oldest: a third of a
// second, so that a stall of another process on a busy machine passes
// without a loss while a late picture still never delays the next by more.
constexpr guint64 encoderInputPictures = 10;

// An element of `factory` (transfer full, floating); throws
// "Componente no disponible: <factory>" when the factory does not exist.
GstElement* make(const char* factory);
// make() and added to `bin`, which owns it (the result is transfer none).
GstElement* add(GstElement* bin, const char* factory);
orvessa::CapsRef caps(const char* text);
void setCaps(GstElement* element, const char* property, const orvessa::CapsRef& value);
// A live appsrc in time format that never blocks its caller: at most
// `maxBuffers` (0: no limit) and 0.5 s queued; with `leaky` the oldest
// queued buffers are dropped when it is full.
void configureSource(GstElement* source, const orvessa::CapsRef& format, guint64 maxBuffers, bool leaky = true);
// Links each element to the next; throws "No se pudieron enlazar codecs/salida".
void linkChain(std::initializer_list<GstElement*> chain);
// Links `source` to a new pad of `mux` requested by its template name
// ("video", "audio_%u"): the caps an appsrc starts with (before the
// encoder's own arrive) are too loose for a muxer to tell its pads apart.
// Throws as linkChain.
void linkToMux(GstElement* source, GstElement* mux, const char* padTemplate);
// Raises the threads, takes the bus into `bus` and sets `pipeline` PLAYING;
// throws "No se pudo iniciar salida" when that fails at once.
void startPipeline(GstElement* pipeline, orvessa::BusRef& bus);
// One block of interleaved stereo 48 kHz floats stamped `pts` into an appsrc;
// false when it refused the block.
bool pushAudio(GstElement* source, const std::vector<float>& audio, guint64 pts);
// Nice value of the outputs' streaming threads. A recording's VP8 encoder
// needs nearly a whole core at 1080p on a slow machine, so what a
// background job takes from it is lost frames. With a nice-10 job on the
// same two cores, a recording kept 41 % of its frames on average at -5,
// 68 % at -10 and 81 % at -15 (every frame in 4 of 10 runs). The interface
// thread stays at the user's own priority. Real-time priority for these
// threads was tried and left out: the encoders then took the processor from
// the interface thread, which composes the pictures they encode, and a
// service beside a nice-10 job lost more frames in the tick than the
// encoders gained.
constexpr int streamingNice = -15;

// Every streaming thread `pipeline` starts runs at `streamingNice` where the
// system allows it, else at what RealtimeKit or the user's RLIMIT_NICE
// grants (thread_priority; the log says which, once), and is put back as it
// was when it leaves the pipeline; left as it is where nothing is granted.
void raiseThreads(GstElement* pipeline);

}  // namespace output_parts
