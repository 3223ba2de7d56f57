#pragma once
// A realtime transcription service of the tests' own: a TLS websocket server
// on 127.0.0.1 with a certificate made at test time, trusted by the test
// process only (never by the system). It answers or refuses the upgrade,
// sends whatever frames a test asks for (whole, split or fragmented) and
// records every frame the client sent, checking that each one is masked and
// well formed.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <vector>

// A self-signed certificate for 127.0.0.1 (subject and IP alternative name),
// made by openssl in a temporary folder:
//   openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
//     -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1
struct LiveTestCertificate {
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;
    QString error;

    bool make() {
        const QString keyPath = dir.filePath("key.pem");
        const QString certificatePath = dir.filePath("cert.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                  "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                  "-keyout", keyPath, "-out", certificatePath});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            error = QString::fromLocal8Bit(openssl.readAllStandardError());
            return false;
        }
        QFile keyFile(keyPath), certificateFile(certificatePath);
        if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly)) return false;
        key = QSslKey(keyFile.readAll(), QSsl::Ec);
        certificate = QSslCertificate(certificateFile.readAll());
        return !key.isNull() && !certificate.isNull();
    }
};

// One frame as the client wrote it: the raw bytes and the decoded parts.
struct LiveClientFrame {
    QByteArray raw;
    bool fin = false;
    int opcode = 0;
    bool masked = false;
    QByteArray payload;  // unmasked
    QJsonObject json() const { return QJsonDocument::fromJson(payload).object(); }
};

class LiveTestServer : public QObject {
public:
    // Written instead of the 101 answer when not empty (e.g. a 403 head).
    QByteArray refusal;
    // False: the test writes the upgrade reply itself through send().
    bool answer = true;
    QSslSocket* peer = nullptr;
    QByteArray request;                   // the upgrade request head, separator included
    QByteArray pending;                   // client bytes not yet parsed into frames
    std::vector<LiveClientFrame> frames;  // every frame the client sent, in order
    QStringList faults;                   // malformed client frames, described
    int connections = 0;

    bool listen(const LiveTestCertificate& certificate) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate.certificate);
        tls.setPrivateKey(certificate.key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // the client shows no certificate
        server.setSslConfiguration(tls);
        connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] { accept(); });
        return server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return server.serverPort(); }

    static QByteArray frame(int opcode, const QByteArray& payload, bool fin = true) {
        QByteArray bytes;
        bytes.append(static_cast<char>((fin ? 0x80 : 0) | opcode));
        const quint64 n = static_cast<quint64>(payload.size());
        if (n <= 125) {
            bytes.append(static_cast<char>(n));
        } else if (n < 65536) {
            bytes.append(static_cast<char>(126));
            uchar size[2];
            qToBigEndian<quint16>(static_cast<quint16>(n), size);
            bytes.append(reinterpret_cast<const char*>(size), 2);
        } else {
            bytes.append(static_cast<char>(127));
            uchar size[8];
            qToBigEndian<quint64>(n, size);
            bytes.append(reinterpret_cast<const char*>(size), 8);
        }
        return bytes + payload;
    }

    static QByteArray text(const QJsonObject& object) {
        return frame(1, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    void send(const QByteArray& bytes) {
        peer->write(bytes);
        peer->flush();
    }
    void sendJson(const QJsonObject& object) { send(text(object)); }

    // Text frames of the client, parsed, with the given "type" (all when empty).
    QList<QJsonObject> messages(const QString& type = {}) const {
        QList<QJsonObject> found;
        for (const LiveClientFrame& f : frames) {
            if (f.opcode != 1) continue;
            const QJsonObject object = f.json();
            if (type.isEmpty() || object.value("type").toString() == type) found.append(object);
        }
        return found;
    }

private:
    QSslServer server;

    void accept() {
        while (server.hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection());
            if (!socket) continue;
            ++connections;
            peer = socket;
            request.clear();
            pending.clear();
            frames.clear();
            connect(socket, &QSslSocket::readyRead, this, [this, socket] { read(socket); });
            read(socket);  // bytes that came with the handshake
        }
    }

    void read(QSslSocket* socket) {
        if (socket != peer) return;
        pending += socket->readAll();
        if (request.isEmpty() || !request.endsWith("\r\n\r\n")) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0) return;
            request = pending.left(end + 4);
            pending.remove(0, end + 4);
            if (answer)
                send(refusal.isEmpty() ? QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                                    "Connection: Upgrade\r\n\r\n")
                                       : refusal);
        }
        while (parseFrame()) {
        }
    }

    bool parseFrame() {
        if (pending.size() < 2) return false;
        const auto* b = reinterpret_cast<const uchar*>(pending.constData());
        quint64 length = b[1] & 0x7F;
        qsizetype header = 2;
        if (length == 126) {
            if (pending.size() < 4) return false;
            length = qFromBigEndian<quint16>(b + 2);
            header = 4;
            if (length < 126) faults << "16-bit length used for a short payload";
        } else if (length == 127) {
            if (pending.size() < 10) return false;
            length = qFromBigEndian<quint64>(b + 2);
            header = 10;
            if (length < 65536) faults << "64-bit length used for a payload below 65536";
        }
        LiveClientFrame f;
        f.fin = b[0] & 0x80;
        f.opcode = b[0] & 0x0F;
        f.masked = b[1] & 0x80;
        if (!f.masked) faults << "unmasked client frame";
        if (b[0] & 0x70) faults << "reserved bits set";
        const qsizetype maskAt = header;
        if (f.masked) header += 4;
        if (pending.size() < header + static_cast<qsizetype>(length)) return false;
        f.raw = pending.left(header + static_cast<qsizetype>(length));
        f.payload = f.raw.mid(header);
        if (f.masked)
            for (qsizetype i = 0; i < f.payload.size(); ++i)
                f.payload[i] = static_cast<char>(f.payload[i] ^ b[maskAt + i % 4]);
        pending.remove(0, f.raw.size());
        frames.push_back(f);
        return true;
    }
};
