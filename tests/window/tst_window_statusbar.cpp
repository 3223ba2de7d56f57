// The window's live status bar and status line: a real stream to the
// loopback RTMP server and a real recording show their elapsed time, bitrate
// and the pictures a late tick dropped, read from the outputs' own counters;
// the status line sits at the bar's left and clears itself; a network source
// that cannot be reached says so in the interface language, in plain words.
#include "WindowFixture.h"
#include "base/maskedMediaUrl.h"
#include "output/OutputTestKit.h"
#include "output/RtmpServer.h"
#include "output/StreamProbe.h"
#include "support/TestMain.h"
#include "ui/Picture.h"
#include "ui/StatusFigures.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using sorvanta_test::DrivenWindow;
using sorvanta_test::FileAnswer;
using sorvanta_test::runUntil;
using sorvanta_test::TextAnswer;

namespace {

// A loopback port nobody listens on.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An HTTP server that answers every request with 404.
class NotFoundServer : public QObject {
public:
    QTcpServer server;
    NotFoundServer() {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QString("http://127.0.0.1:%1/culto.mp4").arg(server.serverPort()); }
};

// The figures of one output label: elapsed seconds, kbit/s, dropped.
struct Figure {
    bool read = false;
    int seconds = 0;
    int kbps = 0;
    qint64 dropped = -1;
};

Figure readFigure(const QLabel* label) {
    static const QRegularExpression form(R"((\d+):(\d\d):(\d\d) · (\d+) kbit/s · (\d+) )");
    const QRegularExpressionMatch m = form.match(label->text());
    Figure f;
    if (!m.hasMatch()) return f;
    f.read = true;
    f.seconds = m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
    f.kbps = m.captured(4).toInt();
    f.dropped = m.captured(5).toLongLong();
    return f;
}

QString describe(const QLabel* label) {
    return label->text() + " {" + label->styleSheet() + "}";
}

}  // namespace

