#pragma once
// The capture devices present right now, split into cameras and audio
// inputs, in the device monitor's order. GUI thread; discovery starts and
// stops a device monitor and runs only at start-up and on a refresh.
#include "media/GstRef.h"

#include <QString>
#include <vector>

#include <gst/gst.h>

struct DeviceList {
    using DeviceRef = orvessa::GstRef<GstDevice>;

    // Devices whose class starts with "Video/Source".
    std::vector<DeviceRef> video;
    // Every other device the "Video/Source" / "Audio/Source" monitor lists.
    std::vector<DeviceRef> audio;

    static DeviceList discover();
    // The device's display name (UTF-8), empty when it has none.
    static QString displayName(GstDevice* device);
};
