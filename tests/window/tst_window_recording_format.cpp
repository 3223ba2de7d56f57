// The recording's format beside the record button: kept as a setting, and
// followed by the save dialog's filter, the file name's extension and the
// file itself (probed back), with its transcript beside it.
#include "WindowFixture.h"
#include "output/ElementSettings.h"
#include "output/OutputTestKit.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using sorvanta_test::DrivenWindow;
using sorvanta_test::FileAnswer;
using sorvanta_test::runUntil;

namespace {

QComboBox* formatBox(StudioWindow& w) {
    return w.findChild<QComboBox*>("recordingFormat");
}

// The codec of the file's first video stream, as ffprobe names it.
QString videoCodec(const QString& path) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name", "-of",
                            "csv=p=0", path});
    if (!probe.waitForFinished(30000)) return {};
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

}  // namespace

class WindowRecordingFormatTest : public QObject {
    Q_OBJECT
    QTemporaryDir files;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        orvessa_i18n::language() = "es";
        QSettings("Brenmoor", "OrvessaStudio").remove("recording_format");
    }

    void webmIsTheFirstChoice() {
        DrivenWindow w;
        QComboBox* box = formatBox(*w.window);
        QVERIFY(box);
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->currentText(), QString("WebM (VP8)"));
        QCOMPARE(box->itemText(1), QString::fromUtf8("MKV (H.264, misma codificación que la transmisión)"));
        // Beside the record button, in the same cell of the tab.
        QCOMPARE(box->parentWidget(), w->recordButton->parentWidget());
    }

    void theFileFollowsTheFormat_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("codec");
        QTest::newRow("WebM") << 0 << "WebM (*.webm)"
                              << ".webm"
                              << "vp8";
        QTest::newRow("MKV") << 1 << "Matroska (*.mkv)"
                             << ".mkv"
                             << "h264";
    }
    void theFileFollowsTheFormat() {
        QFETCH(int, choice);
        QFETCH(QString, filter);
        QFETCH(QString, suffix);
        QFETCH(QString, codec);
        const QString typed = files.filePath("culto-" + suffix.mid(1));
        {
            DrivenWindow w;
            formatBox(*w.window)->setCurrentIndex(choice);
            FileAnswer answer(*w.window, typed);  // typed without an extension
            w->recordButton->click();
            QVERIFY(answer.seen);
            QCOMPARE(answer.filters, QStringList{filter});
            QVERIFY(sorvanta_test::recordingOpened(*w.window));
            QVERIFY(runUntil(*w.window, [&] { return w->recording->videoTime >= 30 * Output::frameDurationNs; }));
            w->recordButton->click();
            QVERIFY(runUntil(*w.window, [&] { return !w->recording; }));
            QCOMPARE(w->status->text(), QString::fromUtf8("Grabación guardada correctamente"));
        }
        QVERIFY(!QFileInfo::exists(typed));
        QVERIFY(QFileInfo::exists(typed + suffix));
        QCOMPARE(videoCodec(typed + suffix), codec);
        QVERIFY(QFileInfo::exists(typed + ".vtt"));  // the transcript beside it, either way
        // The choice is kept: the next window starts with it.
        DrivenWindow next;
        QCOMPARE(formatBox(*next.window)->currentIndex(), choice);
    }

    // A recording whose encoder is far too slow for the live pace (held to
    // 10 pictures a second): after three seconds of losses the status line
    // says so, and names the remedy.
    void aRecordingThatCannotKeepUpSaysSo() {
        DrivenWindow w;
        FileAnswer answer(*w.window, files.filePath("atrasada"));
        w->recordButton->click();
        QVERIFY(sorvanta_test::recordingOpened(*w.window));
        output_test::slowDown(*w->recording, "vp8enc", 100000);  // 10 pictures a second
        const QString warning =
            QString::fromUtf8("La grabación no da abasto: se pierden fotogramas. Use el formato MKV (H.264).");
        QVERIFY(runUntil(
            *w.window, [&] { return w->status->text() == warning; }, 30000));
        QVERIFY(w->recording && w->recording->ok);  // it goes on, losing what it must
        QVERIFY(w->recording->elapsedSeconds() >= 3.0);
    }
};

SORVANTA_TEST_MAIN(WindowRecordingFormatTest, Offscreen)
#include "tst_window_recording_format.moc"
