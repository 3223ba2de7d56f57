#pragma once
// A stand-in for the AI service inside the test process: an HTTP/1.1 server
// on 127.0.0.1 that speaks the service's wire format (JSON and multipart
// requests, "/v1/responses" output items, raw 24 kHz PCM speech, error bodies
// with an "x-request-id" header). Point the program at it with
// setAiServiceOrigin(service.origin()).
//
// Each complete request is recorded in `requests` and answered by `handler`.
// A reply can be delayed (`delayMs`), or held (`hold`) until the test calls
// answer(index, reply) — or forever, which lets the client's transfer timeout
// fire. Connections are kept alive like the real service's.
//
// Threads: the test's thread only (the server runs in its event loop).
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cctype>
#include <functional>
#include <map>
#include <memory>

struct FakeRequest {
    struct Part {
        QByteArray disposition;  // the Content-Disposition value
        QByteArray contentType;  // empty when the part has none
        QByteArray body;
        int headerCount = 0;  // how many header lines the part carries
    };

    QByteArray method;
    QByteArray path;                        // with the query, e.g. "/v1/responses"
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    qint64 receivedAtMs = 0;  // since the service was made

    QByteArray header(const char* name) const { return headers.value(QByteArray(name).toLower()); }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // What a translation request asks to translate: its input after "New text: ".
    QString newText() const {
        const QString input = json().value("input").toString();
        return input.mid(input.indexOf("New text: ") + 10);
    }

    // The parts of a multipart/form-data body, in order (empty for other bodies).
    QList<Part> parts() const {
        QList<Part> out;
        const QByteArray type = header("content-type");
        const qsizetype at = type.indexOf("boundary=");
        if (!type.startsWith("multipart/form-data") || at < 0) return out;
        QByteArray boundary = type.mid(at + 9);
        if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
        const QByteArray delimiter = "--" + boundary;
        qsizetype pos = body.indexOf(delimiter);
        while (pos >= 0) {
            pos += delimiter.size();
            if (body.mid(pos, 2) == "--") break;
            pos += 2;  // CRLF after the delimiter
            const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
            const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd);
            if (headEnd < 0 || next < 0) break;
            Part part;
            for (const QByteArray& line : body.mid(pos, headEnd - pos).split('\n')) {
                const QByteArray l = line.trimmed();
                const qsizetype colon = l.indexOf(':');
                if (colon < 0) continue;
                ++part.headerCount;
                const QByteArray name = l.left(colon).trimmed().toLower();
                if (name == "content-disposition") part.disposition = l.mid(colon + 1).trimmed();
                if (name == "content-type") part.contentType = l.mid(colon + 1).trimmed();
            }
            part.body = body.mid(headEnd + 4, next - headEnd - 4);
            out.append(part);
            pos = next + 2;
        }
        return out;
    }

    // The body of the multipart field whose disposition names `name`.
    QByteArray field(const char* name) const {
        const QByteArray key = QByteArray("name=\"") + name + '"';
        for (const Part& part : parts())
            if (part.disposition.contains(key)) return part.body;
        return {};
    }
};

struct FakeReply {
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool hold = false;

