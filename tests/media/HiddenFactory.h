#pragma once
// Hides one element factory from the media framework's registry for the life
// of the object, standing in for an installation that lacks a plug-in.
// An empty name hides nothing. Test thread only; restore happens on scope exit.
#include <QByteArray>

#include <gst/gst.h>

class HiddenFactory {
public:
    explicit HiddenFactory(const QByteArray& name) {
        if (name.isEmpty()) return;
        feature_ = gst_registry_lookup_feature(gst_registry_get(), name.constData());
        if (feature_) gst_registry_remove_feature(gst_registry_get(), feature_);
    }
    ~HiddenFactory() {
        if (!feature_) return;
        gst_registry_add_feature(gst_registry_get(), feature_);
        gst_object_unref(feature_);
    }
    HiddenFactory(const HiddenFactory&) = delete;
    HiddenFactory& operator=(const HiddenFactory&) = delete;

private:
    GstPluginFeature* feature_ = nullptr;
};
