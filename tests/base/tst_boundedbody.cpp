// Reply bodies read with bounded memory: a body without end, from a server
// that keeps sending, is cut at its cap and never grows the process by more
// than a small part of itself, even while the interface thread is busy and
// reads nothing; a body under the cap arrives whole.
#include "support/HugeReplyServer.h"
#include "support/TestMain.h"

#include "base/BoundedBody.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace sorvanta_test;

namespace {

constexpr qint64 kMB = 1024 * 1024;

// Keeps this thread from handling any event until the server has sent all
// of `size` or has stood still for a second (the client stopped reading).
void stayBusy(const HugeReplyServer& server, qint64 size) {
    QElapsedTimer still, total;
    still.start();
    total.start();
    qint64 seen = server.sent();
    while (seen < size && still.elapsed() < 1000 && total.elapsed() < 60000) {
        QThread::msleep(10);
        if (server.sent() != seen) {
            seen = server.sent();
            still.restart();
        }
    }
}

}  // namespace

class BoundedBodyTest : public QObject {
    Q_OBJECT

private slots:
    void hugeBodyIsCutWithBoundedMemory_data() {
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("busy");
        QTest::newRow("length announced, interface thread free") << true << false;
        QTest::newRow("length announced, interface thread busy") << true << true;
        QTest::newRow("length unknown, interface thread free") << false << false;
        QTest::newRow("length unknown, interface thread busy") << false << true;
    }
    void hugeBodyIsCutWithBoundedMemory() {
        QFETCH(bool, announced);
        QFETCH(bool, busy);
        const qint64 size = 500 * kMB;
        HugeReplyServer server(size, announced);
        QNetworkAccessManager network;
        const qint64 before = residentMemory();
        QVERIFY(before > 0);
        QVERIFY(resetPeakMemory());
        QNetworkReply* reply = network.get(QNetworkRequest(server.origin()));
        bool done = false, wasCut = false;
        qsizetype kept = -1;
        collectBody(reply, kMaxReplyBytes, &network, [&](const QByteArray& body, bool cut) {
            QVERIFY(!done);
            done = true;
            wasCut = cut;
            kept = body.size();
        });
        if (busy) {
            QTRY_VERIFY_WITH_TIMEOUT(done || server.sent() > 0, 20000);
            if (!done) stayBusy(server, size);
        }
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        const qint64 grown = peakMemory() - before;
        QVERIFY2(grown < kCutReplyGrowthLimit, qPrintable(QString("grew by %1 MB").arg(grown / kMB)));
        QVERIFY(wasCut);
        QCOMPARE(kept, 0);
        QVERIFY2(server.sent() < 64 * kMB, qPrintable(QString("%1 MB sent").arg(server.sent() / kMB)));
    }

    void bodyUnderTheCapArrivesWhole_data() {
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced") << true;
        QTest::newRow("length unknown") << false;
    }
    void bodyUnderTheCapArrivesWhole() {
        QFETCH(bool, announced);
        const qint64 size = 3 * kMB + 17;
        HugeReplyServer server(size, announced);
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(server.origin()));
        bool done = false, wasCut = true;
        QByteArray got;
        collectBody(reply, kMaxReplyBytes, &network, [&](const QByteArray& body, bool cut) {
            done = true;
            wasCut = cut;
            got = body;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QVERIFY(!wasCut);
        QCOMPARE(got.size(), size);
        QCOMPARE(got.count(' '), size);
    }

    // A body exactly at the cap is kept; one byte more is cut.
    void theCapItself_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("cut");
        QTest::newRow("at the cap") << kMaxReplyBytes << false;
        QTest::newRow("one byte past") << kMaxReplyBytes + 1 << true;
    }
    void theCapItself() {
        QFETCH(qint64, size);
        QFETCH(bool, cut);
        HugeReplyServer server(size, false);
        QNetworkAccessManager network;
        bool done = false, wasCut = !cut;
        qsizetype kept = -1;
        collectBody(network.get(QNetworkRequest(server.origin())), kMaxReplyBytes, &network,
                    [&](const QByteArray& body, bool c) {
                        done = true;
                        wasCut = c;
                        kept = body.size();
                    });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QCOMPARE(wasCut, cut);
        QCOMPARE(kept, cut ? 0 : size);
    }
};

SORVANTA_TEST_MAIN(BoundedBodyTest, Offscreen)
#include "tst_boundedbody.moc"
