#include "log/GstLog.h"
#include "log/Log.h"
#include "log/LogSecrets.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <memory>
#include <unistd.h>

// Reads the log lines written since `offset` bytes.
static QStringList linesSince(qint64 offset) {
    QFile f(orvessa::logPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    f.seek(offset);
    QStringList out = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return out;
}

static qint64 logSize() {
    return QFileInfo(orvessa::logPath()).size();
}

class LogTest : public QObject {
    Q_OBJECT
    qint64 fakeNow = 1'000'000;

    GstDebugCategory* category = nullptr;

    // Sends one framework warning as if from `file`:`line`.
    void warn(const char* file, int line) {
        gst_debug_log(category, GST_LEVEL_WARNING, file, "testFunction", line, nullptr, "%s", "falla de prueba");
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        category = _gst_debug_category_new("sorvantatest", 0, "log hook test");
        startGstLog();
        orvessa::setGstLogClock([this] { return fakeNow; });
    }
    void cleanupTestCase() {
        orvessa::setGstLogClock({});
        gst_debug_remove_log_function(gstLogToFile);
    }

    void lineHasTimestampTwoSpacesAndText() {
        const qint64 before = logSize();
        orvessa::logLine("UI: Escena enviada");
        const QStringList lines = linesSince(before);
        QCOMPARE(lines.size(), 1);
        static const QRegularExpression format(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  UI: Escena enviada$)");
        QVERIFY2(format.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        QVERIFY(orvessa::logPath().endsWith("/Sorvanta.log"));
    }

    void tenWarningsFromOneSiteGiveFiveLinesThenASummary() {
        const qint64 before = logSize();
        for (int i = 0; i < 10; ++i) warn("gstfake.c", 101);
        QStringList lines = linesSince(before);
        QCOMPARE(lines.size(), 5);
        for (const QString& l : lines) {
            QVERIFY2(l.contains("  GST 2 sorvantatest gstfake.c:101 testFunction : falla de prueba"), qPrintable(l));
        }
        fakeNow += 60;
        const qint64 second = logSize();
        warn("gstfake.c", 101);
        lines = linesSince(second);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith("  GST (5 repeticiones omitidas de gstfake.c:101)"), qPrintable(lines[0]));
        QVERIFY(lines[1].contains("GST 2 sorvantatest gstfake.c:101"));
    }

    void addressesInFrameworkMessagesAreMasked() {
        fakeNow += 1000;
        const qint64 before = logSize();
        gst_debug_log(category, GST_LEVEL_WARNING, "gstsoup.c", "testFunction", 300, nullptr, "%s",
                      "Not Found (404), URL: http://culto:clave-secreta@127.0.0.1:8080/v.webm?token=abc987, Redirect");
        const QStringList lines = linesSince(before);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(QString::fromUtf8(
                     "Not Found (404), URL: http://culto:•••@127.0.0.1:8080/v.webm?token=•••, Redirect")),
                 qPrintable(lines[0]));
    }

    void secretsInFrameworkMessagesAreMasked_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        const QString key = "k3y-Registrada-77";  // in use by an output (registered in the test)
        QTest::newRow("key in use quoted by the stream client")
            << "Creating stream '" + key + "'" << QString::fromUtf8("Creating stream '•••'");
        QTest::newRow("key in use twice in one message") << "Sending publish for '" + key + "' (" + key + ")"
                                                         << QString::fromUtf8("Sending publish for '•••' (•••)");
        QTest::newRow("password of an address")
            << "Connecting to rtsp://admin:clave-cam@10.0.0.5:554/stream1"
            << QString::fromUtf8("Connecting to rtsp://admin:•••@10.0.0.5:554/stream1");
        QTest::newRow("SRT passphrase in an address")
            << "Opening srt://127.0.0.1:9000?mode=caller&passphrase=frase-secreta-srt"
            << QString::fromUtf8("Opening srt://127.0.0.1:9000?mode=•••&passphrase=•••");
        QTest::newRow("SRT passphrase as a property")
            << "set passphrase=frase-secreta-srt on srtsink0" << QString::fromUtf8("set passphrase=••• on srtsink0");
        QTest::newRow("SRT passphrase in a structure")
            << "params, passphrase=(string)frase-secreta-srt, latency=(int)125"
            << QString::fromUtf8("params, passphrase=(string)•••, latency=(int)125");
        QTest::newRow("stream key of an rtmp path not in use")
            << "Connecting to rtmps://ingest.local:443/live2/otra-clave-vieja now"
            << QString::fromUtf8("Connecting to rtmps://ingest.local:443/live2/••• now");
        QTest::newRow("rtmp server without a key kept") << "Connecting to rtmp://ingest.local/live2 now"
                                                        << "Connecting to rtmp://ingest.local/live2 now";
        QTest::newRow("plain text kept") << "Pipeline is PREROLLED"
                                         << "Pipeline is PREROLLED";
    }
    // Whatever the framework says, a secret in use, an address's password, a
    // passphrase or the key of an rtmp path never reaches the log file.
    void secretsInFrameworkMessagesAreMasked() {
        QFETCH(QString, message);
        QFETCH(QString, logged);
        fakeNow += 1000;
        orvessa::addLogSecret("k3y-Registrada-77");
        const qint64 before = logSize();
        gst_debug_log(category, GST_LEVEL_WARNING, "gstrtmp.c", "testFunction", 400, nullptr, "%s",
                      message.toUtf8().constData());
        orvessa::removeLogSecret("k3y-Registrada-77");
        const QStringList lines = linesSince(before);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(" : " + logged), qPrintable(lines[0]));
    }

    // A key is hidden while any output that uses it exists, and shown once
    // none does: the registry holds only the secrets in use.
    void aSecretIsHiddenUntilItsLastUserRemovesIt() {
        const QString key = "clave-de-dos-salidas";
        orvessa::addLogSecret(key);
        orvessa::addLogSecret(key);
        orvessa::removeLogSecret(key);
        QCOMPARE(orvessa::withoutLogSecrets("stream " + key), QString::fromUtf8("stream •••"));
        orvessa::removeLogSecret(key);
        QCOMPARE(orvessa::withoutLogSecrets("stream " + key), "stream " + key);
        orvessa::removeLogSecret(key);  // one removal too many changes nothing
        orvessa::addLogSecret(key);
        QCOMPARE(orvessa::withoutLogSecrets("stream " + key), QString::fromUtf8("stream •••"));
        orvessa::removeLogSecret(key);
    }

    // Formatting a structure with a value the framework cannot write (an
    // error, as in an error message on the bus) logs a warning from inside the
    // hook, on the same thread: the hook finishes its own line instead of
    // waiting for itself.
    void aMessageLoggedWhileFormattingDoesNotBlockTheHook() {
        fakeNow += 1000;
        GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "falla");
        GstStructure* structure = gst_structure_new("failure", "gerror", G_TYPE_ERROR, error, nullptr);
        const qint64 before = logSize();
        gst_debug_log(category, GST_LEVEL_WARNING, "gstfake.c", "testFunction", 500, nullptr,
                      "message %" GST_PTR_FORMAT, structure);
        gst_structure_free(structure);
        g_error_free(error);
        const QStringList lines = linesSince(before);
        QVERIFY2(!lines.isEmpty(), "nothing logged");
        QVERIFY2(lines.last().contains("gstfake.c:500 testFunction : message failure"), qPrintable(lines.last()));
    }

    void callSitesAreLimitedIndependently() {
        fakeNow += 1000;
        const qint64 before = logSize();
        for (int i = 0; i < 7; ++i) {
            warn("gstfake.c", 200);
            warn("gstfake.c", 201);
            warn("gstother.c", 200);
        }
        QCOMPARE(linesSince(before).size(), 15);
    }

    void aQuietWindowLeavesNoSummary() {
        fakeNow += 1000;
        for (int i = 0; i < 3; ++i) warn("gstquiet.c", 7);
        fakeNow += 61;
        const qint64 before = logSize();
        warn("gstquiet.c", 7);
        const QStringList lines = linesSince(before);
        QCOMPARE(lines.size(), 1);
        QVERIFY(!lines[0].contains("omitidas"));
    }

    // Device discovery of the real framework in the test session, which runs
    // no sound server: the sound server provider's two failed connections
    // are debug lines of the log and never reach the terminal, while other
    // warnings still do.
    void soundServerAbsenceIsADebugLineOnly() {
        // media/GstRef.h is above this folder; a plain owner does here.
        using Owner = std::unique_ptr<void, decltype(&gst_object_unref)>;
        const Owner pulse(gst_registry_find_plugin(gst_registry_get(), "pulseaudio"), gst_object_unref);
        if (!pulse) QSKIP("no pulseaudio plugin");
        if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) QSKIP("a sound server is named");
        fakeNow += 1000;
        const qint64 before = logSize();
        QTemporaryFile terminal;
        QVERIFY(terminal.open());
        fflush(stderr);
        const int savedStderr = dup(2);
        dup2(terminal.handle(), 2);
        const Owner owner(gst_device_monitor_new(), gst_object_unref);
        auto* monitor = static_cast<GstDeviceMonitor*>(owner.get());
        gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        gst_device_monitor_start(monitor);
        gst_device_monitor_stop(monitor);
        warn("gstloud.c", 3);
        fflush(stderr);
        dup2(savedStderr, 2);
        close(savedStderr);

        QFile written(terminal.fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString printed = QString::fromUtf8(written.readAll());
        QVERIFY2(!printed.contains("Failed to connect"), qPrintable(printed));
        QVERIFY2(printed.contains("falla de prueba"), qPrintable(printed));
        const QStringList lines = linesSince(before);
        const QStringList pulseLines = lines.filter(" pulse ");
        QVERIFY2(!pulseLines.isEmpty(), qPrintable(lines.join('\n')));
        for (const QString& l : pulseLines) {
            QVERIFY2(l.contains("  GST 5 pulse ") && l.contains("Failed to connect"), qPrintable(l));
        }
    }

    void unwritableFolderLosesTheLineQuietly() {
        // A plain file where the data folder should be: the folder cannot be made.
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString parked = dir + ".parked";
        QDir().rename(dir, parked);
        QFile blocker(dir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        orvessa::logLine("se pierde");
        warn("gstlost.c", 1);
        QVERIFY(QFileInfo(dir).isFile());
        QFile::remove(dir);
        QDir().rename(parked, dir);
    }
};

SORVANTA_TEST_MAIN(LogTest, Offscreen)
#include "tst_log.moc"
