// The caption lag readout's arithmetic: the latest figure, the worst of the
// last minute, the colour thresholds and the figures as the operator reads them.
#include "ai/CaptionLag.h"

#include "support/TestMain.h"

#include <QTest>

using Samples = QList<QPair<qint64, qint64>>;  // (shown at ms, lag ms)

// Qt Test runs the slot ending in "_data" first and then calls the slot of the same name once per
// row. Rows share no state: the lag test builds a new CaptionLag for each row, and the other two
// tests call functions that need no object.
class CaptionLagTest : public QObject {
    Q_OBJECT
private slots:
    void worstLooksOneMinuteBack_data() {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("latest");
        QTest::addColumn<qint64>("worst");
        QTest::newRow("one caption is latest and worst")
            << Samples{{1000, 3200}} << qint64(1000) << qint64(3200) << qint64(3200);
        QTest::newRow("worst of three within the minute")
            << Samples{{1000, 3000}, {5000, 4100}, {9000, 2500}} << qint64(9000) << qint64(2500) << qint64(4100);
        // The window includes its far edge: 61000 - 1000 is exactly 60000 ms, so the 9000 still
        // beats the 2000.
        QTest::newRow("a bad caption 60 s ago still counts")
            << Samples{{1000, 9000}, {61000, 2000}} << qint64(61000) << qint64(2000) << qint64(9000);
        // One millisecond more, 60001, puts the first caption outside the window.
        QTest::newRow("a bad caption over 60 s ago is forgotten")
            << Samples{{1000, 9000}, {61001, 2000}} << qint64(61001) << qint64(2000) << qint64(2000);
        // No caption arrives after 30000, so the window has to be measured from the time passed to
        // worst(). At 70000 the first sample is 69000 ms old and the second 40000.
        QTest::newRow("asked later, the old worst has aged out")
            << Samples{{1000, 9000}, {30000, 2000}} << qint64(70000) << qint64(2000) << qint64(2000);
        // "Latest" goes by the order of adding, not by the greatest time, and the sample stamped
        // 10 s earlier must not push out the 7000.
        QTest::newRow("a clock stepping back counts as no time passing")
            << Samples{{50000, 7000}, {40000, 1000}} << qint64(50000) << qint64(1000) << qint64(7000);
        QTest::newRow("a negative lag (clocks disagree) reads 0")
            << Samples{{1000, -300}} << qint64(1000) << qint64(0) << qint64(0);
    }
    void worstLooksOneMinuteBack() {
        QFETCH(Samples, samples);
        QFETCH(qint64, now);
        QFETCH(qint64, latest);
        QFETCH(qint64, worst);
        CaptionLag lag;
        QVERIFY(lag.empty());
        for (const auto& [at, ms] : samples) lag.add(at, ms);
        QVERIFY(!lag.empty());
        QCOMPARE(lag.latest(), latest);
        QCOMPARE(lag.worst(now), worst);
    }

    // Both limits belong to the calmer level, so each is tested at its exact value and one
    // millisecond above.
    void colourTurnsAmberOver5sAndRedOver8s_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("level");
        QTest::newRow("3.2 s normal") << qint64(3200) << int(CaptionLag::Level::Normal);
        QTest::newRow("exactly 5 s still normal") << qint64(5000) << int(CaptionLag::Level::Normal);
        QTest::newRow("5.001 s amber") << qint64(5001) << int(CaptionLag::Level::Amber);
        QTest::newRow("exactly 8 s amber") << qint64(8000) << int(CaptionLag::Level::Amber);
        QTest::newRow("8.001 s red") << qint64(8001) << int(CaptionLag::Level::Red);
    }
    void colourTurnsAmberOver5sAndRedOver8s() {
        QFETCH(qint64, ms);
        QFETCH(int, level);
        QCOMPARE(int(CaptionLag::level(ms)), level);
    }

    // The caller passes the decimal sign, so the expected texts hold under any system locale.
    void secondsRoundToTheNearestTenth_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QChar>("decimal");
        QTest::addColumn<QString>("text");
        QTest::newRow("3200 ms with a comma") << qint64(3200) << QChar(',') << "3,2";
        QTest::newRow("4149 ms rounds down") << qint64(4149) << QChar('.') << "4.1";
        QTest::newRow("4150 ms rounds up") << qint64(4150) << QChar('.') << "4.2";
        // 99.6 tenths round to 100, so rounding has to come before the split into seconds and
        // tenths; the other way round the tenths would reach 10 without a carry.
        QTest::newRow("9960 ms carries into the seconds") << qint64(9960) << QChar(',') << "10,0";
        QTest::newRow("0 ms") << qint64(0) << QChar(',') << "0,0";
        QTest::newRow("negative reads 0") << qint64(-80) << QChar('.') << "0.0";
    }
    void secondsRoundToTheNearestTenth() {
        QFETCH(qint64, ms);
        QFETCH(QChar, decimal);
        QFETCH(QString, text);
        QCOMPARE(CaptionLag::seconds(ms, decimal), text);
    }
};

SORVANTA_TEST_MAIN(CaptionLagTest, Offscreen)
#include "tst_captionlag.moc"
