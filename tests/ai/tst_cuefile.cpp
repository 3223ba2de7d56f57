// The WebVTT transcript file: a header at once, then whole cues written and
// flushed as each ends, so the file read at any moment is valid; cue text
// escaped and without the empty lines that would end a cue early.
#include "ai/CueFile.h"

#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Opens the file afresh on each call, so it sees what has really left the writer's buffers while
// CueFile still has the file open. The marker text keeps a file that can't be opened from passing
// for an empty one.
QString contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<unreadable>");
}

}  // namespace

// The tests share one temporary folder, deleted with the test object, so each test writes under a
// file name of its own.
class CueFileTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void timestampsCountHoursMinutesSecondsAndMilliseconds_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00.000";
        QTest::newRow("1.5 s") << qint64(1500) << "00:00:01.500";
        // 3600000 + 60000 + 1000 + 7 ms, one of each unit, so a mixed-up divisor shows.
        QTest::newRow("one hour, one minute, one second, 7 ms") << qint64(3661007) << "01:01:01.007";
        QTest::newRow("past 99 hours the hours grow") << qint64(360000000) << "100:00:00.000";
        QTest::newRow("negative reads zero") << qint64(-5) << "00:00:00.000";
    }
    void timestampsCountHoursMinutesSecondsAndMilliseconds() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(CueFile::timestamp(ms), text);
    }

    void payloadIsEscapedAndHasNoEmptyLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("payload");
        QTest::newRow("plain") << "Grace to you"
                               << "Grace to you";
        // The ampersand has to be escaped before the angle brackets, or the "&" of "&lt;" would be
        // escaped a second time.
        QTest::newRow("markup characters escaped") << "a <b> & c"
                                                   << "a &lt;b&gt; &amp; c";
        QTest::newRow("an arrow cannot start a timing line") << "x --> y"
                                                             << "x --&gt; y";
        // In WebVTT an empty line ends the cue, so "two" would otherwise fall outside it.
        QTest::newRow("blank line between phrases folded") << "one\n\ntwo"
                                                           << "one\ntwo";
        QTest::newRow("carriage returns are line breaks") << "one\r\ntwo\rthree"
                                                          << "one\ntwo\nthree";
        // Lines of spaces count as empty too, which leaves no payload at all.
        QTest::newRow("only blanks is nothing") << " \n \n"
                                                << "";
    }
    void payloadIsEscapedAndHasNoEmptyLine() {
        QFETCH(QString, text);
        QFETCH(QString, payload);
        QCOMPARE(CueFile::payload(text), payload);
    }

    // A cue's timing line needs its end time, so show() can't write the new caption yet. It is the
    // next show(), end() or close() that completes the one on screen: "first" starts at 1200 and
    // gets its end, 4000, from the call that shows "second".
    void eachCueIsWrittenWholeWhenItEnds() {
        const QString path = dir.filePath("service.vtt");
        CueFile cues;
        QVERIFY(cues.open(path));
        QCOMPARE(contents(path), QString("WEBVTT\n\n"));
        cues.show(1200, "first");
        QCOMPARE(contents(path), QString("WEBVTT\n\n"));  // still on screen: nothing half-written
        cues.show(4000, "second");
        QCOMPARE(contents(path), QString("WEBVTT\n\n00:00:01.200 --> 00:00:04.000\nfirst\n\n"));
        cues.end(6500);
        // The caption ended at 6500, so neither this call nor the close at 9500 may write it again
        // or stretch it.
        cues.end(7000);        // nothing showing: nothing more
        cues.show(9000, " ");  // an empty caption makes no cue
        cues.close(9500);
        QCOMPARE(contents(path), QString("WEBVTT\n\n00:00:01.200 --> 00:00:04.000\nfirst\n\n"
                                         "00:00:04.000 --> 00:00:06.500\nsecond\n\n"));
        QVERIFY(cues.error.isEmpty());
        QVERIFY(!cues.isOpen());
    }

    // Each cue starts no earlier than the previous end and lasts at least 1 ms. "a" runs from 2000
    // to 2001, though "b" also arrives at 2000; "b" is moved to 2001 and ends at 2002; "c", given
    // as 1990, starts at 2002.
    void cuesNeverOverlapNorLastZeroTime() {
        const QString path = dir.filePath("same-frame.vtt");
        CueFile cues;
        // Caps the last cue: "c" ends at 2002 + 10000 = 12002 instead of at the close time of
        // 60000.
        cues.longestMs = 10000;
        QVERIFY(cues.open(path));
        cues.show(2000, "a");
        cues.show(2000, "b");  // two captions in one frame
        cues.show(1990, "c");  // an earlier time than the last cue's end
        cues.close(60000);     // held longer than a cue may last
        QCOMPARE(contents(path), QString("WEBVTT\n\n00:00:02.000 --> 00:00:02.001\na\n\n"
                                         "00:00:02.001 --> 00:00:02.002\nb\n\n"
                                         "00:00:02.002 --> 00:00:12.002\nc\n\n"));
    }

    // Calls made before any open() must be harmless. The open() that follows fails because the
    // folder doesn't exist, and it has to report that both by its result and in `error`.
    void showingWithoutAFileWritesNothing() {
        CueFile cues;
        cues.show(0, "nobody records");
        cues.close(10);
        QVERIFY(!cues.isOpen());
        QVERIFY(!cues.open(dir.filePath("no-such-folder/x.vtt")));
        QVERIFY(!cues.error.isEmpty());
    }
};

SORVANTA_TEST_MAIN(CueFileTest, Offscreen)
#include "tst_cuefile.moc"
