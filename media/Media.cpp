#include "media/Media.h"

#include "log/Log.h"
#include "media/BusFailure.h"
#include "media/MediaUrl.h"
#include "media/SourceFailure.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

using orvessa::CapsRef;
using orvessa::ElementRef;
using orvessa::PadRef;
using orvessa::SampleRef;

namespace {

// The stall text in checkStall names this limit as 10 seconds; change both together.
constexpr gint64 sourceStallUs = 10'000'000;
constexpr gint64 deviceStallUs = 4'000'000;
// Equal to the audio appsink's max-buffers, so one poll can empty a full queue.
constexpr int audioPullsPerPoll = 8;

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

std::string capsText(const GstCaps* caps) {
    if (!caps) return "?";
    gchar* text = gst_caps_to_string(caps);
    std::string out = text ? text : "?";
    g_free(text);
    return out;
}

bool startsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The element's "device-index" as a number, -1 when it has no such property.
long long deviceIndex(GstElement* element) {
    GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device-index");
    if (!param) return -1;
    // The property's type differs between elements, so it is read in its own type and then
    // transformed to 64 bits; a type that has no such transform also gives -1.
    GValue value = G_VALUE_INIT;
    GValue number = G_VALUE_INIT;
    g_value_init(&value, param->value_type);
    g_value_init(&number, G_TYPE_INT64);
    g_object_get_property(G_OBJECT(element), "device-index", &value);
    long long out = g_value_transform(&value, &number) ? g_value_get_int64(&number) : -1;
    g_value_unset(&value);
    g_value_unset(&number);
    return out;
}

// Tests the kinds in the same order as makeSource, so the label names the kind that was really
// made.
const char* kindLabel(bool screen, GstDevice* device, const std::string& uri) {
    if (screen) return " (pantalla)";
    if (device) return " (dispositivo)";
    if (!uri.empty()) return " (uri)";
    return " (prueba)";
}

// The made elements of one construction step, owned until they join the bin.
struct Made {
    std::vector<ElementRef> refs;
    bool complete = true;
    // A missing factory is only noted here and gives null. Callers make everything first, then
    // check complete once before using any of the pointers.
    GstElement* make(const char* factory) {
        ElementRef e = ElementRef::adopt(gst_element_factory_make(factory, nullptr));
        complete = complete && bool(e);
        refs.push_back(std::move(e));
        return refs.back().get();
    }
    // The bin takes its own references, so the raw pointers from make stay valid after this object
    // goes, for as long as the bin keeps the elements.
    void addTo(GstElement* bin) {
        for (ElementRef& e : refs) gst_bin_add(GST_BIN(bin), e.get());
    }
};

// How the painter reads a delivered format; none for a format the output
// caps never let through.
std::optional<orvessa::Frame::Format> painterFormat(GstVideoFormat format) {
    const bool little = G_BYTE_ORDER == G_LITTLE_ENDIAN;
    // A 32-bit word with alpha on top is stored lowest byte first on a little-endian machine:
    // bytes 10 20 30 FF (hex) in BGRx order read as 0xFF302010. On a big-endian machine the same
    // word has the order xRGB.
    if (format == (little ? GST_VIDEO_FORMAT_BGRx : GST_VIDEO_FORMAT_xRGB)) return orvessa::Frame::Format::Rgb32;
    if (format == (little ? GST_VIDEO_FORMAT_BGRA : GST_VIDEO_FORMAT_ARGB)) return orvessa::Frame::Format::Argb32;
    return std::nullopt;
}

}  // namespace

Media::Media(int width, int height, GstDevice* device, const std::string& uri, bool testPattern, bool screen) {
    // The stall clock starts before the pipeline is built, so the time spent opening the source
    // counts as waiting too.
    lastFrame = now();
    ok = true;
    isDevice = device != nullptr;
    // build calls outputCaps, which reads opaqueOnly, and passes it asked, so all of these are set
    // first.
    opaqueOnly = screen || device || uri.empty();
    studio = asked = Size{width, height};
    pipeline = ElementRef::adopt(gst_pipeline_new("orvessa-source"));
    try {
        build(width, height, device, uri, testPattern, screen);
    } catch (...) {
        // No destructor runs after a throwing constructor. The pipeline must be stopped here, both
        // to release the source and because the callbacks hold a pointer to this object.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        pipeline.reset();
        bus.reset();
        throw;
    }
}

