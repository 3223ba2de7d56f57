#pragma once
// Media made at test time: short video files written by a real encoding
// pipeline, and a loopback HTTP server that serves one of them (or answers
// 404, or accepts and stays silent) to stand in for a network stream.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include "media/Media.h"

#include <QDeadlineTimer>
#include <QTest>
#include <functional>
#include <mutex>
#include <thread>

#include <gst/gst.h>

namespace media_fixtures {

// Runs `description` (a gst-launch line) to its end; false on an error or
// when it takes longer than `limitSeconds`.
inline bool runToEnd(const QString& description, int limitSeconds = 30) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        qWarning("fixture pipeline: %s", error->message);
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, limitSeconds * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ended;
}

// A WebM file with `frames` frames of `pattern` at `size` ("320x240", 30 per
// second) and, when `audioSeconds` > 0, that much 44.1 kHz mono sine.
inline bool makeWebm(const QString& path, const QString& pattern, const QString& size, int frames,
                     double audioSeconds) {
    const QStringList wh = size.split('x');
    QString line = QString("videotestsrc num-buffers=%1 pattern=%2 ! video/x-raw,width=%3,height=%4,framerate=30/1 "
                           "! vp8enc deadline=1 ! webmmux name=mux ! filesink location=\"%5\"")
                       .arg(frames)
                       .arg(pattern, wh[0], wh[1], path);
    if (audioSeconds > 0)
        line += QString(" audiotestsrc num-buffers=%1 samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=1 "
                        "! audioconvert ! vorbisenc ! mux.")
                    .arg(int(audioSeconds * 100));
    return runToEnd(line);
}

// Two video tracks in one file: `first` at 320x240, then `second` at 640x360.
inline bool makeTwoVideoWebm(const QString& path, const QString& first, const QString& second) {
    return runToEnd(QString("webmmux name=mux ! filesink location=\"%1\" "
                            "videotestsrc num-buffers=30 pattern=%2 ! video/x-raw,width=320,height=240,framerate=30/1 "
                            "! vp8enc deadline=1 ! mux. "
                            "videotestsrc num-buffers=30 pattern=%3 ! video/x-raw,width=640,height=360,framerate=30/1 "
                            "! vp8enc deadline=1 ! mux.")
                        .arg(path, first, second));
}

// Serves one file to every GET on loopback, on the GUI thread's event loop.
class FileServer : public QTcpServer {
public:
    enum class Mode { Serve, NotFound, Silent };

    explicit FileServer(const QString& path, Mode mode = Mode::Serve) : path_(path), mode_(mode) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }

    QString url(const QString& name = "culto.webm") const {
        return QString("http://127.0.0.1:%1/%2").arg(serverPort()).arg(name);
    }

private:
    void answer(QTcpSocket* socket) {
        request_ += socket->readAll();
        if (!request_.contains("\r\n\r\n") || mode_ == Mode::Silent) return;
        request_.clear();
        if (mode_ == Mode::NotFound) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        QFile file(path_);
        file.open(QIODevice::ReadOnly);
        const QByteArray body = file.readAll();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        socket->write(body);
        socket->disconnectFromHost();
    }

    QString path_;
    Mode mode_;
    QByteArray request_;
};

// One pixel of a frame as numbers.
struct Rgba {
    int r, g, b, a;
};
inline Rgba pixel(const orvessa::Frame& f, int x, int y) {
    const auto p = f.rgba(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Polls like the main tick (every 5 ms) until `done` or the time-out.
inline bool tickUntil(Media& m, const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        m.poll();
        if (done()) return true;
        QTest::qWait(5);
    }
    return false;
}
// Notes when and on which thread a pipeline is finalised (its last
// reference dropped), to check a teardown happened off the GUI thread.
class PipelineEnd {
public:
    explicit PipelineEnd(GstElement* pipeline) { g_object_weak_ref(G_OBJECT(pipeline), &PipelineEnd::ended, this); }
    bool done() {
        const std::lock_guard<std::mutex> lock(mutex);
        return finalised;
    }
    bool onThisThread() {
        const std::lock_guard<std::mutex> lock(mutex);
        return thread == std::this_thread::get_id();
    }

private:
    static void ended(gpointer data, GObject*) {
        auto* self = static_cast<PipelineEnd*>(data);
        const std::lock_guard<std::mutex> lock(self->mutex);
        self->thread = std::this_thread::get_id();
        self->finalised = true;
    }
    std::mutex mutex;
    bool finalised = false;
    std::thread::id thread;
};

}  // namespace media_fixtures
