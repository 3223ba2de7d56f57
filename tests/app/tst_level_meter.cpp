// The Audio tab's level meters: the dB rules (scale, bands, peak hold, the
// gain read-out) as tables, then the real widget painted with the
// application style sheet: one bar per channel, the scale's marks, a peak
// mark that falls back after 1.5 s, and a read-out that stays legible
// whatever colour the bars show.
#include "app/Startup.h"
#include "media/Meter.h"
#include "support/Contrast.h"
#include "support/TestMain.h"
#include "ui/LevelMeter.h"

#include <QApplication>
#include <QImage>
#include <cmath>

using sorvanta_test::bestContrast;
using sorvanta_test::contrast;

namespace {

// Checks the level rules as plain functions and then the meter built on them. Each _data slot
// fills the table its namesake fetches row by row, calling peakDb, meterFraction, meterBand,
// PeakHold or gainText directly. Other slots build a LevelMeter and read back its accessors or the
// pixels of a grab, turned into RGB32 so that colours compare without alpha. Times are passed in
// as microseconds, so holds are tested without waiting.
QImage paint(LevelMeter& meter) {
    return meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class LevelMeterTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qApp->setStyleSheet(startup::styleSheet()); }

    void peakInDb_data() {
        QTest::addColumn<double>("peak");
        QTest::addColumn<double>("db");
        QTest::addColumn<double>("fraction");
        QTest::newRow("full scale is 0 dBFS at the right end") << 1.0 << 0.0 << 1.0;
        // 20 * log10(0.1) = -20, and on a scale of 60 dB that is (-20 + 60) / 60 = 2/3.
        QTest::newRow("0.1 is -20 dBFS, two thirds along") << 0.1 << -20.0 << 2.0 / 3.0;
        QTest::newRow("0.5 is -6.02 dBFS") << 0.5 << -6.0206 << 0.89966;
        QTest::newRow("0.001 is the -60 dBFS floor") << 0.001 << -60.0 << 0.0;
        QTest::newRow("below the floor stays on it") << 0.00001 << -60.0 << 0.0;
        QTest::newRow("silence is the floor") << 0.0 << -60.0 << 0.0;
        QTest::newRow("NaN is the floor") << std::nan("") << -60.0 << 0.0;
        // Only the fraction is clamped at the top: the level keeps its +6.02 dB, which unclamped
        // would reach 1.1 of the bar.
        QTest::newRow("over full scale is clamped to the end") << 2.0 << 6.0206 << 1.0;
    }
    void peakInDb() {
        QFETCH(double, peak);
        QFETCH(double, db);
        QFETCH(double, fraction);
        QVERIFY2(std::abs(peakDb(peak) - db) < 1e-3, qPrintable(QString::number(peakDb(peak))));
        QVERIFY(std::abs(meterFraction(peakDb(peak)) - fraction) < 1e-4);
    }

    void bands_data() {
        QTest::addColumn<double>("db");
        QTest::addColumn<int>("band");
        // Each band includes its lower limit, so -18 is already amber and -6 already red, while a
        // peak of 0.5 stays just under red.
        QTest::newRow("-18.01 dBFS green") << -18.01 << 0;
        QTest::newRow("-18 dBFS amber") << -18.0 << 1;
        QTest::newRow("-6.02 dBFS (a peak of 0.5) amber") << -6.0206 << 1;
        QTest::newRow("-6 dBFS red") << -6.0 << 2;
        QTest::newRow("the floor green") << -60.0 << 0;
    }
    void bands() {
        QFETCH(double, db);
        QFETCH(int, band);
        QCOMPARE(meterBand(db), band);
    }

    void peakHold_data() {
        QTest::addColumn<QList<double>>("levels");  // one level every 500 ms
        QTest::addColumn<QList<double>>("held");
        QTest::newRow("rises at once") << QList<double>{-30, -10} << QList<double>{-30, -10};
        // The top at 0 s holds at 0.5 s and 1.0 s. At 1.5 s the mark takes that moment's -45, not
        // the -40 seen during the hold, and -45 then starts a hold of its own, so -50 doesn't
        // show.
        QTest::newRow("holds 1.5 s, then falls back to the level of that moment")
            << QList<double>{-6, -40, -40, -45, -50} << QList<double>{-6, -6, -6, -45, -45};
        // The -10 arrives at 1.0 s, so the mark stays until 2.5 s. Counted from the first -20 it
        // would have fallen at 1.5 s, the fourth level.
        QTest::newRow("a new top during the hold starts the hold again")
            << QList<double>{-20, -30, -10, -30, -30, -30} << QList<double>{-20, -20, -10, -10, -10, -30};
    }
    void peakHold() {
        QFETCH(QList<double>, levels);
        QFETCH(QList<double>, held);
        PeakHold hold;
        QList<double> seen;
        qint64 now = 1'000'000'000;
        for (double level : levels) {
            hold.update(level, now);
            seen << hold.db;
            now += 500'000;
        }
        QCOMPARE(seen, held);
    }

    void gainReadOut_data() {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("unity") << 100 << QString::fromUtf8("100 % · 0.0 dB");
        QTest::newRow("double") << 200 << QString::fromUtf8("200 % · +6.0 dB");
        // Negative values use the true minus sign, not the ASCII hyphen, so the text must match to
        // the character.
        QTest::newRow("half") << 50 << QString::fromUtf8("50 % · −6.0 dB");
        QTest::newRow("off") << 0 << QString::fromUtf8("0 % · −∞ dB");
    }
    void gainReadOut() {
        QFETCH(int, percent);
        QFETCH(QString, text);
        QCOMPARE(gainText(percent), text);
    }