Media::~Media() {
    // Going to NULL ends the streaming threads, and with them the calls to padAdded and
    // fillPadding, before the members they use are destroyed.
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    pipeline.reset();
    bus.reset();
}

// The first kind that applies wins: screen, then device, then address, then test bars. Except for
// the screen, a source that cannot be made comes back as null and is reported by build.
GstElement* Media::makeSource(GstDevice* device, const std::string& uri, bool testPattern, bool screen) {
    if (screen) {
#ifdef Q_OS_WIN
        GstElement* e = gst_element_factory_make("d3d11screencapturesrc", "source");
        if (!e) e = gst_element_factory_make("dx9screencapsrc", "source");
#else
        GstElement* e = gst_element_factory_make("ximagesrc", "source");
#endif
        if (!e) fail("Captura de pantalla no disponible en este sistema");
        return e;
    }
    if (device) return gst_device_create_element(device, "source");
    if (!uri.empty()) return gst_element_factory_make("uridecodebin", "source");
    (void)testPattern;  // the callers always choose a kind; test bars are the fallback
    return gst_element_factory_make("videotestsrc", "source");
}

void Media::build(int width, int height, GstDevice* device, const std::string& uri, bool testPattern, bool screen) {
    ElementRef made = ElementRef::adopt(makeSource(device, uri, testPattern, screen));
    Made video;
    GstElement* requested = video.make("capsfilter");
    GstElement* setter = video.make("capssetter");
    convert = video.make("videoconvert");
    scale = video.make("videoscale");
    output = video.make("capsfilter");
    sink = video.make("appsink");
    if (!made || !video.complete) fail("Falta componente de fuente multimedia");
    // A borrowed pointer: the pipeline owns the source from the next line on.
    source = made.get();
    gst_bin_add(GST_BIN(pipeline.get()), source);
    video.addTo(pipeline.get());

    GstElementFactory* factory = gst_element_get_factory(source);
    const char* factoryName = factory ? GST_OBJECT_NAME(factory) : nullptr;
    info = std::string("fuente=") + (factoryName ? factoryName : "?") + kindLabel(screen, device, uri);
    if (device) {
        gchar* name = gst_device_get_display_name(device);
        info += std::string(" nombre=") + (name ? name : "?");
        g_free(name);
        info += " device-index=" + std::to_string(deviceIndex(source));
    }

    // Delayed: pictures already on their way at the old size still pass
    // while a new size is negotiated.
    g_object_set(output, "caps", outputCaps(asked).get(), "caps-change-mode", 1, nullptr);
    // Keeps the picture's shape by adding bars: 640x480 asked for at 1280x720 becomes 960x720 with
    // 160 pixels of black on either side.
    g_object_set(scale, "add-borders", TRUE, nullptr);
    // Pictures are released at their clock time. If they are not fetched, the older one is
    // dropped, so a slow poll sees recent pictures and does not hold up the source.
    g_object_set(sink, "max-buffers", 2u, "drop", TRUE, "sync", TRUE, "async", FALSE, nullptr);

    // Built for every kind of source, so takeAudio always has a sink to ask; padAdded connects it
    // when an address turns out to carry sound.
    buildAudioBranch();
    if (!gst_element_link_many(convert, scale, output, sink, nullptr)) fail("Fuente: no se pudo enlazar conversion");
    // The probe sits at the very end, after conversion and scaling, where the padding byte has the
    // value the painter will see. It is in place before the pipeline starts, so the first picture
    // passes through it too.
    PadRef sinkPad = PadRef::adopt(gst_element_get_static_pad(sink, "sink"));
    gst_pad_add_probe(sinkPad.get(), GST_PAD_PROBE_TYPE_BUFFER, &Media::fillPadding, this, nullptr);

    if (!uri.empty() && !screen && !device) {
        g_object_set(source, "uri", uri.c_str(), nullptr);
        const QUrl parsed(QString::fromStdString(uri));
        network = !parsed.isLocalFile();
        address = network ? maskedMediaUrl(parsed.toString()) : parsed.fileName();
        // The decoder has no output pads until it has looked at the stream, so linking waits for
        // this signal. It is connected before the state change that can cause it.
        g_signal_connect(source, "pad-added", G_CALLBACK(&Media::padAdded), this);
    } else {
        if (!screen && !device) g_object_set(source, "is-live", TRUE, nullptr);
        CapsRef requestedCaps = CapsRef::adopt(gst_caps_new_empty_simple("video/x-raw"));
        // The studio's own rate; the capture element would otherwise take 25.
        if (screen) gst_caps_set_simple(requestedCaps.get(), "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
        if (device) {
            // When no listed size can be judged, width and height stay open and the device
            // negotiates its own.
            CapsRef deviceCaps = CapsRef::adopt(gst_device_get_caps(device));
            if (auto size = deviceCaps ? chooseResolution(deviceCaps.get(), width, height) : std::nullopt)
                gst_caps_set_simple(requestedCaps.get(), "width", G_TYPE_INT, size->width, "height", G_TYPE_INT,
                                    size->height, nullptr);
        }
        linkRawSource(requested, setter, requestedCaps.get());
    }

    bus = orvessa::BusRef::adopt(gst_element_get_bus(pipeline.get()));
    // Catches only failures known at once. A source that fails later, while connecting for
    // example, posts its error on the bus, where poll finds it.
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        orvessa::logLine("Fuente: no se pudo iniciar: " + maskMediaUrls(orvessa::takeBusFailure(bus.get())));
        fail("No se pudo iniciar fuente");
    }
}

