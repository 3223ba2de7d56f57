// The phones' caption server on a free loopback port, spoken to as phones
// and as strangers on the network would: the page with its headers, every
// path and request it refuses, the connection cap, the streams in order, the
// resume after a drop, and clients too slow or too silent to keep a place.
#include "phone/CaptionServer.h"

#include "PhoneClient.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using phone_test::EventStream;
using phone_test::get;
using phone_test::request;

namespace {

CaptionServer::Settings loopback() {
    CaptionServer::Settings settings;
    settings.address = QStringLiteral("127.0.0.1");
    settings.port = 0;
    return settings;
}

void pushNumbered(CaptionServer& server, const QString& language, int from, int to) {
    for (int i = from; i <= to; ++i) server.push({language, language, language + u' ' + QString::number(i), 1000 + i});
}

QStringList texts(const QList<phone_test::Event>& events) {
    QStringList out;
    for (const phone_test::Event& e : events)
        out.append(QJsonDocument::fromJson(e.data).object().value("text").toString());
    return out;
}

QStringList numbered(const QString& language, int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i) out.append(language + u' ' + QString::number(i));
    return out;
}

QByteArray hashOf(const QByteArray& page, const char* open, const char* close) {
    const qsizetype body = page.indexOf('>', page.indexOf(open)) + 1;
    const QByteArray inner = page.mid(body, page.indexOf(close, body) - body);
    return "'sha256-" + QCryptographicHash::hash(inner, QCryptographicHash::Sha256).toBase64() + "'";
}

// A client that asks for a stream with a 4 KB receive window and then never
// reads: its socket fills and stays full.
int stalledStream(quint16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    const QByteArray ask = get("/events?lang=en");
    if (::write(fd, ask.constData(), size_t(ask.size())) != ask.size()) return -1;
    return fd;
}

}  // namespace

class TestCaptionServer : public QObject {
    Q_OBJECT

private slots:
    void pageIsServedWithItsPolicy() {
        CaptionServer server;
        QVERIFY2(server.start(loopback()), qPrintable(server.error));
        const QByteArray page = CaptionServer::builtInPage();
        QVERIFY(page.contains("<script>"));
        QVERIFY2(page.size() < 50 * 1024, "the page stays under 50 KB");
        // Nothing outside the page: no address of another host, no font, script or style file.
        for (const char* outside : {"http://", "https://", "//cdn", "@import", "url(", "<link", "src="})
            QVERIFY2(!page.contains(outside), outside);

        const phone_test::Reply reply = request(server.port(), get("/"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, page);
        QCOMPARE(reply.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
        QCOMPARE(reply.headers.value("cache-control"), QByteArray("no-cache"));
        QCOMPARE(reply.headers.value("x-content-type-options"), QByteArray("nosniff"));
        const QByteArray policy = reply.headers.value("content-security-policy");
        QVERIFY2(policy.startsWith("default-src 'none';"), policy);
        QVERIFY2(policy.contains("script-src " + hashOf(page, "<script", "</script>") + ";"), policy);
        QVERIFY2(policy.contains("style-src " + hashOf(page, "<style", "</style>") + ";"), policy);
        QVERIFY2(policy.contains("connect-src 'self';"), policy);
        QVERIFY2(!policy.contains("unsafe"), policy);

        const phone_test::Reply head = request(server.port(), "HEAD / HTTP/1.1\r\nHost: a\r\n\r\n", 10000, true);
        QCOMPARE(head.status, 200);
        QVERIFY(head.body.isEmpty());
    }

    // Accepted answers per request; 0 stands for "closed without an answer".
    void refusedRequests_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QList<int>>("answers");
        const QByteArray mega(1024 * 1024, 'a');
        QTest::newRow("unknown path") << get("/settings") << QList<int>{404};
        QTest::newRow("file name") << get("/phone-captions.html") << QList<int>{404};
        QTest::newRow("traversal") << get("/../etc/passwd") << QList<int>{400, 404};
        QTest::newRow("encoded traversal") << get("/%2e%2e/%2e%2e/etc/passwd") << QList<int>{400, 404};
        QTest::newRow("encoded slash") << get("/events%2f..%2f..%2fetc%2fpasswd") << QList<int>{400, 404};
        QTest::newRow("absolute form") << get("http://127.0.0.1/etc/passwd") << QList<int>{400, 404};
        QTest::newRow("page with a query") << get("/?file=/etc/passwd") << QList<int>{200};
        QTest::newRow("post to the page")
            << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nstop") << QList<int>{405};
        QTest::newRow("put to the stream")
            << QByteArray("PUT /events HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n") << QList<int>{405};
        QTest::newRow("stream without language") << get("/events") << QList<int>{400};
        QTest::newRow("stream with a path as language") << get("/events?lang=../../etc") << QList<int>{400};
        QTest::newRow("1 MB address") << get("/" + mega) << QList<int>{0, 400, 414, 431};
        QTest::newRow("1 MB header") << get("/", "X-Fill: " + mega + "\r\n") << QList<int>{0, 400, 431};
        QTest::newRow("1 MB body") << "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1048576\r\n\r\n" + mega
                                   << QList<int>{0, 405, 413};
        QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 16)
                                 << QList<int>{0, 400};
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << QList<int>{0, 400, 505};
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nHost a\r\n\r\n") << QList<int>{0, 400};
        QTest::newRow("no host on 1.1") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QList<int>{0, 400};
        QTest::newRow("unknown version") << QByteArray("GET / HTTP/7.3\r\nHost: a\r\n\r\n") << QList<int>{0, 400, 505};
    }
    void refusedRequests() {
        QFETCH(QByteArray, raw);
        QFETCH(QList<int>, answers);
        CaptionServer server;
        QVERIFY2(server.start(loopback()), qPrintable(server.error));
        const phone_test::Reply reply = request(server.port(), raw);
        QVERIFY2(answers.contains(reply.status), qPrintable(QString::number(reply.status)));
        if (reply.status == 0) QVERIFY(reply.closed);
        if (reply.status != 200) QVERIFY(!reply.body.contains("EventSource"));  // never the page
        QVERIFY(!reply.body.contains("root:"));
        // The server is still there for the next phone.
        QCOMPARE(request(server.port(), get("/")).status, 200);
    }

