// The summary of an output that stopped: its text from plain figures, in
// both languages, and the figures of a real recording decoded back.
#include "i18n/Text.h"
#include "output/Output.h"
#include "output/OutputSummary.h"
#include "output/OutputTestKit.h"
#include "support/TestMain.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace output_test;

// Fills an OutputSummary by hand and compares its text with whole expected sentences, then takes
// the same figures from outputs that really encoded a file. The table rows pin wording, rounding
// and language without needing an encoder. The recording tests feed a known number of pictures,
// end the output and only then read its figures, because file and counters must be final by that
// point. The interface language is one setting shared by all the tests, so it is put back after
// each of them.
class OutputSummaryTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each data row too, even a failed one, so an English row cannot
    // leave its language to whatever runs next.
    void cleanup() { orvessa_i18n::language() = "es"; }

    void text_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("seconds");
        // Qt Test checks each value's type against its column, so the figures in the rows are
        // wrapped in quint64() or qint64(); a bare 12 would be an int and abort the test.
        QTest::addColumn<quint64>("sent");
        QTest::addColumn<quint64>("lost");
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<int>("reconnections");
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("fileBytes");
        QTest::addColumn<QString>("text");
        // 3,723.9 s of output time, 2,792,925,000 bytes: 6,000 kbit/s.
        QTest::newRow("a stream that came back twice")
            << "es"
            << "YouTube" << 3723.9 << quint64(111690) << quint64(12) << quint64(2792925000) << 2 << "" << qint64(-1)
            << QString::fromUtf8("Resumen de YouTube: 1:02:03 · 111690 fotogramas enviados, 12 perdidos · 6000 kbit/s "
                                 "de media · reconexiones: 2");
        // No time has passed, so the mean has nothing to divide by; it must still read 0 kbit/s.
        QTest::newRow("a stream refused at once")
            << "es"
            << "Otro RTMP" << 0.0 << quint64(0) << quint64(0) << quint64(0) << 0 << "" << qint64(-1)
            << QString::fromUtf8(
                   "Resumen de Otro RTMP: 0:00:00 · 0 fotogramas enviados, 0 perdidos · 0 kbit/s de media · "
                   "reconexiones: 0");
        // Sizes are decimal: 4,185,123,456 bytes read as 4.2 GB, where units of 1,024 would give
        // 3.9.
        QTest::newRow("a recording in gigabytes")
            << "es"
            << "" << 5400.0 << quint64(162000) << quint64(0) << quint64(4185000000) << 0 << "/home/culto/domingo.webm"
            << qint64(4185123456)
            << QString::fromUtf8("Resumen de la grabación: 1:30:00 · 162000 fotogramas grabados, 0 perdidos · 6200 "
                                 "kbit/s de media · /home/culto/domingo.webm, 4.2 GB");
        // 61.5 s is cut to 0:01:01. The mean is 47,662,500 * 8 / 61.5 = 6200 kbit/s; the file's
        // own 47,700,000 bytes would give 6205, so it must come from the bytes field. The percent
        // sign in the path has to survive the text's formatting.
        QTest::newRow("a short recording in megabytes")
            << "es"
            << "" << 61.5 << quint64(1845) << quint64(3) << quint64(47662500) << 0 << "/tmp/ensayo 50%.mkv"
            << qint64(47700000)
            << QString::fromUtf8("Resumen de la grabación: 0:01:01 · 1845 fotogramas grabados, 3 perdidos · 6200 "
                                 "kbit/s de media · /tmp/ensayo 50%.mkv, 48 MB");
        QTest::newRow("a recording whose file is gone")
            << "es"
            << "" << 10.0 << quint64(300) << quint64(0) << quint64(7750000) << 0 << "/tmp/x.webm" << qint64(-1)
            << QString::fromUtf8("Resumen de la grabación: 0:00:10 · 300 fotogramas grabados, 0 perdidos · 6200 "
                                 "kbit/s de media · /tmp/x.webm, tamaño desconocido");
        // The clock drops the fraction but the mean keeps it: 360,000,000 bits over 59.99 s is
        // 6001 kbit/s, where 60 s would give 6000 and 59 s 6102.
        QTest::newRow("English stream")
            << "en"
            << "Twitch" << 59.99 << quint64(1799) << quint64(1) << quint64(45000000) << 1 << "" << qint64(-1)
            << "Summary of Twitch: 0:00:59 · 1799 frames sent, 1 lost · 6001 kbit/s on average · reconnections: 1";
        QTest::newRow("English recording")
            << "en"
            << "" << 10.0 << quint64(300) << quint64(0) << quint64(7750000) << 0 << "/tmp/x.webm" << qint64(-1)
            << "Recording summary: 0:00:10 · 300 frames recorded, 0 lost · 6200 kbit/s on average · /tmp/x.webm, "
               "size unknown";
    }
    void text() {
        QFETCH(QString, language);
        orvessa_i18n::language() = language;
        OutputSummary s;
        QFETCH(QString, name);
        s.name = name;
        QFETCH(double, seconds);
        s.seconds = seconds;
        QFETCH(quint64, sent);
        s.sent = sent;
        QFETCH(quint64, lost);
        s.lost = lost;
        QFETCH(quint64, bytes);
        s.bytes = bytes;
        QFETCH(int, reconnections);
        s.reconnections = reconnections;
        QFETCH(QString, file);
        s.file = file;
        QFETCH(qint64, fileBytes);
        s.fileBytes = fileBytes;
        QTEST(s.text(), "text");
    }

    // Two seconds recorded at the pace the encoder takes them: every
    // picture is in the file, and the summary says so with the file's size.
    void aRecordingsFiguresAreItsFiles() {
        QTemporaryDir dir;
        const QString path = dir.filePath("resumen.webm");
        Output out(320, 180, false, path.toStdString(), 1000000);
        QVERIFY(feedPaced(
            out, 0, 60, [](int) { return solidFrame(320, 180, 20, 40, 200); }, [](int) { return toneBlock(0); }));
        // The end is requested, awaited and checked before any figure is read: the size and the
        // decoded pictures below need a completed file.
        out.finish();
        out.awaitEnd(20000000);
        QVERIFY2(out.finished, out.error.c_str());

        const OutputSummary s = OutputSummary::ofRecording(out);
        QCOMPARE(s.file, path);
        QCOMPARE(s.fileBytes, QFileInfo(path).size());
        QVERIFY(s.fileBytes > 0);
        QCOMPARE(s.sent, quint64(60));
        QCOMPARE(s.lost, quint64(0));
        // 60 pictures at 30 a second are 2.0 s; rounding to whole pictures tolerates an error
        // below half a picture, about 16 ms.
        QCOMPARE(qRound(s.seconds * 30), 60);
        // Decoding counts the pictures independently of the output's own counter.
        QCOMPARE(s.sent, quint64(decodeRecording(path).frames.size()));
        QVERIFY(s.bytes > 0);
    }

    // The attempts of one stream add up.
    void attemptsAddUp() {
        QTemporaryDir dir;
        OutputSummary s;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString path = dir.filePath(QString("parte-%1.webm").arg(attempt));
            Output out(320, 180, false, path.toStdString(), 1000000);
            QVERIFY(feedPaced(
                out, 0, 15, [](int) { return solidFrame(320, 180, 0, 0, 0); }, [](int) { return toneBlock(0); }));
            out.finish();
            out.awaitEnd(20000000);
            QVERIFY2(out.finished, out.error.c_str());
            // Added once the attempt has ended, so its figures no longer change. Two attempts of
            // 15 pictures, half a second each, must give 30 pictures and 1.0 s.
            s.add(out);
        }
        QCOMPARE(s.sent, quint64(30));
        QCOMPARE(qRound(s.seconds * 30), 30);
    }
};

SORVANTA_TEST_MAIN(OutputSummaryTest, Offscreen)
#include "tst_output_summary.moc"