// The painter's 32-bit words (QImage::Format_RGB32 / Format_ARGB32) in the
// framework's byte names for this machine. Sources that may carry alpha get
// the choice; the conversion keeps alpha only where the pictures have it.
orvessa::CapsRef Media::outputCaps(Size size) const {
    const bool little = G_BYTE_ORDER == G_LITTLE_ENDIAN;
    // At 1280x720 an opaque source on a little-endian machine gets "video/x-raw,
    // format=(string)BGRx, width=(int)1280, height=(int)720, pixel-aspect-ratio=(fraction)1/1".
    const char* formats = opaqueOnly ? (little ? "BGRx" : "xRGB") : (little ? "{ BGRx, BGRA }" : "{ xRGB, ARGB }");
    const std::string text = std::string("video/x-raw, format=(string)") + formats + ", width=(int)" +
                             std::to_string(size.width) + ", height=(int)" + std::to_string(size.height) +
                             ", pixel-aspect-ratio=(fraction)1/1";
    return CapsRef::adopt(gst_caps_from_string(text.c_str()));
}

void Media::requestSize(Size size) {
    // The studio size is the upper limit and must itself be at least 1x1 for the clamp to be
    // valid. With a 1920x1080 studio, a request for 2500x0 becomes 1920x1.
    size.width = std::clamp(size.width, 1, studio.width);
    size.height = std::clamp(size.height, 1, studio.height);
    // New caps make the pipeline negotiate again, so asking for the same size repeatedly must cost
    // nothing.
    if (size.width == asked.width && size.height == asked.height) return;
    asked = size;
    g_object_set(output, "caps", outputCaps(size).get(), nullptr);
}

