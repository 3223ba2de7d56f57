#pragma once
// A loopback HTTP server on a thread of its own that answers every request
// with "200 OK" and a body of `size` bytes, made as the socket drains: it
// never holds more than a few chunks, so what the client takes in shows in
// the client's memory alone. It runs whatever the test's thread is doing,
// as a distant server would, and stops sending when the client hangs up.
// Stands in for the AI service or API.Bible sending a reply without end.
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <atomic>

namespace sorvanta_test {

class HugeReplyServer {
public:
    // `announced`: the header gives the length; otherwise the body runs
    // until the connection closes.
    HugeReplyServer(qint64 size, bool announced) : size(size), announced(announced) {
        thread.start();
        server.moveToThread(&thread);
        QMetaObject::invokeMethod(
            &server,
            [this] {
                QObject::connect(&server, &QTcpServer::newConnection, &server, [this] { adopt(); });
                server.listen(QHostAddress::LocalHost, 0);
                port = server.serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~HugeReplyServer() {
        QMetaObject::invokeMethod(
            &server,
            [this] {
                for (QTcpSocket* socket : server.findChildren<QTcpSocket*>()) socket->abort();
                server.close();
                server.moveToThread(thread.thread());
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }
    // Body bytes the client's side of the connection has taken so far.
    qint64 sent() const { return sentBytes.load(); }
    int requests() const { return requestCount.load(); }

private:
    static constexpr qint64 kChunk = 64 * 1024;

    // Server thread.
    void adopt() {
        QTcpSocket* socket = server.nextPendingConnection();
        auto* left = new qint64(-1);  // body bytes still to send; -1 before the request came
        QObject::connect(socket, &QObject::destroyed, [left] { delete left; });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, left] {
            socket->readAll();  // the request (and any body) is not looked at
            if (*left >= 0) return;
            ++requestCount;
            *left = size;
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
            if (announced) head += "Content-Length: " + QByteArray::number(size) + "\r\n";
            socket->write(head + "\r\n");
            fill(socket, left);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, left](qint64 written) {
            sentBytes += written;
            fill(socket, left);
        });
    }
    void fill(QTcpSocket* socket, qint64* left) {
        static const QByteArray chunk(kChunk, ' ');
        while (*left > 0 && socket->bytesToWrite() < 4 * kChunk) {
            const qint64 n = std::min(*left, kChunk);
            socket->write(chunk.constData(), n);
            *left -= n;
        }
        // Closes once the rest is written.
        if (*left == 0 && socket->state() == QAbstractSocket::ConnectedState) socket->disconnectFromHost();
    }

    const qint64 size;
    const bool announced;
    QThread thread;
    QTcpServer server;
    quint16 port = 0;
    std::atomic<qint64> sentBytes{0};
    std::atomic<int> requestCount{0};
};

// The most a reply cut at the cap may add to the process. Cut, a 500 MB
// reply adds a few megabytes on an idle machine and has reached 65 MB on a
// saturated one, where the client's reads lag behind what the loopback
// brings in; read whole, it adds 500 MB and more.
inline constexpr qint64 kCutReplyGrowthLimit = 96 * 1024 * 1024;

// This process's resident memory, and the most it held since the last
// resetPeakMemory(), in bytes (0 when /proc cannot tell).
inline qint64 memoryField(const char* name) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name)) return line.mid(qstrlen(name)).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}
inline qint64 residentMemory() {
    return memoryField("VmRSS:");
}
inline qint64 peakMemory() {
    return memoryField("VmHWM:");
}
// Starts the peak over from the memory held now.
inline bool resetPeakMemory() {
    QFile refs("/proc/self/clear_refs");
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}  // namespace sorvanta_test
