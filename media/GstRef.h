#pragma once
// The one small set of owners for media-framework objects. Every GStreamer
// reference the program holds lives in exactly one of these; nothing else
// calls *_unref by hand.
//
//   GstRef<GstElement> e = GstRef<GstElement>::adopt(gst_element_factory_make(...));
//       adopt: take over a reference the caller already owns ("transfer full");
//       a floating reference is sunk first so the owner holds a real one.
//   GstRef<GstBus> b = GstRef<GstBus>::add(pointer);
//       add: take a new reference to an object someone else owns ("transfer none").
#include <QString>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <utility>

namespace orvessa {

// How each owned type is referenced and released.
template <class T> struct GstTraits {
    // GObject-derived types (elements, pads, buses, devices, monitors ...).
    static void ref(T* p) { gst_object_ref(p); }
    static void unref(T* p) { gst_object_unref(p); }
    static void sink(T* p) {
        if (g_object_is_floating(p)) gst_object_ref_sink(p);
    }
};
template <> struct GstTraits<GstCaps> {
    static void ref(GstCaps* p) { gst_caps_ref(p); }
    static void unref(GstCaps* p) { gst_caps_unref(p); }
    static void sink(GstCaps*) {}
};
template <> struct GstTraits<GstSample> {
    static void ref(GstSample* p) { gst_sample_ref(p); }
    static void unref(GstSample* p) { gst_sample_unref(p); }
    static void sink(GstSample*) {}
};
template <> struct GstTraits<GstMessage> {
    static void ref(GstMessage* p) { gst_message_ref(p); }
    static void unref(GstMessage* p) { gst_message_unref(p); }
    static void sink(GstMessage*) {}
};
template <> struct GstTraits<GstBuffer> {
    static void ref(GstBuffer* p) { gst_buffer_ref(p); }
    static void unref(GstBuffer* p) { gst_buffer_unref(p); }
    static void sink(GstBuffer*) {}
};
template <> struct GstTraits<GstStructure> {
    static void ref(GstStructure*) {}
    static void unref(GstStructure* p) { gst_structure_free(p); }
    static void sink(GstStructure*) {}
};
template <> struct GstTraits<GError> {
    static void ref(GError*) {}
    static void unref(GError* p) { g_error_free(p); }
    static void sink(GError*) {}
};

// Move-only owner of one reference.
template <class T> class GstRef {
public:
    GstRef() = default;
    GstRef(const GstRef&) = delete;
    GstRef& operator=(const GstRef&) = delete;
    GstRef(GstRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    GstRef& operator=(GstRef&& other) noexcept {
        if (this != &other) reset(std::exchange(other.p_, nullptr));
        return *this;
    }
    ~GstRef() { reset(); }

    // Transfer full: the caller's reference becomes ours (floating ones are sunk).
    static GstRef adopt(T* p) {
        GstRef r;
        if (p) GstTraits<T>::sink(p);
        r.p_ = p;
        return r;
    }
    // Transfer none: we take a reference of our own.
    static GstRef add(T* p) {
        GstRef r;
        if (p) GstTraits<T>::ref(p);
        r.p_ = p;
        return r;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Gives our reference away (transfer full to the callee).
    T* release() { return std::exchange(p_, nullptr); }
    void reset(T* p = nullptr) {
        if (p_) GstTraits<T>::unref(p_);
        p_ = p;
    }
    // For out-parameters such as GError**: the slot must be empty.
    T** out() {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

using ElementRef = GstRef<GstElement>;
using BusRef = GstRef<GstBus>;
using PadRef = GstRef<GstPad>;
using CapsRef = GstRef<GstCaps>;
using SampleRef = GstRef<GstSample>;
using MessageRef = GstRef<GstMessage>;
using ErrorRef = GstRef<GError>;

// Maps a buffer for reading for as long as it lives.
class BufferMap {
public:
    explicit BufferMap(GstBuffer* buffer) : buffer_(buffer) {
        ok_ = buffer_ && gst_buffer_map(buffer_, &info_, GST_MAP_READ);
    }
    BufferMap(const BufferMap&) = delete;
    BufferMap& operator=(const BufferMap&) = delete;
    ~BufferMap() {
        if (ok_) gst_buffer_unmap(buffer_, &info_);
    }
    bool ok() const { return ok_; }
    const guint8* data() const { return ok_ ? info_.data : nullptr; }
    gsize size() const { return ok_ ? info_.size : 0; }

private:
    GstBuffer* buffer_;
    GstMapInfo info_{};
    bool ok_ = false;
};

// A video sample and the mapping of its picture for reading, both held for
// as long as it lives: pictures handed on without a copy point into it.
class MappedSample {
public:
    // Maps the sample's buffer by the layout of its caps; ok() tells whether
    // that worked (caps readable, buffer mapped).
    explicit MappedSample(SampleRef sample);
    MappedSample(const MappedSample&) = delete;
    MappedSample& operator=(const MappedSample&) = delete;
    ~MappedSample() {
        if (ok_) gst_video_frame_unmap(&frame_);
    }
    bool ok() const { return ok_; }
    const GstVideoFrame& frame() const { return frame_; }
    GstSample* sample() const { return sample_.get(); }

private:
    SampleRef sample_;
    GstVideoFrame frame_{};
    bool ok_ = false;
};

// Pops one message of the given types from a bus without waiting
// (null when none is queued). Never blocks the caller's thread.
inline MessageRef popMessage(GstBus* bus, GstMessageType types) {
    if (!bus) return {};
    return MessageRef::adopt(gst_bus_pop_filtered(bus, types));
}

// What an error or warning message of a bus says: the one parser of the
// program's bus messages. `domain` and `code` are the GError's (0 when the
// message carries none); `message` is the framework's text, `debug` its
// debug string, `element` the name of the element that posted it ("?" when
// none did).
struct BusError {
    GQuark domain = 0;
    int code = 0;
    QString message;
    QString debug;
    QString element;
    bool present = false;  // the message carried an error
};
BusError parseError(GstMessage* message);

}  // namespace orvessa