void Media::buildAudioBranch() {
    Made branch;
    audioConvert = branch.make("audioconvert");
    GstElement* resample = branch.make("audioresample");
    GstElement* filter = branch.make("capsfilter");
    audioSink = branch.make("appsink");
    if (!branch.complete) fail("Faltan componentes para audio multimedia");
    branch.addTo(pipeline.get());
    CapsRef caps = CapsRef::adopt(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
                                                      G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, 48000,
                                                      "channels", G_TYPE_INT, 2, nullptr));
    g_object_set(filter, "caps", caps.get(), nullptr);
    // With async off the sink does not hold back the change to PLAYING until data comes. A stream
    // without sound would otherwise keep the whole pipeline waiting for a first audio buffer.
    g_object_set(audioSink, "max-buffers", 8u, "drop", TRUE, "sync", TRUE, "async", FALSE, nullptr);
    if (!gst_element_link_many(audioConvert, resample, filter, audioSink, nullptr))
        fail("Fallo conversion audio multimedia");
}

void Media::linkRawSource(GstElement* requested, GstElement* setter, GstCaps* requestedCaps) {
    g_object_set(requested, "caps", requestedCaps, nullptr);
    // The setter only relabels the pixels as square and keeps the other incoming fields. Without
    // it a source that declares another pixel shape would be stretched or given bars by the
    // scaler.
    CapsRef square =
        CapsRef::adopt(gst_caps_new_simple("video/x-raw", "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    g_object_set(setter, "caps", square.get(), "replace", FALSE, "join", TRUE, nullptr);
    // Noted before linking, so the description already holds the request when the link fails.
    info += " pedido=" + capsText(requestedCaps);
    if (!gst_element_link_many(source, requested, setter, convert, nullptr))
        fail("Fuente no ofrece video raw compatible");
}

// Picks the listed size nearest to the wanted one, with shape weighing ten times as much as area.
// Gives nothing when the wanted size is not positive or no entry qualifies.
std::optional<Media::Size> Media::chooseResolution(const GstCaps* caps, int width, int height) {
    if (!caps || width <= 0 || height <= 0) return std::nullopt;
    const double aspect = double(width) / height;
    const double area = double(width) * height;
    double best = -1.0;
    std::optional<Size> chosen;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstCapsFeatures* features = gst_caps_get_features(caps, i);
        // The caps that build requests name plain system memory, so sizes offered only in other
        // memory kinds could not be linked.
        if (features && !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY)) continue;
        const GstStructure* s = gst_caps_get_structure(caps, i);
        if (!startsWith(gst_structure_get_name(s), "video/x-raw")) continue;
        const GValue* wv = gst_structure_get_value(s, "width");
        const GValue* hv = gst_structure_get_value(s, "height");
        // Only entries with one fixed width and height are compared; ranges and lists are passed
        // over.
        if (!wv || !hv || !G_VALUE_HOLDS_INT(wv) || !G_VALUE_HOLDS_INT(hv)) continue;
        const int w = g_value_get_int(wv);
        const int h = g_value_get_int(hv);
        if (w <= 0 || h <= 0) continue;
        const double aspectError = std::min(std::abs(double(w) / h - aspect) / aspect, 1.0);
        const double areaError = std::min(std::abs(double(w) * h / area - 1.0), 1.0);
        // For a wanted 1280x720, an exact match scores 11. 1920x1080 has the right shape but 2.25
        // times the area, so its area error is capped at 1 and it scores 10. 640x480 has a shape
        // error of 0.25 and an area error of 0.67 and scores about 7.8, so the larger picture
        // wins.
        const double score = (1.0 - areaError) + 10.0 * (1.0 - aspectError);
        // Strictly greater, so among equal scores the entry listed first stays.
        if (score > best) {
            best = score;
            chosen = Size{w, h};
        }
    }
    return chosen;
}

