// A real stream to a loopback RTMP server with the media framework logging
// at its detailed levels, through the hooks the program installs at start-up:
// the stream key reaches neither the log file nor the terminal, and the
// server still receives the stream.
#include "app/Startup.h"
#include "log/Log.h"
#include "output/Destination.h"

#include "output/OutputTestKit.h"
#include "output/RtmpServer.h"
#include "support/TestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace output_test;

namespace {

// The process's standard error into `path` while this lives: what the
// framework's lines would print on the terminal.
class StderrToFile {
public:
    explicit StderrToFile(const QString& path) {
        std::fflush(stderr);
        saved = dup(2);
        const int fd = open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 2);
            close(fd);
        }
    }
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

private:
    int saved = -1;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 recorded(const RtmpServer& server, const QString& key) {
    const QStringList files = server.recordings(key);
    return files.isEmpty() ? 0 : QFileInfo(files.last()).size();
}

}  // namespace

class StreamKeyLogTest : public QObject {
    Q_OBJECT
    QString conf = QString(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in";

private slots:
    void initTestCase() {
        // As a developer starts the program to see the framework's lines.
        qputenv("GST_DEBUG", "*:4");
        startup::startMediaFramework();
    }
    void cleanupTestCase() { gst_debug_set_threshold_from_string("*:2", TRUE); }

    void keyStaysOutOfLogAndTerminal_data() {
        QTest::addColumn<QString>("levels");
        QTest::newRow("information") << "*:4";
        QTest::newRow("every detail") << "*:6";
    }
    void keyStaysOutOfLogAndTerminal() {
        QFETCH(QString, levels);
        const QString key = "Zq7CultoClave9931";
        RtmpServer server(conf);
        QVERIFY2(server.started(), qPrintable(server.log()));
        QTemporaryDir dir;
        const QString terminal = dir.filePath("stderr.txt");
        const qint64 logBefore = logSize();
        bool fed = false;
        {
            const StderrToFile capture(terminal);
            gst_debug_set_threshold_from_string(levels.toUtf8().constData(), TRUE);
            auto out = Destination::startStream("Otro RTMP", server.url("rec"), key, 320, 180);
            const orvessa::Frame picture = solidFrame(320, 180, 30, 90, 200);
            const std::vector<float> sound = toneBlock(0.2f);
            // Until the server has written a good part of a second of it.
            for (int i = 0; i < 900 && out->ok && recorded(server, key) < 60000; ++i) {
                if (!waitForRoom(*out)) break;
                out->feed(picture, sound, tickNs(i));
                out->poll();
            }
            fed = out->ok;
            out.reset();  // its teardown logs too
            gst_debug_set_threshold_from_string("*:2", TRUE);
        }
        const QByteArray printed = readAll(terminal);
        const QString logged = logSince(logBefore);
        qInfo("%lld bytes printed, %lld logged, %lld recorded", qint64(printed.size()), qint64(logged.size()),
              recorded(server, key));
        QVERIFY2(fed, qPrintable(logged.right(2000)));
        QVERIFY2(recorded(server, key) >= 60000, qPrintable(server.log()));
        QVERIFY2(!printed.contains(key.toUtf8()), "the key was printed on the terminal");
        QVERIFY2(!logged.contains(key), "the key was written to the log");
        // The client's own lines are there, masked: both outputs were written.
        const QByteArray creating = QString::fromUtf8("Creating stream '•••'").toUtf8();
        QVERIFY2(printed.contains(creating), printed.right(2000).constData());
        QVERIFY2(logged.contains(QString::fromUtf8(creating)), qPrintable(logged.right(2000)));
    }
};

SORVANTA_TEST_MAIN(StreamKeyLogTest, Offscreen)
#include "tst_streamkeylog.moc"
