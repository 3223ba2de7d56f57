#pragma once
// A real SRT receiver on a loopback port, as a player in the building would
// be: srtsrc in listener mode (with or without a passphrase) into MPEG-TS
// demuxing and decoding, the pictures and the sound kept with their times.
// Stopping it closes its socket; start() listens again on the same port.
#include "media/GstRef.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUdpSocket>
#include <gst/app/gstappsink.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace output_test {

// A UDP port on loopback nobody uses now.
inline quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

class SrtReceiver {
public:
    explicit SrtReceiver(const QString& passphrase = {}) : passphrase(passphrase), port(freeUdpPort()) { start(); }
    ~SrtReceiver() { stop(); }
    SrtReceiver(const SrtReceiver&) = delete;
    SrtReceiver& operator=(const SrtReceiver&) = delete;

    bool start() {
        const QByteArray secret = passphrase.isEmpty() ? "" : " passphrase=\"" + passphrase.toUtf8() + "\"";
        const QByteArray description =
            "srtsrc uri=srt://127.0.0.1:" + QByteArray::number(port) + "?mode=listener latency=120" + secret +
            " ! tsdemux name=d d. ! video/x-h264 ! queue ! h264parse ! openh264dec ! videoconvert ! "
            "video/x-raw,format=RGBA ! appsink name=picture sync=false "
            "d. ! audio/mpeg ! queue ! aacparse ! faad ! audioconvert ! "
            "audio/x-raw,format=F32LE,channels=2 ! appsink name=sound sync=false";
        orvessa::ErrorRef error;
        pipeline = orvessa::ElementRef::adopt(gst_parse_launch(description.constData(), error.out()));
        if (!pipeline || error) return false;
        pictureSink = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "picture"));
        soundSink = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sound"));
        return gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    void stop() {
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        pictureSink.reset();
        soundSink.reset();
        pipeline.reset();
    }

    // Takes what has arrived without waiting; call it while feeding.
    void drain() {
        while (pictureSink) {
            orvessa::SampleRef s =
                orvessa::SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(pictureSink.get()), 0));
            if (!s) break;
            GstBuffer* b = gst_sample_get_buffer(s.get());
            pictureTimes.push_back(GST_BUFFER_PTS(b));
            orvessa::BufferMap map(b);
            if (map.size() >= 4) lastPixel = {map.data()[0], map.data()[1], map.data()[2]};
        }
        while (soundSink) {
            orvessa::SampleRef s =
                orvessa::SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(soundSink.get()), 0));
            if (!s) break;
            GstBuffer* b = gst_sample_get_buffer(s.get());
            orvessa::BufferMap map(b);
            const float* f = reinterpret_cast<const float*>(map.data());
            for (size_t i = 0; i < map.size() / sizeof(float); ++i) peak = std::max(peak, std::abs(f[i]));
            soundTimes.push_back(GST_BUFFER_PTS(b));
        }
    }
    QString url() const { return QString("srt://127.0.0.1:%1").arg(port); }

    QString passphrase;
    quint16 port = 0;
    std::vector<guint64> pictureTimes;  // every decoded picture, in arrival order
    std::vector<guint64> soundTimes;    // every decoded block of sound
    std::vector<uint8_t> lastPixel;     // R, G, B of the last picture's first pixel
    float peak = 0;                     // loudest sample received

private:
    orvessa::ElementRef pipeline;
    orvessa::ElementRef pictureSink;
    orvessa::ElementRef soundSink;
};

// A receiver in a process of its own, as a player on another computer: a
// gst-launch-1.0 child whose srtsrc listens (or, given `callPort`, calls a
// listener there) and writes what arrives (MPEG-TS) to a file; it can be
// killed outright (nothing said to the other side), asked to leave (it
// closes its connection, as a player that is shut), stopped and continued,
// and started again on the same port, into a new file. A caller that does
// not `reconnects` ends when its call is refused.
class SrtReceiverProcess {
public:
    explicit SrtReceiverProcess(const QString& folder, const QString& passphrase = {}, quint16 callPort = 0)
        : folder(folder), passphrase(passphrase), port(callPort ? callPort : freeUdpPort()), calls(callPort != 0) {}
    ~SrtReceiverProcess() { kill(); }
    SrtReceiverProcess(const SrtReceiverProcess&) = delete;
    SrtReceiverProcess& operator=(const SrtReceiverProcess&) = delete;

    // Listens into file number `files` (0, 1, ...); true once it runs.
    bool start() {
        const QString path = QString("%1/received-%2.ts").arg(folder).arg(files.size());
        QStringList args{
            "-q",
            QString("srtsrc uri=srt://127.0.0.1:%1?mode=%2 latency=120").arg(port).arg(calls ? "caller" : "listener")};
        if (!passphrase.isEmpty()) args.back() += " passphrase=" + passphrase;
        if (!reconnects) args.back() += " auto-reconnect=false";
        args.back() += " ! filesink location=" + path + " sync=false buffer-mode=unbuffered";
        args = QStringList{"-q"} + args.back().split(' ');
        process.start("gst-launch-1.0", args);
        files << path;
        return process.waitForStarted(5000);
    }
    void kill() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(5000);
    }
    // Interrupted, gst-launch-1.0 stops its pipeline, which closes the
    // socket; returns at once (running() says when it is gone).
    void leave() {
        if (process.state() != QProcess::NotRunning) ::kill(pid_t(process.processId()), SIGINT);
    }
    bool running() const { return process.state() != QProcess::NotRunning; }
    // What the process wrote to its error output so far.
    QByteArray errors() { return process.readAllStandardError(); }
    qint64 pid() const { return process.processId(); }
    QString url() const { return QString("srt://127.0.0.1:%1").arg(port); }
    qint64 received(int file) const { return QFileInfo(files.value(file)).size(); }

    QString folder;
    QString passphrase;
    quint16 port = 0;
    bool calls = false;
    bool reconnects = true;  // a caller calls again after a refusal or a loss
    QStringList files;

private:
    QProcess process;
};

// Whether every time is later than the one before.
inline bool strictlyIncreasing(const std::vector<guint64>& times) {
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] <= times[i - 1]) return false;
    return true;
}

}  // namespace output_test
