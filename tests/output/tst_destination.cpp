// The destination rules: presets, which server addresses and keys a start
// accepts, the location the output gets, and what the log may say.
#include "output/Destination.h"

#include "OutputTestKit.h"
#include "support/TestMain.h"

#include <QTcpServer>
#include <QTest>

class DestinationTest : public QObject {
    Q_OBJECT
private slots:
    void presetsAreStartableServers();
    void serverCheck_data();
    void serverCheck();
    void keyCheck_data();
    void keyCheck();
    void location_data();
    void location();
    void serverIsCheckedBeforeKey();
    void logShowsOnlyTheKeyLength();
    void endTexts();
};

void DestinationTest::presetsAreStartableServers() {
    const QStringList names = {"YouTube", "Facebook", "Twitch", "Otro RTMP"};
    for (int i = 0; i < Destination::count; ++i) {
        QCOMPARE(Destination::presetName(i), names[i]);
        if (i < 3) QCOMPARE(Destination::checkServer(Destination::presetServer(i)).isValid(), true);
    }
    QVERIFY(Destination::presetServer(0).startsWith("rtmp"));
    QCOMPARE(Destination::presetServer(3), QString("rtmp://"));
    QCOMPARE(Destination::secretName("Otro RTMP"), QString("stream-Otro RTMP"));
}

void DestinationTest::serverCheck_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("accepted");  // the URL kept, empty when refused
    QTest::newRow("rtmp server accepted") << "rtmp://live.example.org/app"
                                          << "rtmp://live.example.org/app";
    QTest::newRow("rtmps with port, surrounding spaces removed") << "  rtmps://live.example.org:443/rtmp \t"
                                                                 << "rtmps://live.example.org:443/rtmp";
    QTest::newRow("upper-case scheme normalised") << "RTMP://live.example.org/app"
                                                  << "rtmp://live.example.org/app";
    QTest::newRow("key as a query refused") << "rtmps://live.example.org/live2?key=abc"
                                            << "";
    QTest::newRow("empty query refused") << "rtmps://live.example.org/live2?"
                                         << "";
    QTest::newRow("user info refused") << "rtmp://user:secret@live.example.org/app"
                                       << "";
    QTest::newRow("fragment refused") << "rtmp://live.example.org/app#abc"
                                      << "";
    QTest::newRow("empty host refused") << "rtmp:///app"
                                        << "";
    QTest::newRow("scheme alone refused") << "rtmp://"
                                          << "";
    QTest::newRow("http refused") << "http://live.example.org/app"
                                  << "";
    QTest::newRow("srt refused") << "srt://live.example.org:9000"
                                 << "";
    QTest::newRow("no scheme refused") << "live.example.org/app"
                                       << "";
    QTest::newRow("empty text refused") << ""
                                        << "";
    QTest::newRow("U+0000 in the path refused") << QString("rtmp://live.example.org/app") + QChar(0) + "x"
                                                << "";
    QTest::newRow("lone surrogate in the path refused") << QString("rtmp://live.example.org/app") + QChar(0xd83d) << "";
    QTest::newRow("escape character in the host refused") << QString("rtmp://live.exam") + QChar(0x1b) + "ple.org/app"
                                                          << "";
}

void DestinationTest::serverCheck() {
    QFETCH(QString, text);
    QFETCH(QString, accepted);
    if (accepted.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Destination::checkServer(text));
        try {
            Destination::checkServer(text);
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QString("Servidor RTMP/RTMPS inválido. Separa la clave del servidor."));
        }
        return;
    }
    QCOMPARE(Destination::checkServer(text).toString(QUrl::FullyEncoded), accepted);
}

void DestinationTest::keyCheck_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("accepted");
    QTest::newRow("plain key accepted") << "abcd-1234-efgh"
                                        << "abcd-1234-efgh";
    QTest::newRow("surrounding spaces removed") << "  abcd-1234 \n"
                                                << "abcd-1234";
    QTest::newRow("slashes and symbols kept") << "live_12/x=y&z"
                                              << "live_12/x=y&z";
    QTest::newRow("inner space refused") << "abcd 1234"
                                         << "";
    QTest::newRow("inner tab refused") << "abcd\t1234"
                                       << "";
    QTest::newRow("question mark refused") << "abcd?1234"
                                           << "";
    QTest::newRow("hash refused") << "abcd#1234"
                                  << "";
    QTest::newRow("empty key refused") << ""
                                       << "";
    QTest::newRow("only spaces refused") << "   "
                                         << "";
    // The sink would cut the location at U+0000 and stream to "abcd".
    QTest::newRow("U+0000 inside refused") << QString("abcd") + QChar(0) + "1234"
                                           << "";
    QTest::newRow("U+0000 at the end refused") << QString("abcd-1234") + QChar(0) << "";
    QTest::newRow("bell character refused") << QString("abcd") + QChar(7) + "1234"
                                            << "";
    QTest::newRow("delete character refused") << QString("abcd") + QChar(0x7f) + "1234"
                                              << "";
    QTest::newRow("C1 control refused") << QString("abcd") + QChar(0x85) + "1234"
                                        << "";
    // Found by fuzzing: a regular expression finds nothing in such a text,
    // so the space inside went through too.
    QTest::newRow("lone surrogate with a space refused") << QString("ab cd") + QChar(0xd800) << "";
    QTest::newRow("lone low surrogate refused") << QString("abcd") + QChar(0xdc00) + "1234"
                                                << "";
    QTest::newRow("whole emoji kept") << QString::fromUtf8("clave🙏") << QString::fromUtf8("clave🙏");
    QTest::newRow("accented letters kept") << QString::fromUtf8("clave-señal") << QString::fromUtf8("clave-señal");
}