    void eachChannelHasItsOwnBar() {
        LevelMeter meter(2);
        meter.resize(420, meter.sizeHint().height());
        const double peaks[2] = {1.0, 0.01};  // 0 dBFS and -40 dBFS
        meter.setPeaks(peaks, 1'000'000);
        const QImage image = paint(meter);
        const QRect left = meter.barRect(0), right = meter.barRect(1);
        QVERIFY(!left.intersects(right));
        const int y0 = left.center().y(), y1 = right.center().y();
        // Left: red near the right end. Right: green up to a third, then the empty track.
        QCOMPARE(image.pixelColor(meter.tickX(-2), y0), QColor("#d6453d"));
        // The same full bar is red at -2 and amber at -15: colour goes by position along the
        // scale, not by the channel's level.
        QCOMPARE(image.pixelColor(meter.tickX(-15), y0), QColor("#e3b23c"));
        // -40 dBFS fills (-40 + 60) / 60 = a third of the bar, so -45 lies inside the fill and -30
        // beyond it.
        QCOMPARE(image.pixelColor(meter.tickX(-45), y1), QColor("#29a782"));
        QCOMPARE(image.pixelColor(meter.tickX(-30), y1), QColor(0x17, 0x27, 0x3a));
        QCOMPARE(meter.level(0), 0.0);
        QCOMPARE(meter.level(1), -40.0);
        QCOMPARE(meter.value(), 100);
    }

    void scaleIsMarkedAtItsSixLevels() {
        LevelMeter meter(2);
        meter.resize(420, meter.sizeHint().height());
        const QImage image = paint(meter);
        const QColor background = image.pixelColor(0, image.height() - 1);
        const int below = meter.barRect(1).bottom() + 3;
        QList<int> xs;
        for (double db : meterTicks) {
            const int x = meter.tickX(db);
            xs << x;
            QVERIFY2(contrast(image.pixelColor(x, below), background) > 3.0, qPrintable(QString::number(db)));
        }
        // Marks in order, and -12 and -6 apart enough to tell.
        QVERIFY(std::is_sorted(xs.begin(), xs.end()));
        // 6 dB is a tenth of the 60 dB scale, so a gap of 20 pixels needs a bar about 200 pixels
        // wide.
        QVERIFY(xs[4] - xs[3] >= 20);
        // QRect::right() is the last column inside the bar, so the 0 dB mark must land on it and
        // not one pixel past.
        QCOMPARE(xs.last(), meter.barRect(0).right());
    }

    void peakMarkFallsBackAfterOneAndAHalfSeconds() {
        LevelMeter meter(2);
        const double loud[2] = {0.5, 0.5}, quiet[2] = {0.01, 0.01};
        meter.setPeaks(loud, 10'000'000);
        // One second after the loud peaks the hold still runs, so the mark and the text keep -6.0
        // dB although the level is already -40.
        meter.setPeaks(quiet, 11'000'000);
        QVERIFY(std::abs(meter.held(0) + 6.02) < 0.01);
        QCOMPARE(meter.text(), QString::fromUtf8("−6.0 dB"));
        // 1.6 s after the loud peaks the hold is over; the quiet update in between did not extend
        // it.
        meter.setPeaks(quiet, 11'600'000);
        QCOMPARE(meter.held(0), -40.0);
        QCOMPARE(meter.text(), QString::fromUtf8("−40.0 dB"));
        // Clearing drops the mark to the floor at once, although the -40 was taken only 0.1 s
        // earlier and would otherwise still be held.
        meter.clear(11'700'000);
        QCOMPARE(meter.held(1), -60.0);
        QCOMPARE(meter.text(), QString::fromUtf8("−∞ dB"));
    }

    void readOutIsLegibleOnEveryBand_data() {
        // The peaks fall well inside their bands: 0.05 is about -26 dBFS, 0.3 about -10.5 and 0.9
        // about -0.9.
        QTest::addColumn<double>("peak");
        QTest::newRow("green") << 0.05;
        QTest::newRow("amber") << 0.3;
        QTest::newRow("red") << 0.9;
    }
    void readOutIsLegibleOnEveryBand() {
        QFETCH(double, peak);
        LevelMeter meter(2);
        meter.resize(420, meter.sizeHint().height());
        const double peaks[2] = {peak, peak};
        meter.setPeaks(peaks, 1'000'000);
        const QImage image = paint(meter);
        // Clipped to the image, so that no pixel outside the grab is read.
        const QRect text = meter.textRect() & image.rect();
        for (int c = 0; c < 2; ++c) QVERIFY(!text.intersects(meter.barRect(c)));
        // The corner pixel stands for the background, which holds only while no glyph reaches the
        // top right of the text's rectangle.
        const QColor background = image.pixelColor(text.topRight());
        const double best = bestContrast(image, text, background);
        QVERIFY2(best >= 7.0, qPrintable(QString("contrast %1:1").arg(best)));
    }
};

SORVANTA_TEST_MAIN(LevelMeterTest, Offscreen)
#include "tst_level_meter.moc"
