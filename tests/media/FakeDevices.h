#pragma once
// Stand-in capture hardware for tests: a device provider registered with the
// media framework whose devices make real source elements (videotestsrc,
// audiotestsrc or any factory named) with chosen caps. The device monitor,
// the resolution choice, stalls, unplugging and the camera watchdog therefore
// run exactly as with a real camera or microphone.
//
//   auto cam = fake_devices::camera("Cam HD", "video/x-raw,width=1280,height=720");
//   fake_devices::setDevices({cam, fake_devices::microphone("Mic")});
//   DeviceList list = DeviceList::discover();   // lists "Cam HD" and "Mic"
//   cam.control->delivering = false;             // the camera stops sending
//   cam.control->unplug = true;                  // next buffer posts a bus error
//
// Threads: setDevices() and the monitor run on the test's thread; the buffer
// probe of a made element runs on its streaming thread and only touches the
// atomics of Control.
#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fake_devices {

// Shared by a device and every element it has made, so a test can change the
// "hardware" while a pipeline runs (and a reopened element behaves the same).
struct Control {
    std::atomic<bool> delivering{true};    // false: buffers are dropped, no end of stream
    std::atomic<bool> unplug{false};       // true: the next buffer posts "Device unplugged" as an error
    std::atomic<int> stallAfter{-1};       // buffers each made element delivers before going silent; -1 never
    std::atomic<int> delivered{0};         // buffers passed on, over all made elements
    std::atomic<int> dropped{0};           // buffers held back, over all made elements
    std::atomic<bool> zeroPadding{false};  // every fourth byte set to 0, as a screen's BGRx padding may be
};

struct DeviceSpec {
    std::string name;         // display name
    std::string deviceClass;  // "Video/Source" or "Audio/Source"
    std::string caps;         // what the device advertises
    std::string element;      // factory of the element it makes
    std::string pattern;      // videotestsrc "pattern" nick, when not empty
    int numBuffers = -1;      // "num-buffers" of the made element (end of stream after them)
    std::shared_ptr<Control> control = std::make_shared<Control>();
};

inline DeviceSpec camera(std::string name, std::string caps, std::string pattern = {}) {
    DeviceSpec s;
    s.name = std::move(name);
    s.deviceClass = "Video/Source";
    s.caps = std::move(caps);
    s.element = "videotestsrc";
    s.pattern = std::move(pattern);
    return s;
}

inline DeviceSpec microphone(std::string name) {
    DeviceSpec s;
    s.name = std::move(name);
    s.deviceClass = "Audio/Source";
    s.caps = "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=1";
    s.element = "audiotestsrc";
    return s;
}

namespace detail {

inline std::mutex& listLock() {
    static std::mutex m;
    return m;
}
inline std::vector<DeviceSpec>& currentList() {
    static std::vector<DeviceSpec> list;
    return list;
}

constexpr const char* wantedKey = "sorvanta-fake-wanted";

// Per made element: its share of the control and its own buffer count.
struct ProbeState {
    std::shared_ptr<Control> control;
    int count = 0;
};

inline void zeroEveryFourthByte(GstPadProbeInfo* info) {
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return;
    for (gsize i = 3; i < map.size; i += 4) map.data[i] = 0;
    gst_buffer_unmap(buffer, &map);
}

inline GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer user) {
    auto* state = static_cast<ProbeState*>(user);
    Control& c = *state->control;
    if (c.unplug.exchange(false)) {
        GstObject* parent = gst_pad_get_parent(pad);
        GError* e = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "Device unplugged");
        gst_element_post_message(GST_ELEMENT(parent), gst_message_new_error(parent, e, "fake device removed"));
        g_error_free(e);
        gst_object_unref(parent);
        ++c.dropped;
        return GST_PAD_PROBE_DROP;
    }
    const int limit = c.stallAfter.load();
    if (!c.delivering || (limit >= 0 && state->count >= limit)) {
        ++c.dropped;
        return GST_PAD_PROBE_DROP;
    }
    if (c.zeroPadding) zeroEveryFourthByte(info);
    ++state->count;
    ++c.delivered;
    return GST_PAD_PROBE_OK;
}

