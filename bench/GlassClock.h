#pragma once
// Glass-to-glass time of the outputs for the benches: a picture's number
// drawn into it as a row of black and white blocks, and a player of one
// stream from the loopback server that notes, on the same monotonic clock
// as the feeder (g_get_monotonic_time), when each H.264 picture arrived and
// which number it carries once decoded.
//
// Threads: the arrival probe runs on the player's streaming thread and
// writes `arrivals` under `mutex`; everything else runs on the caller's
// (the bench's GUI) thread.
#include "media/GstRef.h"

#include <QRect>
#include <QString>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace glass {

constexpr int bits = 16;   // numbers up to 65,535: 36 minutes at 30 per second
constexpr int block = 40;  // px: large enough to survive the encoder's quantisation
constexpr int pitch = 48;  // px from one block to the next, with a gap between
constexpr int margin = 8;  // px from the picture's top and left edges

// Draws `n` into a 4-byte-per-pixel picture `data` of `width` pixels a
// row: a white block for a 1, a black one for a 0, most significant bit
// first. Returns the rectangle drawn.
inline QRect drawNumber(uint8_t* data, int width, int n) {
    for (int b = 0; b < bits; ++b) {
        const uint8_t value = (n >> (bits - 1 - b)) & 1 ? 255 : 0;
        const int x0 = margin + b * pitch;
        for (int y = margin; y < margin + block; ++y)
            std::memset(&data[(size_t(y) * width + x0) * 4], value, block * 4);
    }
    return QRect(margin, margin, (bits - 1) * pitch + block, block);
}

// The number in a decoded picture's luma plane (`stride` bytes a row): each
// block's centre read as bright or dark.
inline int readNumber(const uint8_t* luma, int stride) {
    int n = 0;
    for (int b = 0; b < bits; ++b) {
        const int cx = margin + b * pitch + block / 2, cy = margin + block / 2;
        int sum = 0;
        for (int y = cy - 4; y < cy + 4; ++y)
            for (int x = cx - 4; x < cx + 4; ++x) sum += luma[size_t(y) * stride + x];
        n = (n << 1) | (sum / 64 > 128 ? 1 : 0);
    }
    return n;
}

// Plays `location` (an rtmp:// URL) back while the bench feeds: arrival
// time of each H.264 picture by its time stamp, and the number decoded from
// it, taken by drain() on the caller's thread.
class Player {
public:
    explicit Player(const QString& location) {
        const QByteArray description = "rtmp2src location=\"" + location.toUtf8() +
                                       "\" ! flvdemux name=d d.video ! queue name=arrive max-size-buffers=0 "
                                       "max-size-time=0 max-size-bytes=0 ! h264parse ! openh264dec ! "
                                       "appsink name=picture sync=false max-buffers=0";
        orvessa::ErrorRef error;
        pipeline = orvessa::ElementRef::adopt(gst_parse_launch(description.constData(), error.out()));
        if (!pipeline || error) return;
        sink = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "picture"));
        orvessa::ElementRef queue = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "arrive"));
        orvessa::PadRef pad = orvessa::PadRef::adopt(gst_element_get_static_pad(queue.get(), "sink"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, arrived, this, nullptr);
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    }
    ~Player() {
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Takes the decoded pictures that have come, without waiting.
    void drain() {
        while (sink) {
            orvessa::SampleRef s = orvessa::SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 0));
            if (!s) break;
            GstVideoInfo info;
            if (!gst_video_info_from_caps(&info, gst_sample_get_caps(s.get()))) continue;
            GstVideoFrame frame;
            GstBuffer* buffer = gst_sample_get_buffer(s.get());
            if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) continue;
            const int n = readNumber(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                                     GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
            gst_video_frame_unmap(&frame);
            std::lock_guard<std::mutex> lock(mutex);
            const auto at = arrivals.find(GST_BUFFER_PTS(buffer));
            if (at != arrivals.end()) numbered.push_back({n, at->second});
        }
    }

    // Arrival minus feeding time (µs) of every decoded picture whose number
    // is one that was fed (`fedAtUs` by number; 0 where none was fed).
    std::vector<qint64> delays(const std::vector<qint64>& fedAtUs) const {
        std::vector<qint64> out;
        for (const Numbered& p : numbered)
            if (p.number < int(fedAtUs.size()) && fedAtUs[p.number] > 0) out.push_back(p.arrivedUs - fedAtUs[p.number]);
        return out;
    }
    size_t decoded() const { return numbered.size(); }

private:
    static GstPadProbeReturn arrived(GstPad*, GstPadProbeInfo* info, gpointer self) {
        auto* player = static_cast<Player*>(self);
        const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        std::lock_guard<std::mutex> lock(player->mutex);
        player->arrivals.emplace(GST_BUFFER_PTS(buffer), g_get_monotonic_time());
        return GST_PAD_PROBE_OK;
    }
    struct Numbered {
        int number;
        qint64 arrivedUs;
    };
    orvessa::ElementRef pipeline;
    orvessa::ElementRef sink;
    std::mutex mutex;
    std::map<GstClockTime, qint64> arrivals;  // time stamp -> monotonic µs it reached the player
    std::vector<Numbered> numbered;
};

// The `q`-th quantile (0 ... 1) of `values`, nearest rank; 0 when empty.
inline qint64 quantile(std::vector<qint64> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5));
    return values[at];
}

}  // namespace glass
