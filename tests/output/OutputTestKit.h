#pragma once
// Helpers shared by the output tests: pictures and sound to feed, feeding at
// the pace the pipeline takes them (no drops, no sleeps), the log since a
// point, and decoding a recording back.
#include "base/Frame.h"
#include "log/Log.h"
#include "media/GstRef.h"
#include "output/Output.h"
#include "output/ProgramAudio.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <gst/app/gstappsink.h>

#include <cmath>
#include <functional>
#include <vector>

namespace output_test {

// The main tick's clock: 33,333 µs per frame, in ns.
inline guint64 tickNs(int frame) {
    return guint64(frame) * 33333000ull;
}

inline orvessa::Frame solidFrame(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    orvessa::Frame frame(width, height);
    for (size_t i = 0; i < frame.data.size(); i += 4) {
        frame.data[i] = r;
        frame.data[i + 1] = g;
        frame.data[i + 2] = b;
    }
    return frame;
}

// The number GStreamer gives the next openh264enc it makes: its default
// names count the elements of each kind made in this process.
inline int nextH264EncoderNumber() {
    orvessa::ElementRef probe = orvessa::ElementRef::adopt(gst_element_factory_make("openh264enc", nullptr));
    const QString name = QString::fromUtf8(GST_OBJECT_NAME(probe.get()));
    return name.mid(QString("openh264enc").size()).toInt() + 1;
}

// One block of a 1 kHz tone at `level` (both channels), or silence.
inline std::vector<float> toneBlock(float level) {
    std::vector<float> block(programAudioValues, 0.0f);
    for (int i = 0; i < programAudioValues / 2; ++i) {
        const float v = level * float(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
        block[2 * i] = block[2 * i + 1] = v;
    }
    return block;
}

// Waits (bounded) until the output's encoder has taken everything queued
// before it (the shared conversion included), so that feeding never outruns
// the encoder and nothing is dropped; `left` pictures may stay.
inline bool waitForRoom(Output& output, int timeoutMs = 10000, guint64 left = 0) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (output.queuedFrames() <= left) return true;
        QTest::qWait(2);
    }
    return false;
}

// Feeds frames first ... first+count-1; `picture(i)`/`sound(i)` give frame i.
inline bool feedPaced(Output& output, int first, int count, const std::function<orvessa::Frame(int)>& picture,
                      const std::function<std::vector<float>(int)>& sound) {
    for (int i = first; i < first + count; ++i) {
        if (!waitForRoom(output)) return false;
        output.feed(picture(i), sound(i), tickNs(i));
        output.poll();
        if (!output.ok) return false;
    }
    return true;
}

// The log written since `offset` bytes (see logSize()).
inline qint64 logSize() {
    return QFile(orvessa::logPath()).size();
}
inline QString logSince(qint64 offset) {
    QFile file(orvessa::logPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    file.seek(offset);
    return QString::fromUtf8(file.readAll());
}

// What a WebM file decodes to: every picture reduced to 64 x 36 RGBA with its
// time, and all of its sound as stereo floats from its first time stamp.
struct Decoded {
    std::vector<guint64> frameTimes;
    std::vector<std::vector<uint8_t>> frames;  // 64 x 36 RGBA each
    std::vector<float> sound;
    guint64 firstSoundTime = GST_CLOCK_TIME_NONE;
    bool complete = false;  // both streams reached their end
};

inline Decoded decodeRecording(const QString& path) {
    Decoded out;
    const QByteArray description =
        "filesrc location=\"" + path.toUtf8() +
        "\" ! matroskademux name=d "
        "d.video_0 ! queue ! vp8dec ! videoconvert ! videoscale ! video/x-raw,format=RGBA,width=64,height=36 ! "
        "appsink name=v sync=false "
        "d.audio_0 ! queue ! vorbisdec ! audioconvert ! audio/x-raw,format=F32LE,channels=2,rate=48000 ! "
        "appsink name=a sync=false";
    orvessa::ErrorRef error;
    orvessa::ElementRef pipeline = orvessa::ElementRef::adopt(gst_parse_launch(description.constData(), error.out()));
    if (!pipeline || error) return out;
    orvessa::ElementRef video = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "v"));
    orvessa::ElementRef audio = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "a"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    bool videoDone = false, audioDone = false;
    QDeadlineTimer deadline(60000);
    while (!(videoDone && audioDone) && !deadline.hasExpired()) {
        if (!videoDone) {
            orvessa::SampleRef s =
                orvessa::SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(video.get()), 10 * GST_MSECOND));
            if (s) {
                GstBuffer* b = gst_sample_get_buffer(s.get());
                orvessa::BufferMap map(b);
                out.frameTimes.push_back(GST_BUFFER_PTS(b));
                out.frames.emplace_back(map.data(), map.data() + map.size());
            } else if (gst_app_sink_is_eos(GST_APP_SINK(video.get()))) {
                videoDone = true;
            }
        }
        if (!audioDone) {
            orvessa::SampleRef s =
                orvessa::SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(audio.get()), 10 * GST_MSECOND));
            if (s) {
                GstBuffer* b = gst_sample_get_buffer(s.get());
                orvessa::BufferMap map(b);
                if (out.firstSoundTime == GST_CLOCK_TIME_NONE) out.firstSoundTime = GST_BUFFER_PTS(b);
                const float* f = reinterpret_cast<const float*>(map.data());
                out.sound.insert(out.sound.end(), f, f + map.size() / sizeof(float));
            } else if (gst_app_sink_is_eos(GST_APP_SINK(audio.get()))) {
                audioDone = true;
            }
        }
    }
    out.complete = videoDone && audioDone;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return out;
}

// Errors ffmpeg reports while decoding every frame of `path`; "exit" and the
// code when it failed outright; a note when it took longer than `limitMs`.
inline QString decodeErrors(const QString& path, int limitMs = 60000) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(limitMs)) return "ffmpeg did not finish";
    const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError());
    return ffmpeg.exitCode() == 0 ? errors : QString("exit %1: %2").arg(ffmpeg.exitCode()).arg(errors);
}

// The duration a file's header gives, in seconds; -1 when it gives none.
inline double statedDuration(const QString& path) {
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0) return -1;
    bool number = false;
    const double seconds = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toDouble(&number);
    return number ? seconds : -1;
}

}  // namespace output_test
