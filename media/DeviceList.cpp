/*
 * Takes one snapshot of the devices by running a monitor just long enough to list them, and hands
 * each listed reference to one of two lists.
 */
#include "media/DeviceList.h"

#include <cstring>

DeviceList DeviceList::discover() {
    DeviceList out;
    orvessa::GstRef<GstDeviceMonitor> monitor = orvessa::GstRef<GstDeviceMonitor>::adopt(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    gst_device_monitor_start(monitor.get());
    GList* devices = gst_device_monitor_get_devices(monitor.get());  // transfer full
    for (GList* item = devices; item; item = item->next) {
        // The list's reference becomes the entry's.
        DeviceRef device = DeviceRef::adopt(GST_DEVICE(item->data));
        // The class string is a copy to be freed. Comparing its first 12 characters also accepts
        // longer classes such as "Video/Source/USB".
        gchar* kind = gst_device_get_device_class(device.get());
        const bool camera = kind && std::strncmp(kind, "Video/Source", 12) == 0;
        g_free(kind);
        (camera ? out.video : out.audio).push_back(std::move(device));
    }
    // Frees only the list nodes; the device references now belong to the entries.
    g_list_free(devices);
    gst_device_monitor_stop(monitor.get());
    return out;
}

QString DeviceList::displayName(GstDevice* device) {
    if (!device) return {};
    gchar* name = gst_device_get_display_name(device);
    QString out = QString::fromUtf8(name ? name : "");
    g_free(name);
    return out;
}