    void onlyOneAddressOfThisMachine_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("every IPv4 interface") << "0.0.0.0";
        QTest::newRow("every IPv6 interface") << "::";
        QTest::newRow("empty") << "";
        QTest::newRow("a name") << "studio.local";
        QTest::newRow("another machine") << "192.0.2.1";
    }
    void onlyOneAddressOfThisMachine() {
        QFETCH(QString, address);
        CaptionServer server;
        CaptionServer::Settings settings = loopback();
        settings.address = address;
        QVERIFY(!server.start(settings));
        QVERIFY(!server.running());
        QVERIFY(!server.error.isEmpty());
    }

    void takenPortIsReported() {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        CaptionServer server;
        CaptionServer::Settings settings = loopback();
        settings.port = taken.serverPort();
        QVERIFY(!server.start(settings));
        QVERIFY2(server.error.contains(QString::number(taken.serverPort())), qPrintable(server.error));
    }

    void streamDeliversOneLanguageInOrder() {
        CaptionServer server;
        CaptionServer::Settings settings = loopback();
        // A phone that hangs up while its stream waits is found at the next ping.
        settings.keepAliveMs = 200;
        QVERIFY2(server.start(settings), qPrintable(server.error));
        EventStream english(server.port(), "en");
        QVERIFY(english.wait([&] { return english.status == 200; }));
        for (int i = 1; i <= 40; ++i) {
            server.push({"original", "Español", "original " + QString::number(i), i});
            server.push({"en", "English", "en " + QString::number(i), i});
        }
        QVERIFY(english.waitCaptions(40));
        QCOMPARE(texts(english.captions()), numbered("en", 1, 40));
        // One session, rising numbers.
        const QByteArray session = english.captions().first().id.split('-').first();
        qlonglong previous = 0;
        for (const phone_test::Event& e : english.captions()) {
            QCOMPARE(e.id.split('-').first(), session);
            QVERIFY2(e.id.split('-').last().toLongLong() > previous, e.id);
            previous = e.id.split('-').last().toLongLong();
        }
        // The list of languages came before the captions, as the page needs it for the picker.
        QCOMPARE(english.events.first().type, QByteArray("languages"));
        QCOMPARE(server.connectedPhones(), 1);
        english.close();
        QTRY_COMPARE_WITH_TIMEOUT(server.connectedPhones(), 0, 10000);
    }

    void languagesListFollowsTheCaptions() {
        CaptionServer server;
        QVERIFY2(server.start(loopback()), qPrintable(server.error));
        EventStream phone(server.port(), "original");
        QVERIFY(phone.wait([&] { return phone.status == 200; }));
        server.push({"original", "Español", "hola", 1});
        server.push({"en", "English", "hello", 2});
        server.push({"en", "Inglés", "hello again", 3});
        const auto lastList = [&] {
            QJsonArray list;
            for (const phone_test::Event& e : phone.events)
                if (e.type == "languages") list = QJsonDocument::fromJson(e.data).array();
            return list;
        };
        const QJsonArray wanted{QJsonObject{{"code", "original"}, {"label", "Español"}},
                                QJsonObject{{"code", "en"}, {"label", "Inglés"}}};
        QVERIFY(phone.wait([&] { return lastList() == wanted; }));
        QCOMPARE(texts(phone.captions()), QStringList{"hola"});
    }

    void resumeAfterADrop_data() {
        QTest::addColumn<bool>("byQuery");
        QTest::newRow("Last-Event-ID header") << false;
        QTest::newRow("last in the address") << true;
    }
    void resumeAfterADrop() {
        QFETCH(bool, byQuery);
        CaptionServer server;
        QVERIFY2(server.start(loopback()), qPrintable(server.error));
        QByteArray seen;
        {
            EventStream phone(server.port(), "en");
            QVERIFY(phone.wait([&] { return phone.status == 200; }));
            pushNumbered(server, "en", 1, 5);
            QVERIFY(phone.waitCaptions(5));
            seen = phone.captions().at(3).id;  // the phone saw up to "en 4", then its network dropped
        }
        pushNumbered(server, "en", 6, 9);
        pushNumbered(server, "fr", 1, 3);
        EventStream back(server.port(), "en", seen, byQuery);
        QVERIFY(back.waitCaptions(5));
        QCOMPARE(texts(back.captions()), numbered("en", 5, 9));
        pushNumbered(server, "en", 10, 10);
        QVERIFY(back.waitCaptions(6));
        QCOMPARE(texts(back.captions()).last(), QString("en 10"));
    }

    // An id this server did not give (the program restarted) or one from the
    // future is no resume point: the phone gets the latest captions instead.
    void unknownIdGetsTheLatest_data() {
        QTest::addColumn<QByteArray>("lastId");
        QTest::newRow("other session") << QByteArray("zzzz-3");
        QTest::newRow("beyond the newest") << QByteArray("SESSION-9999");
        QTest::newRow("not a number") << QByteArray("SESSION-x");
        QTest::newRow("none") << QByteArray();
    }
    void unknownIdGetsTheLatest() {
        QFETCH(QByteArray, lastId);
        CaptionServer server;
        QVERIFY2(server.start(loopback()), qPrintable(server.error));
        pushNumbered(server, "en", 1, 45);
        QByteArray session;
        {
            EventStream probe(server.port(), "en");
            QVERIFY(probe.waitCaptions(1));
            session = probe.captions().first().id.split('-').first();
        }
        lastId.replace("SESSION", session);
        EventStream phone(server.port(), "en", lastId);
        QVERIFY(phone.waitCaptions(30));
        QCOMPARE(texts(phone.captions()), numbered("en", 16, 45));
        pushNumbered(server, "en", 46, 46);
        QVERIFY(phone.waitCaptions(31));
    }

    void historyIsBoundedPerLanguage() {
        CaptionServer server;
        CaptionServer::Settings settings = loopback();
        settings.historyPerLanguage = 10;
        QVERIFY2(server.start(settings), qPrintable(server.error));
        QByteArray first;
        {
            EventStream phone(server.port(), "en");
            QVERIFY(phone.wait([&] { return phone.status == 200; }));
            pushNumbered(server, "en", 1, 1);
            QVERIFY(phone.waitCaptions(1));
            first = phone.captions().first().id;
        }
        pushNumbered(server, "en", 2, 50);
        EventStream back(server.port(), "en", first);
        QVERIFY(back.waitCaptions(10));
        QCOMPARE(texts(back.captions()), numbered("en", 41, 50));
    }

    void connectionCapHolds() {
        CaptionServer server;
        CaptionServer::Settings settings = loopback();
        settings.maxConnections = 20;
        settings.keepAliveMs = 200;
        QVERIFY2(server.start(settings), qPrintable(server.error));
        EventStream first(server.port(), "en");
        QVERIFY(first.wait([&] { return first.status == 200; }));

        std::vector<std::unique_ptr<EventStream>> more;
        for (int i = 0; i < 29; ++i) more.push_back(std::make_unique<EventStream>(server.port(), "en"));
        const auto settled = [&] {
            int answered = 0, refused = 0;
            for (const auto& phone : more) {
                answered += phone->status == 200;
                refused += phone->closed() && phone->status == 0;
            }
            return std::pair(answered, refused);
        };
        QVERIFY(first.wait([&] { return settled().first + settled().second == 29; }, 20000));
        QCOMPARE(settled(), std::pair(19, 10));
        QCOMPARE(server.connectedPhones(), 20);

        // The ones inside still receive.
        pushNumbered(server, "en", 1, 3);
        QVERIFY(first.waitCaptions(3));
        QCOMPARE(texts(first.captions()), numbered("en", 1, 3));
        // A place that frees up is taken by the next phone.
        more.front()->close();
        QTRY_COMPARE_WITH_TIMEOUT(server.connectedPhones(), 19, 10000);
        EventStream late(server.port(), "en");
        QVERIFY(late.waitCaptions(3));
    }

    void stalledReaderHoldsNobody() {
        CaptionServer server;
        CaptionServer::Settings settings = loopback();
        settings.idleTimeoutS = 2;
        QVERIFY2(server.start(settings), qPrintable(server.error));
        const int stalled = stalledStream(server.port());
        QVERIFY(stalled >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(server.connectedPhones(), 1, 10000);
        EventStream phone(server.port(), "en");
        QVERIFY(phone.wait([&] { return phone.status == 200; }));

        // 200 captions of 2,000 characters: far more than the stalled socket holds.
        const QString filler(1990, u'x');
        for (int i = 1; i <= 200; ++i) server.push({"en", "English", QString::number(i) + u' ' + filler, i});
        QVERIFY(phone.waitCaptions(200, 20000));
        QCOMPARE(texts(phone.captions()).last().section(u' ', 0, 0), QString("200"));
        QCOMPARE(request(server.port(), get("/")).status, 200);
        // The stalled one makes no progress, so its place is taken back.
        QTRY_COMPARE_WITH_TIMEOUT(server.connectedPhones(), 1, 20000);
        ::close(stalled);
        pushNumbered(server, "en", 1, 1);
        QVERIFY(phone.waitCaptions(201));
    }

    void silentClientIsClosed_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("nothing sent") << QByteArray();
        QTest::newRow("half a request line") << QByteArray("GET /ev");
        QTest::newRow("headers never ended") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX-Slow: 1\r\n");
    }
    void silentClientIsClosed() {
        QFETCH(QByteArray, raw);
        CaptionServer server;
        CaptionServer::Settings settings = loopback();
        settings.idleTimeoutS = 1;
        QVERIFY2(server.start(settings), qPrintable(server.error));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(raw);
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 15000);
    }

    void idleStreamIsPinged() {
        CaptionServer server;
        CaptionServer::Settings settings = loopback();
        settings.keepAliveMs = 100;
        settings.idleTimeoutS = 1;
        QVERIFY2(server.start(settings), qPrintable(server.error));
        EventStream phone(server.port(), "en");
        // Pings go on past the idle timeout: a quiet service keeps its phones.
        QVERIFY(phone.wait([&] { return phone.pings >= 25; }, 20000));
        QVERIFY(!phone.closed());
        QCOMPARE(server.connectedPhones(), 1);
    }

    void restartKeepsHistoryAndPort() {
        CaptionServer server;
        QVERIFY2(server.start(loopback()), qPrintable(server.error));
        const quint16 port = server.port();
        EventStream phone(server.port(), "en");
        pushNumbered(server, "en", 1, 2);
        QVERIFY(phone.waitCaptions(2));
        const QByteArray seen = phone.captions().last().id;

        server.stop();  // with a suspended stream open
        QVERIFY(phone.wait([&] { return phone.closed(); }));
        QCOMPARE(server.connectedPhones(), 0);
        pushNumbered(server, "en", 3, 4);
        CaptionServer::Settings settings = loopback();
        settings.port = port;
        QVERIFY2(server.start(settings), qPrintable(server.error));
        EventStream back(port, "en", seen);
        QVERIFY(back.waitCaptions(2));
        QCOMPARE(texts(back.captions()), numbered("en", 3, 4));
    }

    void invalidCaptionsAreIgnored_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty text") << "en"
                                    << "";
        QTest::newRow("blank text") << "en"
                                    << " \n ";
        QTest::newRow("capital letters") << "EN"
                                         << "hello";
        QTest::newRow("a slash") << "en/x"
                                 << "hello";
        QTest::newRow("no code") << ""
                                 << "hello";
    }
    void invalidCaptionsAreIgnored() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        CaptionServer server;
        QVERIFY2(server.start(loopback()), qPrintable(server.error));
        EventStream phone(server.port(), "en");
        QVERIFY(phone.wait([&] { return phone.status == 200; }));
        server.push({language, "x", text, 1});
        server.push({"en", "English", "after", 2});
        QVERIFY(phone.waitCaptions(1));
        QCOMPARE(texts(phone.captions()), QStringList{"after"});
    }

    void longCaptionIsCut() {
        CaptionServer server;
        QVERIFY2(server.start(loopback()), qPrintable(server.error));
        EventStream phone(server.port(), "en");
        server.push({"en", "English", QString(5000, u'w'), 1});
        QVERIFY(phone.waitCaptions(1));
        QCOMPARE(texts(phone.captions()).first().size(), 2000);
    }
};

SORVANTA_TEST_MAIN(TestCaptionServer, Offscreen)
#include "tst_captionserver.moc"