    // {"text": transcript} — a transcription reply.
    static FakeReply transcript(const QString& text) { return withJson(QJsonObject{{"text", text}}); }
    // A "/v1/responses" reply: a reasoning item (to be skipped), then one
    // message whose content holds the pieces as "output_text" items, with a
    // refusal-like piece of another type in between.
    static FakeReply response(const QStringList& pieces) {
        QJsonArray content;
        for (const QString& piece : pieces) {
            content.append(QJsonObject{{"type", "output_text"}, {"text", piece}, {"annotations", QJsonArray()}});
            content.append(QJsonObject{{"type", "output_note"}, {"text", "[not for the screen]"}});
        }
        QJsonArray output;
        output.append(
            QJsonObject{{"type", "reasoning"},
                        {"id", "rs_1"},
                        {"content", QJsonArray{QJsonObject{{"type", "reasoning_text"}, {"text", "thinking"}}}}});
        output.append(QJsonObject{{"type", "message"}, {"role", "assistant"}, {"content", content}});
        return withJson(QJsonObject{{"object", "response"}, {"status", "completed"}, {"output", output}});
    }
    // {"error": {"message", "type", "code"}} with an optional request id.
    static FakeReply error(int status, const QString& type, const QString& code, const QByteArray& requestId = {}) {
        QJsonObject error{{"message", "fake failure " + code}, {"type", type}, {"code", code}};
        FakeReply reply = withJson(QJsonObject{{"error", error}});
        reply.status = status;
        if (!requestId.isEmpty()) reply.headers.append({"x-request-id", requestId});
        return reply;
    }
    // Raw 24 kHz 16-bit mono speech of `bytes` bytes (a soft tone).
    static FakeReply speech(qsizetype bytes) {
        FakeReply reply;
        reply.contentType = "application/octet-stream";
        reply.body = QByteArray(bytes, '\0');
        for (qsizetype i = 0; i + 1 < bytes; i += 2) reply.body[i + 1] = static_cast<char>((i / 2) % 40 < 20 ? 8 : -8);
        return reply;
    }
    static FakeReply withJson(const QJsonObject& object) {
        FakeReply reply;
        reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
        return reply;
    }
    FakeReply delayed(int ms) const {
        FakeReply copy = *this;
        copy.delayMs = ms;
        return copy;
    }
    static FakeReply held() {
        FakeReply reply;
        reply.hold = true;
        return reply;
    }
};

class FakeAiService : public QObject {
public:
    FakeAiService() {
        clock.start();
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) adopt(socket);
        });
    }

    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }

    // Answers every request; the default answers 200 "{}".
    std::function<FakeReply(const FakeRequest&)> handler = [](const FakeRequest&) { return FakeReply(); };
    QList<FakeRequest> requests;

    QList<FakeRequest> requestsTo(const QByteArray& path) const {
        QList<FakeRequest> out;
        for (const FakeRequest& request : requests)
            if (request.path == path) out.append(request);
        return out;
    }
    int countTo(const QByteArray& path) const { return static_cast<int>(requestsTo(path).size()); }

    // Indexes (into `requests`) of the requests held and not yet answered.
    QList<int> heldRequests() const {
        QList<int> out;
        for (const auto& [index, socket] : heldSockets)
            if (socket) out.append(index);
        return out;
    }

    // Answers the held request number `index` of `requests` now (or after
    // the reply's delay).
    void answer(int index, const FakeReply& reply) {
        const auto held = heldSockets.find(index);
        if (held == heldSockets.end()) return;
        QPointer<QTcpSocket> socket = held->second;
        heldSockets.erase(held);
        if (socket) send(socket, reply);
    }

    qint64 elapsedMs() const { return clock.elapsed(); }

private:
    void adopt(QTcpSocket* socket) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            while (takeRequest(socket, *buffer)) {
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // Parses one complete request off the front of `buffer`; false when more
    // bytes are needed or the bytes are not HTTP (the connection is closed).
    bool takeRequest(QTcpSocket* socket, QByteArray& buffer) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (buffer.size() > 65536 || (!buffer.isEmpty() && !std::isalpha(static_cast<unsigned char>(buffer[0]))))
                socket->abort();
            return false;
        }
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            socket->abort();
            return false;
        }
        FakeRequest request;
        request.method = requestLine[0];
        request.path = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.header("content-length").toLongLong();
        if (buffer.size() < headEnd + 4 + length) return false;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        request.receivedAtMs = clock.elapsed();
        requests.append(request);
        const FakeReply reply = handler(request);
        if (reply.hold)
            heldSockets[static_cast<int>(requests.size() - 1)] = socket;
        else
            send(socket, reply);
        return true;
    }

    void send(QPointer<QTcpSocket> socket, const FakeReply& reply) {
        if (reply.delayMs > 0) {
            FakeReply now = reply;
            now.delayMs = 0;
            QTimer::singleShot(reply.delayMs, this, [this, socket, now] {
                if (socket) send(socket, now);
            });
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason(reply.status) + "\r\n";
        out += "Content-Type: " + reply.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        out += "Connection: keep-alive\r\n\r\n" + reply.body;
        socket->write(out);
    }

    static QByteArray reason(int status) {
        switch (status) {
        case 200:
            return "OK";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
        }
    }

    QTcpServer server;
    QElapsedTimer clock;
    std::map<int, QPointer<QTcpSocket>> heldSockets;
};
