// The live status bar's figures as text and colour: elapsed time, bitrate
// and how lost pictures read.
#include "i18n/Text.h"
#include "support/TestMain.h"
#include "ui/MinuteTally.h"
#include "ui/StatusFigures.h"

#include <QTest>

// Checks the status bar's formatting and grading functions directly, with no window, mostly
// through tables. Each slot ending in _data fills rows, and QtTest runs the slot of the same name
// once per row, which fetches its columns by name and compares the results. The display language
// is global state that these functions read, so it is set before each row and overridden in the
// tests that compare languages. FigureLevel is registered here because it travels through the
// tables as a QVariant.
Q_DECLARE_METATYPE(FigureLevel)

class StatusFiguresTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before every row, so a language left behind by one row never reaches the
    // next.
    void init() { orvessa_i18n::language() = "es"; }

    void elapsedReadsAsHoursMinutesSeconds_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << "0:00:00";
        // Rounding would give 0:01:00 here.
        QTest::newRow("fractions are dropped") << 59.99 << "0:00:59";
        QTest::newRow("a minute") << 60.0 << "0:01:00";
        // 3723.4 is 1 × 3600 + 2 × 60 + 3, with the .4 dropped.
        QTest::newRow("an hour and a bit") << 3723.4 << "1:02:03";
        QTest::newRow("a long service goes past ten hours") << 36000.0 << "10:00:00";
        QTest::newRow("negative reads as the start") << -5.0 << "0:00:00";
    }
    void elapsedReadsAsHoursMinutesSeconds() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(elapsedText(seconds), text);
    }

    void lostPicturesTurnAmberThenRed_data() {
        QTest::addColumn<quint64>("lost");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<FigureLevel>("level");
        QTest::addColumn<bool>("coloured");
        QTest::newRow("none lost is plain") << quint64(0) << quint64(1800) << FigureLevel::Normal << false;
        QTest::newRow("one lost is amber") << quint64(1) << quint64(1800) << FigureLevel::Amber << true;
        // 18 of 1800 is exactly 1 %, so the limit itself still belongs to amber and 19 is the
        // first count past it.
        QTest::newRow("1 % lost is still amber") << quint64(18) << quint64(1800) << FigureLevel::Amber << true;
        QTest::newRow("over 1 % lost is red") << quint64(19) << quint64(1800) << FigureLevel::Red << true;
        // A total of 0 gives no percentage to compare, so this row pins the result for that case
        // separately.
        QTest::newRow("lost before anything was due is red") << quint64(3) << quint64(0) << FigureLevel::Red << true;
    }
    void lostPicturesTurnAmberThenRed() {
        QFETCH(quint64, lost);
        QFETCH(quint64, total);
        QFETCH(FigureLevel, level);
        QFETCH(bool, coloured);
        QCOMPARE(lossLevel(lost, total), level);
        // An empty colour means plain text; only its presence is checked here, not which colour it
        // is.
        QCOMPARE(!levelColor(level).isEmpty(), coloured);
    }

    // The tally keeps a minute: an event exactly a minute old still counts,
    // one a microsecond older is forgotten, and a count of 0 adds nothing.
    void tallyKeepsOneMinute() {
        MinuteTally tally;
        tally.add(0, 3);
        tally.add(10'000'000, 0);
        tally.add(30'000'000, 2);
        QCOMPARE(tally.total(30'000'000), quint64(5));
        QCOMPARE(tally.total(MinuteTally::minuteUs), quint64(5));
        // The 3 added at time 0 have just expired, leaving the 2 added at 30 s.
        QCOMPARE(tally.total(MinuteTally::minuteUs + 1), quint64(2));
        QCOMPARE(tally.total(30'000'000 + MinuteTally::minuteUs + 1), quint64(0));
        tally.add(100'000'000, 1);
        QCOMPARE(tally.total(100'000'000), quint64(1));
    }

    // Red only for frames lost to someone: an output's viewers, or the
    // congregation while the hall screens show the Program.
    void lossesReadRedOnlyWhenSomeoneLostThem_data() {
        QTest::addColumn<quint64>("preview");
        QTest::addColumn<quint64>("hall");
        QTest::addColumn<bool>("onAir");
        QTest::addColumn<bool>("hallShown");
        QTest::addColumn<FigureLevel>("kept");
        QTest::addColumn<FigureLevel>("missed");  // the tick missing preview + hall of 1800 frames
        // The same 3 of 1800 would be amber by share alone; with nobody watching, both figures
        // stay plain.
        QTest::newRow("start-up with nothing on air is plain")
            << quint64(2) << quint64(1) << false << false << FigureLevel::Normal << FigureLevel::Normal;
        QTest::newRow("hall screens shown: a kept hall picture is red")
            << quint64(0) << quint64(1) << false << true << FigureLevel::Red << FigureLevel::Amber;
        // 30 of 1800 is about 1.7 %, so the missed figure passes the 1 % limit, while the kept one
        // stays amber because only the operator's Preview lost them.
        QTest::newRow("on air: Preview kept is amber")
            << quint64(30) << quint64(0) << true << false << FigureLevel::Amber << FigureLevel::Red;
        QTest::newRow("on air, hall hidden: a kept hall picture is amber")
            << quint64(0) << quint64(3) << true << false << FigureLevel::Amber << FigureLevel::Amber;
        QTest::newRow("nothing kept is plain on air")
            << quint64(0) << quint64(0) << true << true << FigureLevel::Normal << FigureLevel::Normal;
    }
    void lossesReadRedOnlyWhenSomeoneLostThem() {
        QFETCH(quint64, preview);
        QFETCH(quint64, hall);
        QFETCH(bool, onAir);
        QFETCH(bool, hallShown);
        QFETCH(FigureLevel, kept);
        QFETCH(FigureLevel, missed);
        QCOMPARE(keptLevel(preview, hall, onAir, hallShown), kept);
        QCOMPARE(missedLevel(preview + hall, 1800, onAir, hallShown), missed);
    }

    void lossesInPlainWords_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("missed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("Spanish") << "es"
                                 << "Fotogramas perdidos: 3/min"
                                 << QString::fromUtf8(
                                        "Fotogramas no mostrados/min: Vista previa 2 · Pantallas de sala 1");
        QTest::newRow("English") << "en"
                                 << "Dropped frames: 3/min"
                                 << QString::fromUtf8("Frames not shown/min: Preview 2 · Hall screens 1");
    }
    void lossesInPlainWords() {
        QFETCH(QString, language);
        orvessa_i18n::language() = language;
        // QTEST looks up the expected text in the current row's column of that name, so it needs
        // no QFETCH.
        QTEST(missedFigure(3), "missed");
        QTEST(keptFigure(2, 1), "kept");
    }

    // The table of losses would still pass if both levels shared one colour.
    void amberAndRedDiffer() { QVERIFY(levelColor(FigureLevel::Amber) != levelColor(FigureLevel::Red)); }

    void outputFigureInBothLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        // 65.2 s reads as 0:01:05. The output's name is passed in and stays as given in both
        // languages; only the word for lost frames changes.
        QTest::newRow("Spanish") << "es" << QString::fromUtf8("Grabación 0:01:05 · 6012 kbit/s · 3 perdidos");
        QTest::newRow("English") << "en" << QString::fromUtf8("Grabación 0:01:05 · 6012 kbit/s · 3 dropped");
    }
    void outputFigureInBothLanguages() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        orvessa_i18n::language() = language;
        QCOMPARE(outputFigure(QString::fromUtf8("Grabación"), 65.2, 6012, 3), text);
    }
};

// Offscreen is enough because no test here shows a widget, so no X display is started.
SORVANTA_TEST_MAIN(StatusFiguresTest, Offscreen)
#include "tst_statusfigures.moc"
