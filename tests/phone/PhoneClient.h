#pragma once
// Clients of the caption server for its tests and bench, on loopback:
// one raw request with its whole answer (or the server's hang-up), and an
// event-stream reader that parses chunked HTTP/1.1 and Server-Sent Events
// as a phone's browser does. Every wait is bounded and returns on the event.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QTcpSocket>
#include <QTest>

#include <functional>

namespace phone_test {

struct Reply {
    int status = 0;                        // 0: no status line came
    QMap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
    bool closed = false;  // the server hung up
};

// Splits "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody" into `reply`; false while the
// head is incomplete.
inline bool parseHead(const QByteArray& bytes, Reply& reply, qsizetype& bodyStart) {
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0) return false;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    reply.status = status.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) reply.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    bodyStart = end + 4;
    return true;
}

// Sends `raw` as it is and reads until the answer is complete (by its
// Content-Length, or HEAD) or the server closes; at most `timeoutMs`.
inline Reply request(quint16 port, const QByteArray& raw, int timeoutMs = 10000, bool head = false) {
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs)) {
        reply.closed = true;
        return reply;
    }
    socket.write(raw);
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (socket.bytesToWrite() > 0) socket.waitForBytesWritten(50);
        if (socket.waitForReadyRead(50)) bytes += socket.readAll();
        qsizetype start = 0;
        if (parseHead(bytes, reply, start)) {
            const qsizetype length = reply.headers.value("content-length", "-1").toLongLong();
            reply.body = bytes.mid(start);
            if (head || (length >= 0 && reply.body.size() >= length)) return reply;
        }
        if (socket.state() != QAbstractSocket::ConnectedState) {
            bytes += socket.readAll();
            if (parseHead(bytes, reply, start)) reply.body = bytes.mid(start);
            reply.closed = true;
            return reply;
        }
    }
    return reply;
}

inline QByteArray get(const QByteArray& target, const QByteArray& extra = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

struct Event {
    QByteArray id;
    QByteArray type;  // "message" unless named
    QByteArray data;
};

// One phone's event stream: GET /events, then every event as it comes.
// Lives on the thread that made it; its socket is read by that thread's
// event loop (wait() spins it).
class EventStream {
public:
    EventStream(quint16 port, const QByteArray& language, const QByteArray& lastId = {}, bool byQuery = false) {
        QByteArray target = "/events?lang=" + language;
        QByteArray extra;
        if (!lastId.isEmpty()) {
            if (byQuery)
                target += "&last=" + lastId;
            else
                extra = "Last-Event-ID: " + lastId + "\r\n";
        }
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { take(socket.readAll()); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write(get(target, extra));
    }

    // Events other than pings, oldest first.
    QList<Event> events;
    int pings = 0;
    int status = 0;
    // Called on each event (pings included) as it is parsed.
    std::function<void(const Event&)> onEvent = [](const Event&) {};

    QList<Event> captions() const {
        QList<Event> out;
        for (const Event& e : events)
            if (e.type == "message") out.append(e);
        return out;
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    bool wait(const std::function<bool()>& done, int timeoutMs = 10000) { return QTest::qWaitFor(done, timeoutMs); }
    bool waitCaptions(int count, int timeoutMs = 10000) {
        return wait([&] { return captions().size() >= count; }, timeoutMs);
    }
    void close() { socket.abort(); }

private:
    void take(const QByteArray& bytes) {
        raw += bytes;
        if (status == 0) {
            Reply head;
            qsizetype start = 0;
            if (!parseHead(raw, head, start)) return;
            status = head.status;
            chunked = head.headers.value("transfer-encoding") == "chunked";
            raw.remove(0, start);
        }
        // Chunked transfer: "<hex size>\r\n<bytes>\r\n" … "0\r\n\r\n".
        while (chunked) {
            const qsizetype line = raw.indexOf("\r\n");
            if (line < 0) break;
            bool ok = false;
            const qsizetype size = raw.left(line).toLongLong(&ok, 16);
            if (!ok || raw.size() < line + 2 + size + 2) break;
            text += raw.mid(line + 2, size);
            raw.remove(0, line + 2 + size + 2);
        }
        if (!chunked) {
            text += raw;
            raw.clear();
        }
        parseEvents();
    }

    void parseEvents() {
        for (qsizetype end = text.indexOf("\n\n"); end >= 0; end = text.indexOf("\n\n")) {
            const QByteArray block = text.left(end);
            text.remove(0, end + 2);
            Event event;
            event.type = "message";
            bool any = false;
            for (const QByteArray& line : block.split('\n')) {
                if (line.startsWith(':')) continue;
                const qsizetype colon = line.indexOf(':');
                const QByteArray field = line.left(colon), value = line.mid(colon + 1).trimmed();
                if (field == "id") event.id = value;
                if (field == "event") event.type = value;
                if (field == "data") {
                    event.data += (event.data.isEmpty() ? QByteArray() : QByteArray("\n")) + value;
                    any = true;
                }
            }
            if (!any) continue;  // "retry:" and comments dispatch nothing
            if (event.type == "ping")
                ++pings;
            else
                events.append(event);
            onEvent(event);
        }
    }

    QTcpSocket socket;
    QByteArray raw;   // bytes not yet unchunked
    QByteArray text;  // event text not yet parsed
    bool chunked = false;
};

}  // namespace phone_test
