// The way to more platforms than four destinations: one stream to a relay
// (nginx with the RTMP module, examples/nginx-relay.conf as shipped, its
// push lines pointed at six loopback servers), which sends the same encode
// on to every platform. Each of the six must receive the stream whole.
#include "output/Destination.h"

#include "OutputTestKit.h"
#include "RtmpServer.h"
#include "StreamProbe.h"
#include "support/TestMain.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace output_test;

namespace {

constexpr int platforms = 6;

// The shipped relay configuration made into a template for RtmpServer: its
// own port and folder, and one push line per loopback platform in place of
// the example's.
QByteArray relayTemplate(const QByteArray& shipped, const std::vector<quint16>& platformPorts) {
    QString conf = QString::fromUtf8(shipped);
    conf.replace(QRegularExpression("listen 127\\.0\\.0\\.1:1935;"), "listen 127.0.0.1:@PORT@;");
    conf.replace(QRegularExpression("pid [^;]*;"), "pid @PREFIX@/nginx.pid;");
    conf.replace(QRegularExpression("error_log [^;]*;"), "error_log @PREFIX@/error.log warn;");
    conf.remove(QRegularExpression("^\\s*push rtmp://[^;\\n]*;\\n", QRegularExpression::MultilineOption));
    QString pushes;
    for (quint16 port : platformPorts) pushes += QString("\npush rtmp://127.0.0.1:%1/rec/relayed;").arg(port);
    conf.replace("deny play all;", "deny play all;" + pushes);
    return conf.toUtf8();
}

int videoPackets(const std::vector<Packet>& packets) {
    int n = 0;
    for (const Packet& p : packets) n += p.video ? 1 : 0;
    return n;
}

}  // namespace

class RelayTest : public QObject {
    Q_OBJECT
    QString conf = QString(SORVANTA_TEST_SOURCE_DIR) + "/nginx-rtmp.conf.in";
    QString example = QString(SORVANTA_SOURCE_DIR) + "/examples/nginx-relay.conf";

private slots:
    void relayDeliversOneEncodeToSixPlatforms() {
        std::vector<std::unique_ptr<RtmpServer>> servers;
        std::vector<quint16> ports;
        for (int i = 0; i < platforms; ++i) {
            servers.push_back(std::make_unique<RtmpServer>(conf));
            QVERIFY2(servers.back()->started(), qPrintable(servers.back()->log()));
            ports.push_back(servers.back()->port);
        }
        QFile shipped(example);
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray relayConf = relayTemplate(shipped.readAll(), ports);
        QCOMPARE(relayConf.count("push rtmp://127.0.0.1:"), platforms);
        QTemporaryDir dir;
        QFile relayFile(dir.filePath("relay.conf.in"));
        QVERIFY(relayFile.open(QIODevice::WriteOnly));
        relayFile.write(relayConf);
        relayFile.close();
        RtmpServer relay(relayFile.fileName());
        QVERIFY2(relay.started(), qPrintable(relay.log()));

        // One destination, as the operator sets it: "Otro RTMP" to the relay.
        auto out = Destination::startStream("Otro RTMP", relay.url("relay"), "culto", 640, 360);
        QVERIFY2(out->ok, out->error.c_str());
        const orvessa::Frame picture = solidFrame(640, 360, 30, 30, 200);
        // Eight seconds at the tick's pace, as a service would stream: the
        // relay's pushes connect while it runs and join at a key frame (every
        // 60 pictures), so each platform misses at most the first 60.
        const int frames = 240;
        const std::vector<float> sound = toneBlock(0.2f);
        const int fed = runLiveTicks(
            [&](int i) {
                out->feed(picture, sound, tickNs(i));
                out->poll();
                return out->ok && i + 1 < frames;
            },
            60000);
        QVERIFY2(out->ok, out->error.c_str());
        QCOMPARE(fed, frames);
        out->finish();
        out->awaitEnd(10000000);
        QVERIFY2(out->finished, out->error.c_str());
        out.reset();

        // nginx closes each platform's file once the relay's push ends; then
        // every platform has the stream from its first key frame to its end.
        for (int i = 0; i < platforms; ++i) {
            std::vector<Packet> packets;
            QTRY_VERIFY2_WITH_TIMEOUT(
                (packets = servers[size_t(i)]->recordings("relayed").isEmpty()
                               ? std::vector<Packet>{}
                               : probePackets(servers[size_t(i)]->recordings("relayed").constLast()),
                 videoPackets(packets) >= frames - 60),
                qPrintable(QString("platform %1 received %2 pictures; relay: %3")
                               .arg(i)
                               .arg(videoPackets(packets))
                               .arg(relay.log())),
                30000);
            QVERIFY(int(packets.size()) > videoPackets(packets));  // the sound came along
        }
    }
};

SORVANTA_TEST_MAIN(RelayTest, Offscreen)
#include "tst_relay.moc"