class WindowStatusBarTest : public QObject {
    Q_OBJECT
    QTemporaryDir files;
    static QString serverTemplate() { return QString(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in"; }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { orvessa_i18n::language() = "es"; }

    // The first frames of a start are late on any machine: with nothing on
    // air and the hall screens hidden, what they cost reads plain, never
    // red; once the hall screens show the Program, a kept hall picture is.
    void lossesWithNothingOnAirAreNotAlarms() {
        DrivenWindow w;
        w.window->show();
        w->noteMissedFrames(w.now, 40);
        w->noteKeptPictures(w.now, FramePriority::Choice{false, false});
        w->noteKeptPictures(w.now, FramePriority::Choice{true, false});
        w->barRefreshedAt = 0;
        w->refreshStatusBar(w.now);
        QCOMPARE(w->keptFigure->text(),
                 QString::fromUtf8("Fotogramas no mostrados/min: Vista previa 2 · Pantallas de sala 1"));
        QVERIFY(!w->keptFigure->isHidden());
        QCOMPARE(w->tickFigure->text(), QString("Fotogramas perdidos: 40/min"));
        QVERIFY2(w->keptFigure->styleSheet().isEmpty(), qPrintable(w->keptFigure->styleSheet()));
        QVERIFY2(w->tickFigure->styleSheet().isEmpty(), qPrintable(w->tickFigure->styleSheet()));

        if (w->screenBox->count() == 0) QSKIP("no monitor to show the hall screens on");
        w->screenBox->setCurrentIndex(0);
        w->hallButton->click();
        QTRY_VERIFY(w->hallWindow->isVisible());
        w->barRefreshedAt = 0;
        w->refreshStatusBar(w.now);
        QVERIFY2(w->keptFigure->styleSheet().contains(levelColor(FigureLevel::Red)),
                 qPrintable(w->keptFigure->styleSheet()));
        QVERIFY2(w->tickFigure->styleSheet().contains(levelColor(FigureLevel::Red)),
                 qPrintable(w->tickFigure->styleSheet()));
        w->hallButton->click();
    }

    void streamAndRecordingShowTheirFigures() {
        output_test::RtmpServer server(serverTemplate());
        QVERIFY2(server.started(), qPrintable(server.log()));
        DrivenWindow w;
        Destination& d = w->destinations[3];
        d.server->setText(server.url("rec"));  // the server keeps what it receives
        d.key->setText("barra-123");
        d.button->click();
        QVERIFY(d.output);
        {
            FileAnswer answer(*w.window, files.filePath("barra.webm"));
            w->recordButton->click();
        }
        QVERIFY(sorvanta_test::recordingOpened(*w.window));
        // At the live pace until both have sent for over two seconds.
        QVERIFY(runUntil(*w.window, [&] {
            const Figure r = readFigure(w->recordingFigure), s = readFigure(w->destinationFigures[3]);
            return r.seconds >= 2 && s.seconds >= 2 && r.kbps > 0 && s.kbps > 0;
        }));
        QVERIFY(!w->recordingFigure->isHidden());
        QVERIFY(!w->destinationFigures[3]->isHidden());
        QVERIFY(w->destinationFigures[0]->isHidden());  // not running
        QVERIFY2(w->destinationFigures[3]->text().startsWith("Otro RTMP "),
                 qPrintable(w->destinationFigures[3]->text()));
        QVERIFY2(w->recordingFigure->text().startsWith(QString::fromUtf8("Grabación ")),
                 qPrintable(w->recordingFigure->text()));

        // A tick a second late: the pacing drops that second, and every
        // output's counter and the tick's figure say so.
        const quint64 recordingBefore = w->recording->droppedFrames();
        const quint64 streamBefore = d.output->droppedFrames();
        w.now = w->monotonicClock();
        w->monotonicClock = [&w] { return w.now; };
        // What a busy machine already missed while the outputs ran for real.
        const quint64 missedBefore = w->missedLastMinute(w.now);
        w.step(0);
        w.step(1'000'000);
        w->barRefreshedAt = 0;  // the bar now, not at its next half second
        w->refreshStatusBar(w.now);
        QVERIFY(w->recording->droppedFrames() >= recordingBefore + 25);
        QVERIFY(d.output->droppedFrames() >= streamBefore + 25);
        const Figure r = readFigure(w->recordingFigure), s = readFigure(w->destinationFigures[3]);
        QVERIFY2(r.read && s.read,
                 qPrintable(describe(w->recordingFigure) + " / " + describe(w->destinationFigures[3])));
        // The counters as the bar read them (a picture leaving the encoder's
        // queue meanwhile may move them by one).
        QVERIFY(qAbs(r.dropped - qint64(w->recording->droppedFrames())) <= 1);
        QVERIFY(qAbs(s.dropped - qint64(d.output->droppedFrames())) <= 1);
        QVERIFY2(!w->recordingFigure->styleSheet().isEmpty(), qPrintable(describe(w->recordingFigure)));
        QVERIFY2(!w->destinationFigures[3]->styleSheet().isEmpty(), qPrintable(describe(w->destinationFigures[3])));
        static const QRegularExpression tickLine(QString::fromUtf8("^Fotogramas perdidos: (\\d+)/min$"));
        const QRegularExpressionMatch tick = tickLine.match(w->tickFigure->text());
        QVERIFY2(tick.hasMatch(), qPrintable(describe(w->tickFigure)));
        const quint64 missed = tick.captured(1).toULongLong();
        QVERIFY2(missed >= missedBefore + 25 && missed <= missedBefore + 39,
                 qPrintable(describe(w->tickFigure) + QString(" after %1").arg(missedBefore)));
        QVERIFY2(!w->tickFigure->styleSheet().isEmpty(), qPrintable(describe(w->tickFigure)));
        QVERIFY2(w->cpuFigure->text().contains(QRegularExpression(R"(^CPU \d+ %$)")), qPrintable(w->cpuFigure->text()));
        // A minute later the tick's figure has forgotten the late second.
        w->barRefreshedAt = 0;
        w->refreshStatusBar(w.now + 61'000'000);
        QVERIFY2(w->tickFigure->text().startsWith(QString::fromUtf8("Fotogramas perdidos: 0/")),
                 qPrintable(describe(w->tickFigure)));
        QVERIFY(w->tickFigure->styleSheet().isEmpty());

        // Both end cleanly; then the counters are final and must be what the
        // file and the received stream lack of the ticks they were due.
        for (Output* output : {w->recording.get(), d.output.get()}) {
            output->finish();
            output->awaitEnd(30000000, [] { QCoreApplication::processEvents(); });
            QVERIFY2(output->finished, output->error.c_str());
        }
        auto lacks = [](const Output& output, qint64 present) {
            const qint64 due = qint64(output.pushedFrames + output.skippedFrames);
            const qint64 lacking = due - present;
            const double slack = std::max(1.0, 0.02 * double(lacking));
            return std::abs(double(output.droppedFrames()) - double(lacking)) <= slack;
        };
        const output_test::Decoded decoded = output_test::decodeRecording(files.filePath("barra.webm"));
        QVERIFY(decoded.complete);
        QVERIFY2(lacks(*w->recording, qint64(decoded.frames.size())),
                 qPrintable(QString("recording: %1 dropped, %2 of %3 in the file")
                                .arg(w->recording->droppedFrames())
                                .arg(decoded.frames.size())
                                .arg(w->recording->pushedFrames + w->recording->skippedFrames)));
        const qint64 streamDropped = qint64(d.output->droppedFrames());
        const qint64 streamDue = qint64(d.output->pushedFrames + d.output->skippedFrames);
        QVERIFY(streamDropped > 0);
        w->retire(std::move(d.output));  // the server closes its file when the stream goes
        QStringList received;
        QTRY_VERIFY2_WITH_TIMEOUT((received = server.recordings("barra-123")).size() == 1, qPrintable(server.log()),
                                  10000);
        qint64 pictures = 0;
        auto matchesStream = [&] {
            const std::vector<output_test::Packet> packets = output_test::probePackets(received.front());
            pictures = std::count_if(packets.begin(), packets.end(), [](const auto& p) { return p.video; });
            const double slack = std::max(1.0, 0.02 * double(streamDue - pictures));
            return std::abs(double(streamDropped) - double(streamDue - pictures)) <= slack;
        };
        QTRY_VERIFY_WITH_TIMEOUT(matchesStream(), 20000);  // the server may still be writing
        qInfo("stream: %lld dropped, %lld of %lld received", streamDropped, pictures, streamDue);
    }

    void statusLineSitsLeftAndTimesOut() {
        DrivenWindow w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QStatusBar* bar = w->statusBar();
        QCOMPARE(w->status->parentWidget(), static_cast<QWidget*>(bar));
        QVERIFY(bar->isVisible());
        QVERIFY(w->status->geometry().right() <= w->tickFigure->geometry().left());
        QVERIFY(bar->geometry().bottom() >= w->centralWidget()->geometry().bottom());  // along the bottom
        // The widest CPU reading ends two characters short of the window's edge.
        w->cpuFigure->setText("CPU 1888 %");
        const QFontMetrics metrics = w->cpuFigure->fontMetrics();
        const int textEnd = w->cpuFigure->mapTo(w.window.get(), w->cpuFigure->contentsRect().topLeft()).x() +
                            metrics.horizontalAdvance(w->cpuFigure->text());
        QVERIFY2(w->width() - textEnd >= 2 * metrics.averageCharWidth(),
                 qPrintable(QString("text ends at %1 of %2").arg(textEnd).arg(w->width())));
        w->statusTimeoutMs = 300;
        w->notify("primero");
        w->notify("segundo");  // the newer message replaces the older one
        QCOMPARE(w->status->text(), QString("segundo"));
        QTRY_VERIFY_WITH_TIMEOUT(w->status->text().isEmpty(), 5000);
        QCOMPARE(w->statusTimeoutMs, 300);
        QCOMPARE(DrivenWindow().window->statusTimeoutMs, 15000);  // what an operator gets
    }

    void unreachableNetworkSourceSaysSoInPlainWords_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("beginning");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused RTSP port, Spanish")
            << "es"
            << "rtsp"
            << "No se pudo conectar con " << QString::fromUtf8(": conexión rechazada");
        QTest::newRow("refused RTSP port, English") << "en"
                                                    << "rtsp"
                                                    << "Could not connect to "
                                                    << ": connection refused";
        QTest::newRow("HTTP 404, Spanish") << "es"
                                           << "404"
                                           << "No se pudo conectar con "
                                           << ": no encontrado";
        QTest::newRow("HTTP 404, English") << "en"
                                           << "404"
                                           << "Could not connect to "
                                           << ": not found";
    }
    void unreachableNetworkSourceSaysSoInPlainWords() {
        QFETCH(QString, language);
        QFETCH(QString, kind);
        QFETCH(QString, beginning);
        QFETCH(QString, reason);
        orvessa_i18n::language() = language;
        NotFoundServer notFound;
        const QString url =
            kind == "404" ? notFound.url() : QString("rtsp://culto:secreta@127.0.0.1:%1/sala").arg(closedPort());
        DrivenWindow w;
        const qint64 logStart = output_test::logSize();
        {
            TextAnswer answer(*w.window, url);
            w->networkSourceButton->click();
            QVERIFY(answer.seen);
        }
        const QString shown = maskedMediaUrl(url);
        const QString first = w->status->text();
        QVERIFY2(first.contains(shown) && !first.contains("preparado") && !first.contains("ready"), qPrintable(first));
        QVERIFY(runUntil(
            *w.window, [&] { return w->status->text().startsWith(beginning); }, 20000));
        const QString text = w->status->text();
        QCOMPARE(text, beginning + shown + reason);
        QVERIFY(!text.contains("secreta"));
        // The framework's own words went to the log, masked, not to the screen.
        const QString log = output_test::logSince(logStart);
        QVERIFY2(log.contains("Fuente: fallo en"), qPrintable(log));
        QVERIFY(!log.contains("secreta"));
    }
};

SORVANTA_TEST_MAIN(WindowStatusBarTest, X11)
#include "tst_window_statusbar.moc"
