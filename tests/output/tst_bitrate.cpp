// The bitrate an output shows: kilobits per second of what its muxer handed
// on, sampled about once a second of the tick clock.
#include "output/BitrateSample.h"
#include "support/TestMain.h"

#include <QTest>

using Reading = QPair<qint64, quint64>;  // tick clock (µs), bytes sent so far

class BitrateTest : public QObject {
    Q_OBJECT
private slots:
    void bitrateIsKilobitsPerSecond_data() {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<qint64>("us");
        QTest::addColumn<int>("kbps");
        QTest::newRow("6 Mbit/s over one second") << quint64(750000) << qint64(1000000) << 6000;
        QTest::newRow("over half a second") << quint64(375000) << qint64(500000) << 6000;
        QTest::newRow("rounded") << quint64(1000) << qint64(3000000) << 3;
        QTest::newRow("nothing sent") << quint64(0) << qint64(1000000) << 0;
        QTest::newRow("no time passed") << quint64(5000) << qint64(0) << 0;
    }
    void bitrateIsKilobitsPerSecond() {
        QFETCH(quint64, bytes);
        QFETCH(qint64, us);
        QFETCH(int, kbps);
        QCOMPARE(kbitPerSecond(bytes, us), kbps);
    }

    // Each row reads the sample at the given times and bytes; the rate it
    // gives after the last reading.
    void theRateIsRenewedOncePerSecond_data() {
        QTest::addColumn<QList<Reading>>("readings");
        QTest::addColumn<int>("kbps");
        QTest::newRow("a first reading shows nothing yet") << QList<Reading>{{5000000, 1000}} << 0;
        QTest::newRow("under a second keeps the last rate") << QList<Reading>{{1000000, 0}, {1999999, 750000}} << 0;
        QTest::newRow("a second gives the rate") << QList<Reading>{{1000000, 0}, {2000000, 750000}} << 6000;
        QTest::newRow("the next second is measured from the last sample")
            << QList<Reading>{{1000000, 0}, {2000000, 750000}, {3000000, 1125000}} << 3000;
        QTest::newRow("a clock that went back starts again and keeps the rate")
            << QList<Reading>{{1000000, 0}, {2000000, 750000}, {500000, 750000}, {1200000, 900000}} << 6000;
    }
    void theRateIsRenewedOncePerSecond() {
        QFETCH(QList<Reading>, readings);
        QFETCH(int, kbps);
        BitrateSample sample;
        int shown = -1;
        for (const Reading& r : readings) shown = sample.kbps(r.first, r.second);
        QCOMPARE(shown, kbps);
    }
};

SORVANTA_TEST_MAIN(BitrateTest, Offscreen)
#include "tst_bitrate.moc"