void Media::padAdded(GstElement*, GstPad* pad, void* user) {
    auto* self = static_cast<Media*>(user);
    // A new pad may not have settled on its caps yet; then what it could deliver is asked instead,
    // and the first entry decides between picture and sound.
    CapsRef caps = CapsRef::adopt(gst_pad_get_current_caps(pad));
    if (!caps) caps = CapsRef::adopt(gst_pad_query_caps(pad, nullptr));
    if (!caps || gst_caps_get_size(caps.get()) == 0) return;
    const char* name = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    GstElement* target = startsWith(name, "video/")   ? self->convert
                         : startsWith(name, "audio/") ? self->audioConvert
                                                      : nullptr;
    // Pads of another type, such as subtitles, stay unlinked.
    if (!target) return;
    PadRef sinkPad = PadRef::adopt(gst_element_get_static_pad(target, "sink"));
    // gst_pad_link refuses an already linked pad under the pad lock, so two
    // streaming threads racing here still link only one pad.
    if (sinkPad && !gst_pad_is_linked(sinkPad.get())) gst_pad_link(pad, sinkPad.get());
}

// The painter reads the top byte of opaque words in some blends (a layer at
// partial opacity), so it must be 255. The conversion writes it so; a source
// whose own BGRx passes the conversion untouched (the screen's, whose padding
// is often 0) gets it set here, off the GUI thread. The scaler carries the
// padding byte of the pixels it is given into the pixels it makes, so a
// scaled picture of such a source needs it as much as an unscaled one.
GstPadProbeReturn Media::fillPadding(GstPad* pad, GstPadProbeInfo* info, void* user) {
    auto* self = static_cast<Media*>(user);
    // When the converter does real work it writes the byte itself, so the cost of touching every
    // pixel falls only on untouched pictures.
    if (!gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(self->convert))) return GST_PAD_PROBE_OK;
    CapsRef caps = CapsRef::adopt(gst_pad_get_current_caps(pad));
    GstVideoInfo layout;
    if (!caps || !gst_video_info_from_caps(&layout, caps.get())) return GST_PAD_PROBE_OK;
    // In the formats with alpha this byte is real transparency and must be left alone.
    if (painterFormat(GST_VIDEO_INFO_FORMAT(&layout)) != orvessa::Frame::Format::Rgb32) return GST_PAD_PROBE_OK;
    // The buffer may be shared with the source. This call takes over the probe's reference and may
    // return a copy, so the result has to go back into the probe info in every case, even when the
    // mapping below fails.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &layout, buffer, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
    const int padding = G_BYTE_ORDER == G_LITTLE_ENDIAN ? 3 : 0;
    auto* rows = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    for (int y = 0; y < GST_VIDEO_FRAME_HEIGHT(&frame); ++y) {
        // Rows are stride bytes apart, which can be more than width times 4. In BGRx the padding
        // of pixel 2 in row 0 is byte 2 * 4 + 3 = 11.
        uint8_t* p = rows + size_t(y) * size_t(stride) + padding;
        for (int x = 0; x < GST_VIDEO_FRAME_WIDTH(&frame); ++x) p[size_t(x) * 4] = 255;
    }
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

// The pipeline posts its end-of-stream message only when every sink has
// ended, and the audio appsink of a stream without sound never receives
// anything, so such a file would otherwise stall instead of ending. The video
// sink's own end of stream therefore also counts as the end, once its last
// picture has been taken.
void Media::poll() {
    if (!ok) return;
    orvessa::MessageRef message = orvessa::popMessage(bus.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) {
        noteEnd();
        return;
    }
    if (message) {
        noteFailure(message.get());
        return;
    }
    takeAudio();
    SampleRef sample = SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0));
    if (sample)
        takeVideo(std::move(sample));
    else if (gst_app_sink_is_eos(GST_APP_SINK(sink)))
        noteEnd();  // the picture has ended (see the note above)
    else
        checkStall();
}

// A stream that knows its duration (a file, here or served over HTTP)
// ended as it should; one that does not was a broadcast whose publisher
// stopped. RTMP, RTSP and SRT only ever carry broadcasts.
void Media::noteEnd() {
    ok = false;
    ended = true;
    if (!network) return;
    const QString scheme = QUrl(address).scheme().toLower();
    gint64 duration = -1;
    const bool bounded = gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration) && duration > 0;
    live = scheme.startsWith("rtmp") || scheme.startsWith("rtsp") || scheme == "srt" || !bounded;
}

