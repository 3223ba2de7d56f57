#pragma once
// A real RTMP server on a free loopback port for the length of a test:
// nginx with Debian's rtmp module, run in the foreground from a private
// folder with the configuration kept next to the tests (nginx-rtmp.conf.in),
// and a reader that plays a stream back through rtmp2src.
#include "media/GstRef.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gst/app/gstappsink.h>

#include <atomic>

namespace output_test {

class RtmpServer {
public:
    // `templatePath`: nginx-rtmp.conf.in. Check started() afterwards.
    // `hookPort`: where the "checked" application asks whether a key may
    // publish (see KeyChecker); without one it asks the server's own RTMP
    // port, which never says yes.
    explicit RtmpServer(const QString& templatePath, quint16 hookPort = 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return;
        port = probe.serverPort();
        probe.close();
        QFile in(templatePath);
        QFile out(folder.filePath("nginx.conf"));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return;
        QByteArray conf = in.readAll();
        conf.replace("@PREFIX@", folder.path().toUtf8())
            .replace("@PORT@", QByteArray::number(port))
            .replace("@HOOK@", QByteArray::number(hookPort ? hookPort : port));  // nginx refuses port 0
        out.write(conf);
        out.close();
        // nginx started by root writes as "nobody": let it reach "rec".
        QDir(folder.path()).mkpath("rec");
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadOther | QFileDevice::ExeOther;
        QFile::setPermissions(folder.path(), all);
        QFile::setPermissions(folder.filePath("rec"), all | QFileDevice::WriteOther);
        start();
    }
    // Starts nginx again on the same port after stop(); true when it listens.
    bool start() {
        if (process.state() != QProcess::NotRunning) return running;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("nginx", {"-p", folder.path(), "-c", folder.filePath("nginx.conf"), "-g", "daemon off;"});
        if (!process.waitForStarted(5000)) return false;
        QDeadlineTimer deadline(30000);  // ends as soon as it listens; a busy machine starts it late
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(200)) {
                running = true;
                return true;
            }
            process.waitForFinished(20);  // a bounded pause that ends early if nginx gave up
        }
        return false;
    }
    ~RtmpServer() { stop(); }
    RtmpServer(const RtmpServer&) = delete;
    RtmpServer& operator=(const RtmpServer&) = delete;

    bool started() const { return running; }
    QString log() { return QString::fromUtf8(process.readAll()) + readFile("error.log"); }
    QString url(const QString& app = "live") const { return QString("rtmp://127.0.0.1:%1/%2").arg(port).arg(app); }
    // The files the "rec" application wrote for `key`, oldest first (one per
    // publishing session).
    QStringList recordings(const QString& key) const {
        QDir rec(folder.filePath("rec"));
        const QStringList names = rec.entryList({key + "-*.flv"}, QDir::Files, QDir::Name);
        QStringList paths;
        for (const QString& name : names) paths << rec.filePath(name);
        return paths;
    }

    // Stops the server: nginx's fast shutdown closes every connection at once.
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        running = false;
    }

    quint16 port = 0;