inline void setIfPresent(GstElement* e, const char* property, const std::string& value) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), property))
        gst_util_set_object_arg(G_OBJECT(e), property, value.c_str());
}

inline GstElement* createElement(GstDevice* device, const gchar* name) {
    auto* wanted = static_cast<DeviceSpec*>(g_object_get_data(G_OBJECT(device), wantedKey));
    if (!wanted) return nullptr;
    GstElement* e = gst_element_factory_make(wanted->element.c_str(), name);
    if (!e) return nullptr;
    setIfPresent(e, "is-live", "true");
    if (!wanted->pattern.empty()) setIfPresent(e, "pattern", wanted->pattern);
    if (wanted->numBuffers >= 0) setIfPresent(e, "num-buffers", std::to_string(wanted->numBuffers));
    if (GstPad* src = gst_element_get_static_pad(e, "src")) {
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &onBuffer, new ProbeState{wanted->control, 0},
                          [](gpointer p) { delete static_cast<ProbeState*>(p); });
        gst_object_unref(src);
    }
    return e;
}

struct FakeDevice {
    GstDevice parent;
};
struct FakeDeviceClass {
    GstDeviceClass parent;
};
struct FakeProvider {
    GstDeviceProvider parent;
};
struct FakeProviderClass {
    GstDeviceProviderClass parent;
};

inline GType deviceType() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE, "SorvantaFakeDevice", sizeof(FakeDeviceClass),
        [](gpointer klass, gpointer) { GST_DEVICE_CLASS(klass)->create_element = &createElement; }, sizeof(FakeDevice),
        nullptr, GTypeFlags(0));
    return type;
}

inline GstDevice* makeDevice(const DeviceSpec& wanted) {
    GstCaps* caps = gst_caps_from_string(wanted.caps.c_str());
    auto* device = GST_DEVICE(g_object_new(deviceType(), "display-name", wanted.name.c_str(), "device-class",
                                           wanted.deviceClass.c_str(), "caps", caps, nullptr));
    gst_caps_unref(caps);
    g_object_set_data_full(G_OBJECT(device), wantedKey, new DeviceSpec(wanted),
                           [](gpointer p) { delete static_cast<DeviceSpec*>(p); });
    return device;  // floating, as a real provider's probe returns them
}

inline GList* probe(GstDeviceProvider*) {
    std::lock_guard<std::mutex> hold(listLock());
    GList* out = nullptr;
    for (const DeviceSpec& wanted : currentList()) out = g_list_append(out, makeDevice(wanted));
    return out;
}

inline GType providerType() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE_PROVIDER, "SorvantaFakeDeviceProvider", sizeof(FakeProviderClass),
        [](gpointer klass, gpointer) {
            auto* k = GST_DEVICE_PROVIDER_CLASS(klass);
            k->probe = &probe;
            gst_device_provider_class_set_static_metadata(k, "Test capture devices", "Video/Audio/Source",
                                                          "Cameras and microphones made of test sources",
                                                          "Sorvanta tests");
        },
        sizeof(FakeProvider), nullptr, GTypeFlags(0));
    return type;
}

inline void registerOnce() {
    static const bool done =
        gst_device_provider_register(nullptr, "sorvantafakedevices", GST_RANK_PRIMARY, providerType());
    (void)done;
}

}  // namespace detail

// Replaces what the provider lists from the next discovery on.
inline void setDevices(std::vector<DeviceSpec> specs) {
    detail::registerOnce();
    std::lock_guard<std::mutex> hold(detail::listLock());
    detail::currentList() = std::move(specs);
}

// One device made directly, without a monitor (transfer full: the caller
// releases it with gst_object_unref, or adopts it into a GstRef).
inline GstDevice* makeDevice(const DeviceSpec& wanted) {
    GstDevice* device = detail::makeDevice(wanted);
    gst_object_ref_sink(device);
    return device;
}

}  // namespace fake_devices