// The framework's own texts (which repeat the address, credentials and all)
// go to the log masked; the operator reads the reason in plain words.
void Media::noteFailure(GstMessage* message) {
    ok = false;
    const orvessa::BusError failed = orvessa::parseError(message);
    const QString text = failed.present && !failed.message.isEmpty() ? failed.message : QStringLiteral("error");
    orvessa::logLine(maskMediaUrls(QString("Fuente: fallo en %1: %2 [%3]").arg(failed.element, text, failed.debug)));
    if (address.isEmpty()) {
        error = ("Fuente sin señal: " + text).toStdString();  // a device: its own short message
        return;
    }
    const SourceFailure why = failed.present
                                  ? classifySourceFailure(failed.domain, failed.code, text + "\n" + failed.debug)
                                  : SourceFailure::Other;
    error = sourceFailureText(why, address, network, frames > 0).toStdString();
}

void Media::takeAudio() {
    for (int i = 0; i < audioPullsPerPoll; ++i) {
        SampleRef sample = SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(audioSink), 0));
        if (!sample) return;
        orvessa::BufferMap map(gst_sample_get_buffer(sample.get()));
        // Partial stereo frames would swap left and right for everything after them, so a buffer
        // that is not a multiple of 8 bytes is skipped and the source goes on.
        if (!map.ok() || map.size() % 8 != 0) continue;
        const float* values = reinterpret_cast<const float*>(map.data());
        audio.insert(audio.end(), values, values + map.size() / sizeof(float));
        // When the queue is not emptied in time the oldest values go, which bounds both memory and
        // delay.
        if (audio.size() > maxAudioValues) audio.erase(audio.begin(), audio.end() - maxAudioValues);
    }
}

// Reached only when a poll finds no picture and the stream has not ended. Screens and test bars
// share the longer limit with addresses; only a device uses the shorter one.
void Media::checkStall() {
    const gint64 waited = now() - lastFrame;
    if (!isDevice && waited > sourceStallUs) {
        ok = false;
        error = "Fuente sin frames durante 10 segundos";
    } else if (isDevice && waited > deviceStallUs) {
        ok = false;
        error = "Cámara sin cuadros; se vuelve a abrir";
    }
}

void Media::describeFirstFrame(GstSample* sample) {
    info += " primer cuadro caps=" + capsText(gst_sample_get_caps(sample));
    // A source whose pads appear later has no fixed "src" pad, so for an address the description
    // ends with the caps of the delivered picture.
    PadRef pad = PadRef::adopt(gst_element_get_static_pad(source, "src"));
    if (!pad) return;
    CapsRef current = CapsRef::adopt(gst_pad_get_current_caps(pad.get()));
    info += " fuente caps=" + capsText(current.get());
}

void Media::takeVideo(SampleRef sample) {
    // Set before the picture is checked: one that cannot be mapped still shows that the source is
    // alive and does not count towards a stall.
    lastFrame = now();
    if (frames == 0) describeFirstFrame(sample.get());
    ++frames;
    auto mapped = std::make_shared<const orvessa::MappedSample>(std::move(sample));
    // On this and the next early return the previous frame stays in place, so the last good
    // picture remains available.
    if (!mapped->ok()) return;
    const GstVideoFrame& picture = mapped->frame();
    const std::optional<orvessa::Frame::Format> format = painterFormat(GST_VIDEO_FRAME_FORMAT(&picture));
    if (!format) return;
    // No pixels are copied: the frame points into the mapped buffer. The shared mapping is handed
    // over with the pointer because the pixels are valid only while it exists.
    frame = orvessa::Frame::borrow(GST_VIDEO_FRAME_WIDTH(&picture), GST_VIDEO_FRAME_HEIGHT(&picture), *format,
                                   static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, 0)),
                                   GST_VIDEO_FRAME_PLANE_STRIDE(&picture, 0), std::move(mapped));
}