private:
    QString readFile(const QString& name) {
        QFile f(folder.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir folder;
    QProcess process;
    bool running = false;
};

// The web service a server asks whether a key may publish (nginx's
// on_publish): answers every request with "403 Forbidden", as a platform's
// key check does for a key it does not know. Runs on the thread that made
// it, which must process events while a stream starts.
class KeyChecker {
public:
    KeyChecker() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;  // nginx sends the whole request at once
                    socket->write("HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

private:
    QTcpServer server;
};

// A live camera publishing to `url` (test bars and H.264 in FLV), as an
// encoder in the church's network would; start() again after stop().
class RtmpPublisher {
public:
    explicit RtmpPublisher(const QString& url) : location(url) {}
    ~RtmpPublisher() { stop(); }
    RtmpPublisher(const RtmpPublisher&) = delete;
    RtmpPublisher& operator=(const RtmpPublisher&) = delete;
    bool start() {
        const QString line = QString("videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=180,"
                                     "framerate=30/1 ! openh264enc ! h264parse ! flvmux streamable=true ! "
                                     "rtmp2sink location=\"%1\"")
                                 .arg(location);
        orvessa::ErrorRef error;
        pipeline = orvessa::ElementRef::adopt(gst_parse_launch(line.toUtf8().constData(), error.out()));
        return pipeline && !error &&
               gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    // Stops publishing as an encoder does: end of stream, then the connection closed.
    void stop() {
        if (!pipeline) return;
        gst_element_send_event(pipeline.get(), gst_event_new_eos());
        orvessa::BusRef bus = orvessa::BusRef::adopt(gst_element_get_bus(pipeline.get()));
        orvessa::MessageRef ended = orvessa::MessageRef::adopt(
            gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        pipeline.reset();
    }

private:
    QString location;
    orvessa::ElementRef pipeline;
};

// Plays one stream back: counts the video and audio buffers that arrive and
// keeps the caps of both (as parsed H.264 / AAC, and the decoded picture).
class RtmpReader {
public:
    // `decode` false leaves the pictures undecoded (pictures() stays 0), for
    // measuring the sender's load rather than the player's.
    explicit RtmpReader(const QString& location, bool decode = true) {
        const QByteArray pictures = decode ? "t. ! queue ! openh264dec ! appsink name=picture sync=false " : "";
        const QByteArray description =
            "rtmp2src location=\"" + location.toUtf8() +
            "\" ! flvdemux name=d "
            "d.video ! queue ! h264parse ! tee name=t t. ! queue ! appsink name=h264 sync=false " +
            pictures + "d.audio ! queue ! aacparse ! appsink name=aac sync=false";
        orvessa::ErrorRef error;
        pipeline = orvessa::ElementRef::adopt(gst_parse_launch(description.constData(), error.out()));
        if (!pipeline || error) return;
        for (const char* name : {"h264", "picture", "aac"}) {
            orvessa::ElementRef sink = orvessa::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), name));
            if (sink)
                g_object_set(sink.get(), "emit-signals", FALSE, "max-buffers", keptBuffers, "drop", TRUE, nullptr);
            sinks.push_back(std::move(sink));
        }
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    }
    // What each sink keeps between two drains before it drops: a second of
    // pictures, so that a test busy for a moment (tearing another output
    // down) still counts everything that arrived.
    static constexpr guint keptBuffers = 30;

    ~RtmpReader() {
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }

    // Takes what has arrived without waiting; call it while feeding.
    void drain() {
        for (size_t i = 0; i < sinks.size(); ++i) {
            while (sinks[i]) {
                orvessa::SampleRef s =
                    orvessa::SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(sinks[i].get()), 0));
                if (!s) break;
                ++counts[i];
                if (!caps[i]) caps[i] = orvessa::CapsRef::add(gst_sample_get_caps(s.get()));
            }
        }
    }
    int videoBuffers() const { return counts[0]; }
    int pictures() const { return counts[1]; }
    int audioBuffers() const { return counts[2]; }
    // "name, field=value" of the first caps of each branch.
    QString h264Caps() const { return text(0); }
    QString pictureCaps() const { return text(1); }
    QString aacCaps() const { return text(2); }
    int intField(int branch, const char* field) const {
        int v = -1;
        if (caps[branch]) gst_structure_get_int(gst_caps_get_structure(caps[branch].get(), 0), field, &v);
        return v;
    }

private:
    QString text(int i) const {
        if (!caps[i]) return {};
        gchar* s = gst_caps_to_string(caps[i].get());
        QString out = QString::fromUtf8(s);
        g_free(s);
        return out;
    }
    orvessa::ElementRef pipeline;
    std::vector<orvessa::ElementRef> sinks;
    int counts[3] = {0, 0, 0};
    orvessa::CapsRef caps[3];
};

}  // namespace output_test