void DestinationTest::keyCheck() {
    QFETCH(QString, text);
    QFETCH(QString, accepted);
    if (!accepted.isEmpty()) {
        QCOMPARE(Destination::checkKey(text), accepted);
        return;
    }
    try {
        Destination::checkKey(text);
        QFAIL("key accepted");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString("Clave de transmisión inválida"));
    }
}

void DestinationTest::location_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("location");
    QTest::newRow("slash added before the key") << "rtmps://live.example.org/live2"
                                                << "k1"
                                                << "rtmps://live.example.org/live2/k1";
    QTest::newRow("trailing slash not doubled") << "rtmps://live.example.org/live2/"
                                                << "k1"
                                                << "rtmps://live.example.org/live2/k1";
    QTest::newRow("host alone") << "rtmp://live.example.org"
                                << "k1"
                                << "rtmp://live.example.org/k1";
    QTest::newRow("port kept") << "rtmps://live.example.org:443/rtmp"
                               << " k1 "
                               << "rtmps://live.example.org:443/rtmp/k1";
    QTest::newRow("server fully encoded") << "rtmp://live.example.org/my app"
                                          << "k1"
                                          << "rtmp://live.example.org/my%20app/k1";
}

void DestinationTest::location() {
    QFETCH(QString, server);
    QFETCH(QString, key);
    QFETCH(QString, location);
    QCOMPARE(Destination::target(server, key).location, location);
}

void DestinationTest::serverIsCheckedBeforeKey() {
    try {
        Destination::target("rtmp://h/app?x", "bad key");
        QFAIL("accepted");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString("Servidor RTMP/RTMPS inválido. Separa la clave del servidor."));
    }
}

void DestinationTest::logShowsOnlyTheKeyLength() {
    // A loopback port nobody listens on: the stream starts and then fails to
    // connect, so both the start line and the failure are logged.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    // Characters that occur nowhere else in a log line.
    const QString key = QString::fromUtf8("ÆØÅÞÐ§¤ẞ");
    const qint64 before = output_test::logSize();
    auto out =
        Destination::startStream("Otro RTMP", QString("rtmp://127.0.0.1:%1/live").arg(port), " " + key + " ", 64, 36);
    QVERIFY(out->ok);
    // Tick after tick, as the studio feeds: the sink connects once the
    // first sound past the AAC encoder's priming reaches it.
    int tick = 0;
    QTRY_VERIFY_WITH_TIMEOUT((out->feed(orvessa::Frame(64, 36), output_test::toneBlock(0), output_test::tickNs(tick++)),
                              out->poll(), !out->ok),
                             10000);
    QVERIFY2(QString::fromStdString(out->error).startsWith("Fallo de salida (codigo "), out->error.c_str());
    const QString log = output_test::logSince(before);
    QVERIFY2(log.contains(QString("Salida Otro RTMP: servidor=rtmp://127.0.0.1:%1/live clave: 8 caracteres").arg(port)),
             qPrintable(log));
    QVERIFY2(log.contains("Salida: fallo en"), qPrintable(log));
    for (const QChar c : key) QVERIFY2(!log.contains(c), qPrintable(log));
}

void DestinationTest::endTexts() {
    QTemporaryDir dir;
    auto recording = Destination::startRecording(dir.filePath("a"), 64, 36);
    recording->finish();
    recording->awaitEnd(10000000);
    QVERIFY(recording->finished);
    QCOMPARE(Destination::recordingEndText(*recording), QString("Grabación guardada correctamente"));
    QVERIFY(QFile::exists(dir.filePath("a")));  // written as given, no extension added

    recording->finished = false;
    recording->error = "Fallo de salida (codigo 3). Revisa destino, permisos y codecs.";
    QCOMPARE(Destination::recordingEndText(*recording), QString::fromStdString(recording->error));
    QCOMPARE(Destination::destinationEndText(*recording), QString::fromStdString(recording->error));
}

SORVANTA_TEST_MAIN(DestinationTest, Offscreen)
#include "tst_destination.moc"
