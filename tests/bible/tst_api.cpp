/*
 * Runs bible::Api and bible::translateVerse against a local fake HTTP server and checks both ends
 * of the exchange: the request the server recorded and the text or error handed to the callback.
 * Before each test, init() starts a fresh server and points the API.Bible base and the AI service
 * origin at it; cleanup() resets those process-wide settings, so a test only has to install a
 * handler and ask. The ask helpers start a call and return a shared Answer that the callback fills
 * in, usually later, while wait() keeps the event loop running. Install the handler before
 * waiting, because the request is served while events are processed.
 */
#include "FakeApiBible.h"
#include "ai/ServiceConfig.h"
#include "bible/Api.h"
#include "bible/ApiConfig.h"
#include "support/HugeReplyServer.h"
#include "support/TestMain.h"

#include <QNetworkReply>
#include <QTcpServer>
#include <memory>

using namespace sorvanta_test;

namespace {

// Outcome of one call, held by a shared_ptr that both the test and the callback own. A failing
// check can end the test function early, and a callback that comes afterwards then still writes to
// live memory.
struct Answer {
    bool done = false;
    QString text;
    QString error;
    QList<std::pair<QString, QString>> bibles;
};

// The ask helpers send this as the key, and the tests look for exactly these bytes in the recorded
// api-key and authorization headers.
const char* const kKey = "k3y-of-the-operator";
const char* const kBible = "592420522e16049f-01";

// Waits (bounded) for the answer the call started.
bool wait(const std::shared_ptr<Answer>& answer) {
    // qWaitFor() processes events while it waits and returns as soon as done is set, so the 20 s
    // are only spent when no answer comes. It then returns false, which is why callers wrap this
    // in QVERIFY.
    return QTest::qWaitFor([&] { return answer->done; }, 20000);
}

// Starts the call and returns without waiting. The answer is normally still open at that point,
// but for a reference that is refused it is already done on return.
std::shared_ptr<Answer> askPassage(bible::Api& api, const bible::Ref& ref, const QString& bibleId = kBible) {
    auto answer = std::make_shared<Answer>();
    api.passage(kKey, bibleId, ref, [answer](QString text, QString error) {
        // A failing QVERIFY only leaves this lambda, not the test function, but it does mark the
        // running test as failed. That is how a second callback for the same call is caught.
        QVERIFY(!answer->done);  // exactly once
        answer->done = true;
        answer->text = text;
        answer->error = error;
    });
    return answer;
}

// The language given here ends up in the query, as "bibles?language=spa", which
// bibleListKeepsOrderAndLabels() checks.
std::shared_ptr<Answer> askBibles(bible::Api& api) {
    auto answer = std::make_shared<Answer>();
    api.bibles(kKey, "spa", [answer](QList<std::pair<QString, QString>> list, QString error) {
        QVERIFY(!answer->done);
        answer->done = true;
        answer->bibles = list;
        answer->error = error;
    });
    return answer;
}

// The context bounds the life of the call: once it is destroyed the callback must not run. The
// request's network access manager is also looked for among its children, so the context has to
// outlive the wait in tests that expect an answer.
std::shared_ptr<Answer> askTranslation(QObject* context, const QString& key = kKey) {
    auto answer = std::make_shared<Answer>();
    bible::translateVerse(context, key, QStringLiteral("Porque de tal manera amó Dios al mundo"), "portuguese",
                          [answer](QString text, QString error) {
                              QVERIFY(!answer->done);
                              answer->done = true;
                              answer->text = text;
                              answer->error = error;
                          });
    return answer;
}

// Compared as part of the whole path, so the order of the parameters counts too. %1 becomes "true"
// for a range and for the pieces of a list, and "false" for a verse or a whole chapter asked
// alone.
const QString kQuery = "?content-type=text&include-notes=false&include-titles=false&include-chapter-numbers=false"
                       "&include-verse-numbers=%1&include-verse-spans=false";

}  // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each data row. A slot
// ending in _data fills the table for its namesake, which then runs once per row.
class ApiTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void passageAsksForTheIdentifier_data();
    void passageAsksForTheIdentifier();
    void listIsFetchedPieceByPieceInOrder();
    void invalidReferenceCallsBackAtOnce_data();
    void invalidReferenceCallsBackAtOnce();
    void failuresAreWordedWithTheStatus_data();
    void failuresAreWordedWithTheStatus();
    void nothingListeningIsStatusZero();
    void passageTextIsOneLine();
    void unreadableSuccessIsReadLeniently_data();
    void unreadableSuccessIsReadLeniently();
    void hugeRepliesAreCutWithBoundedMemory_data();
    void hugeRepliesAreCutWithBoundedMemory();
    void bibleListKeepsOrderAndLabels();
    void keyCannotAddHeadersAndNeverShows();
    void bibleIdentifierStaysInItsPathSegment();
    void destroyedClientNeverCallsBack();
    void translationSendsTheRequestAndReadsTheText();
    void translationFailuresAllSayCouldNotTranslate_data();
    void translationFailuresAllSayCouldNotTranslate();
    void translationContextGoneNeverCallsBack();
    void baseAddressEndsInASlash();

private:
    // Declared before the client so that, as members are destroyed in reverse order, the client
    // goes before the server it talks to.
    std::unique_ptr<FakeApiBible> fake;
    std::unique_ptr<bible::Api> api;
};

// The base and the origin can only be set once the fake exists, since its address is known from
// then on. The time-outs are reset here as well, because tests shorten them through the reference
// requestTimeouts() returns.
void ApiTest::init() {
    fake = std::make_unique<FakeApiBible>();
    bible::setApiBibleBase(fake->base());
    setAiServiceOrigin(fake->server.origin());
    bible::requestTimeouts() = {};
    api = std::make_unique<bible::Api>();
}

void ApiTest::cleanup() {
    // The client goes first: its destruction drops the calls still open, so the end of the server
    // cannot reach their callbacks as a failed request.
    api.reset();
    fake.reset();
    // An empty address brings back the built-in one; baseAddressEndsInASlash() relies on the same
    // rule.
    bible::setApiBibleBase({});
    setAiServiceOrigin({});
    bible::requestTimeouts() = {};
}

// A range repeats book and chapter at both ends: "Juan 3:16-18" becomes JHN.3.16-JHN.3.18, and
// "Mateo 5:43-6:4" changes the chapter in its second half. A whole chapter has no verse part at
// all, as in PSA.23. Verse numbers are asked for in the range rows only.
void ApiTest::passageAsksForTheIdentifier_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("verseNumbers");
    QTest::newRow("one verse") << "Juan 3:16"
                               << "JHN.3.16"
                               << "false";
    QTest::newRow("range") << "Juan 3:16-18"
                           << "JHN.3.16-JHN.3.18"
                           << "true";
    QTest::newRow("whole chapter") << "Salmos 23"
                                   << "PSA.23"
                                   << "false";
    QTest::newRow("numbered book") << "1 Co 13:4-7"
                                   << "1CO.13.4-1CO.13.7"
                                   << "true";
    QTest::newRow("range across chapters") << "Mateo 5:43-6:4"
                                           << "MAT.5.43-MAT.6.4"
                                           << "true";
}

void ApiTest::passageAsksForTheIdentifier() {
    QFETCH(QString, reference);
    QFETCH(QString, identifier);
    QFETCH(QString, verseNumbers);
    fake->server.handler = [](const FakeRequest&) { return FakeApiBible::passage("Porque de tal manera"); };
    const auto answer = askPassage(*api, bible::parse(reference));
    // For a valid reference the callback must not run inside passage() itself, only once events
    // are processed.
    QVERIFY(!answer->done);
    QVERIFY(wait(answer));
    QCOMPARE(answer->text, QString("Porque de tal manera"));
    QCOMPARE(answer->error, QString());
    QCOMPARE(fake->server.requests.size(), 1);
    const FakeRequest& request = fake->server.requests.first();
    QCOMPARE(request.method, QByteArray("GET"));
    // Comparing the complete path catches a wrong identifier, a wrong parameter value and an added
    // parameter in one go.
    QCOMPARE(QString::fromUtf8(request.path),
             "/v1/bibles/" + QString(kBible) + "/passages/" + identifier + kQuery.arg(verseNumbers));
    QCOMPARE(request.header("api-key"), QByteArray(kKey));
    QVERIFY(request.body.isEmpty());
}

// Each piece of a list is a request of its own, and the single callback comes after the pieces
// have been put together.
void ApiTest::listIsFetchedPieceByPieceInOrder() {
    // The later piece answers first; the text still reads in verse order.
    fake->server.handler = [](const FakeRequest& request) {
        // The 200 ms delay makes verse 16 arrive last. Joining the pieces as they arrive would
        // give "[18] El que [16] Porque" and fail the comparison below.
        if (request.path.contains("JHN.3.16")) return FakeApiBible::passage("[16] Porque").delayed(200);
        return FakeApiBible::passage("[18] El que");
    };
    const auto answer = askPassage(*api, bible::parse("Juan 3:16, 18-20"));
    QVERIFY(wait(answer));
    QCOMPARE(answer->text, QString("[16] Porque [18] El que"));
    QCOMPARE(fake->server.requests.size(), 2);
    QStringList paths;
    for (const FakeRequest& request : fake->server.requests) paths << QString::fromUtf8(request.path);
    // The requests may reach the server in either order, so the paths are searched instead of
    // compared by position. Verse 16 is asked with its number here, unlike when it is asked alone,
    // because the joined text needs it.
    QVERIFY(paths.contains("/v1/bibles/" + QString(kBible) + "/passages/JHN.3.16" + kQuery.arg("true")));
    QVERIFY(paths.contains("/v1/bibles/" + QString(kBible) + "/passages/JHN.3.18-JHN.3.20" + kQuery.arg("true")));

    // A piece in a later chapter is asked in that chapter.
    fake->server.requests.clear();
    // The recorded requests were just cleared, so the count at the end of this test starts again
    // from zero here.
    fake->server.handler = [](const FakeRequest&) { return FakeApiBible::passage("[1] Así que"); };
    const auto later = askPassage(*api, bible::parse("Rom 8:28; 12:1"));
    QVERIFY(wait(later));
    paths.clear();
    for (const FakeRequest& request : fake->server.requests) paths << QString::fromUtf8(request.path);
    QVERIFY2(paths.contains("/v1/bibles/" + QString(kBible) + "/passages/ROM.12.1" + kQuery.arg("true")),
             qPrintable(paths.join(' ')));
    QVERIFY(paths.contains("/v1/bibles/" + QString(kBible) + "/passages/ROM.8.28" + kQuery.arg("true")));

    // One failing piece fails the whole list, once.
    fake->server.handler = [](const FakeRequest& request) {
        // Only the second piece fails. The text of the first one must not be delivered with the
        // error.
        if (request.path.contains("JHN.3.18")) return FakeApiBible::failure(404);
        return FakeApiBible::passage("[16] Porque");
    };
    const auto failed = askPassage(*api, bible::parse("Juan 3:16, 18"));
    QVERIFY(wait(failed));
    QCOMPARE(failed->text, QString());
    QCOMPARE(failed->error, QString::fromUtf8("API.Bible: sin respuesta (HTTP 404)"));
    // Two requests for Romans and two for this list make 4. The failure can be reported before the
    // other piece has been recorded, so the count is waited for. A second callback arriving in
    // that time would trip the check in askPassage().
    QTRY_COMPARE_WITH_TIMEOUT(fake->server.requests.size(), 4, 20000);
}

// Book numbers count from 0: 42 is John, and 66 is one past the last book, 65. Chapters and verses
// count from 1, which is why chapter 0 is refused.
void ApiTest::invalidReferenceCallsBackAtOnce_data() {
    QTest::addColumn<int>("book");
    QTest::addColumn<int>("chapter");
    QTest::addColumn<int>("verse");
    QTest::addColumn<int>("lastVerse");
    QTest::newRow("last verse below the first") << 42 << 3 << 18 << 16;
    QTest::newRow("no book") << -1 << 3 << 16 << 16;
    QTest::newRow("book past the table") << 66 << 1 << 1 << 1;
    QTest::newRow("chapter zero") << 42 << 0 << 1 << 1;
    QTest::newRow("negative verse") << 42 << 3 << -1 << 5;
}

void ApiTest::invalidReferenceCallsBackAtOnce() {
    QFETCH(int, book);
    QFETCH(int, chapter);
    QFETCH(int, verse);
    QFETCH(int, lastVerse);
    // Built directly instead of parsed, so the values reach passage() exactly as the row gives
    // them.
    const auto answer = askPassage(*api, bible::Ref(book, chapter, verse, lastVerse));
    // Checked without waiting: the callback has to have run before passage() returned.
    QVERIFY(answer->done);
    QCOMPARE(answer->text, QString());
    QCOMPARE(answer->error, QString::fromUtf8("Cita no válida"));
    // Nothing goes out: the next request is the first the server sees.
    fake->server.handler = [](const FakeRequest&) { return FakeApiBible::passage("x"); };
    QVERIFY(wait(askPassage(*api, bible::parse("Juan 3:16"))));
    QCOMPARE(fake->server.requests.size(), 1);
    // A list with one bad piece is refused the same way.
    bible::Ref list = bible::parse("Juan 3:16, 18");
    // The first piece, verse 16, stays valid. The second, kept in "more", becomes 18 to 17, so
    // this only passes if the pieces behind the first are checked too.
    list.more.first().lastVerse = 17;
    QVERIFY(askPassage(*api, list)->done);
}

// 401 and 403 share one message about the key; the other rows put their number into the general
// one. Status 0 stands for a request that ended without any HTTP status, and the handler below
// reads it as "hold the reply".
void ApiTest::failuresAreWordedWithTheStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString invalidKey = QString::fromUtf8("API.Bible: clave no válida o sin permiso para esa Biblia");
    QTest::newRow("401 invalid key") << 401 << invalidKey;
    QTest::newRow("403 no permission") << 403 << invalidKey;
    QTest::newRow("404 with its number") << 404 << "API.Bible: sin respuesta (HTTP 404)";
    QTest::newRow("500 with its number") << 500 << "API.Bible: sin respuesta (HTTP 500)";
    QTest::newRow("429 with its number") << 429 << "API.Bible: sin respuesta (HTTP 429)";
    QTest::newRow("held past the time-out is 0") << 0 << "API.Bible: sin respuesta (HTTP 0)";
}

void ApiTest::failuresAreWordedWithTheStatus() {
    QFETCH(int, status);
    QFETCH(QString, message);
    // Set for all rows, though only the held one has to wait it out, once for the passage and once
    // for the list.
    bible::requestTimeouts().apiBibleMs = 300;  // the held row
    fake->server.handler = [status](const FakeRequest&) {
        return status == 0 ? FakeReply::held() : FakeApiBible::failure(status);
    };
    const auto passage = askPassage(*api, bible::parse("Juan 3:16"));
    QVERIFY(wait(passage));
    QCOMPARE(passage->text, QString());
    QCOMPARE(passage->error, message);
    // The Bible list must word its failures exactly as the passage does, so both calls are
    // compared with the same column.
    const auto list = askBibles(*api);
    QVERIFY(wait(list));
    QVERIFY(list->bibles.isEmpty());
    QCOMPARE(list->error, message);
}

// Listening on port 0 lets the system pick a free port. Closing the server again leaves an address
// where the connection is refused, so no HTTP status ever arrives and the message shows 0.
void ApiTest::nothingListeningIsStatusZero() {
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    bible::setApiBibleBase(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port)));
    const auto answer = askPassage(*api, bible::parse("Juan 3:16"));
    QVERIFY(wait(answer));
    QCOMPARE(answer->error, QString("API.Bible: sin respuesta (HTTP 0)"));
}

// Every run of blanks, tabs and line breaks becomes one space and both ends are trimmed, while the
// "[16]" sent by the service stays in the text.
void ApiTest::passageTextIsOneLine() {
    fake->server.handler = [](const FakeRequest&) {
        return FakeApiBible::passage("\n     [16] Porque de tal manera\n\n amó   Dios\tal mundo,  \r\n");
    };
    const auto answer = askPassage(*api, bible::parse("Juan 3:16-17"));
    QVERIFY(wait(answer));
    QCOMPARE(answer->text, QString::fromUtf8("[16] Porque de tal manera amó Dios al mundo,"));
}

void ApiTest::unreadableSuccessIsReadLeniently_data() {
    QTest::addColumn<FakeReply>("reply");
    FakeReply notJson;
    notJson.contentType = "text/html";
    notJson.body = "<html>maintenance</html>";
    QTest::newRow("body not JSON") << notJson;
    // Valid JSON of the expected shape, but the content is a number. It must not be turned into
    // the text "3.16".
    QTest::newRow("content a number") << FakeApiBible::passage(3.16);
    QTest::newRow("content empty") << FakeApiBible::passage("   \n ");
    QTest::newRow("no data") << FakeReply::withJson(QJsonObject{{"meta", 1}});
    FakeReply array;
    // Parses as JSON, but the root is not an object, so there is no "data" to look up.
    array.body = "[1, 2, 3]";
    QTest::newRow("top level an array") << array;
    FakeReply huge;
    // The body opens a JSON string and never closes it. Even read to its end it would yield no
    // text, so the outcome is the same wherever reading stops.
    huge.body = QByteArray(50 * 1024 * 1024, ' ');
    huge.body.prepend("{\"data\": {\"content\": \"");
    QTest::newRow("50 MB") << huge;
}

// A success whose body holds no usable text: no text for a passage, an
// empty list and no error for the Bible list.
void ApiTest::unreadableSuccessIsReadLeniently() {
    QFETCH(FakeReply, reply);
    fake->server.handler = [reply](const FakeRequest&) { return reply; };
    const auto passage = askPassage(*api, bible::parse("Juan 3:16"));
    QVERIFY(wait(passage));
    QCOMPARE(passage->text, QString());
    QCOMPARE(passage->error, QString::fromUtf8("API.Bible no devolvió texto para esa cita"));
    const auto list = askBibles(*api);
    QVERIFY(wait(list));
    QVERIFY(list->bibles.isEmpty());
    QCOMPARE(list->error, QString());
}

// A limit that looked only at the announced length would let a reply of unknown length through, so
// the passage is tested both ways.
void ApiTest::hugeRepliesAreCutWithBoundedMemory_data() {
    QTest::addColumn<bool>("translation");  // the verse translation, else an API.Bible passage
    QTest::addColumn<bool>("announced");
    QTest::addColumn<QString>("error");
    const QString noText = QString::fromUtf8("API.Bible no devolvió texto para esa cita");
    const QString untranslated = QString::fromUtf8("No se pudo traducir el versículo (revisa la API key de OpenAI)");
    QTest::newRow("passage, length unknown") << false << false << noText;
    QTest::newRow("passage, length announced") << false << true << noText;
    QTest::newRow("verse translation, length unknown") << true << false << untranslated;
}

// A 500 MB reply, sent as fast as the client takes it, is cut at the cap:
// the process grows by a few megabytes and the request ends with its error.
void ApiTest::hugeRepliesAreCutWithBoundedMemory() {
    QFETCH(bool, translation);
    QFETCH(bool, announced);
    QFETCH(QString, error);
    HugeReplyServer server(500 * 1024 * 1024, announced);
    // Replaces what init() set, for both services, so that whichever call the row makes lands on
    // this server. cleanup() resets both.
    bible::setApiBibleBase(QUrl(server.origin().toString() + "/v1/"));
    setAiServiceOrigin(server.origin());
    // Measured after the server exists, so that building it does not count as growth. The peak has
    // to be reset because earlier tests, such as the ones with 50 MB bodies, may have raised it
    // far above the present use.
    const qint64 before = residentMemory();
    QVERIFY(before > 0 && resetPeakMemory());
    QObject context;
    const auto answer = translation ? askTranslation(&context) : askPassage(*api, bible::parse("Juan 3:16"));
    QVERIFY(wait(answer));
    const qint64 grown = peakMemory() - before;
    // The shift by 20 bits turns bytes into whole megabytes for the message: 8388608 is shown as
    // 8.
    QVERIFY2(grown < kCutReplyGrowthLimit, qPrintable(QString("grew by %1 MB").arg(grown >> 20)));
    QCOMPARE(answer->text, QString());
    QCOMPARE(answer->error, error);
    // A reply that was cut off must not be asked for again.
    QCOMPARE(server.requests(), 1);
}

// The ids and the names are both out of alphabetical order, so sorting by either one would change
// the result. The label is the name with the abbreviation in parentheses, and an empty
// abbreviation still leaves "()".
void ApiTest::bibleListKeepsOrderAndLabels() {
    fake->server.handler = [](const FakeRequest&) {
        return FakeApiBible::bibleList({{"b-2", "Reina Valera Actualizada", "RVA"},
                                        {"a-1", "Reina Valera 1960", "RVR60"},
                                        {"c-3", "Nueva Biblia Viva", ""}});
    };
    const auto answer = askBibles(*api);
    QVERIFY(wait(answer));
    QCOMPARE(answer->error, QString());
    const QList<std::pair<QString, QString>> expected{{"b-2", "Reina Valera Actualizada (RVA)"},
                                                      {"a-1", "Reina Valera 1960 (RVR60)"},
                                                      {"c-3", "Nueva Biblia Viva ()"}};
    QCOMPARE(answer->bibles, expected);
    QCOMPARE(fake->server.requests.first().path, QByteArray("/v1/bibles?language=spa"));
    QCOMPARE(fake->server.requests.first().header("api-key"), QByteArray(kKey));

    // get() hands over the reply's object itself.
    bool got = false;
    // The path is relative to the base address and carries its own query. Here the caller gets the
    // whole root object, with "data" still inside, instead of finished labels.
    api->get("bibles?language=spa", kKey, [&](QJsonObject object, QString error) {
        got = true;
        QCOMPARE(error, QString());
        QCOMPARE(object.value("data").toArray().size(), 3);
    });
    QTRY_VERIFY_WITH_TIMEOUT(got, 20000);
}

void ApiTest::keyCannotAddHeadersAndNeverShows() {
    fake->server.handler = [](const FakeRequest&) { return FakeApiBible::failure(401); };
    auto answer = std::make_shared<Answer>();
    // A line break inside a header value would end that header and start another. The breaks are
    // therefore removed and the rest is kept, which turns this key into "abcX-Injected: yes" in a
    // single header.
    const QString key = QStringLiteral("abc\r\nX-Injected: yes\r\n");
    api->passage(key, kBible, bible::parse("Juan 3:16"), [answer](QString, QString error) {
        answer->done = true;
        answer->error = error;
    });
    QVERIFY(wait(answer));
    const FakeRequest& request = fake->server.requests.first();
    QCOMPARE(request.header("api-key"), QByteArray("abcX-Injected: yes"));
    QVERIFY(!request.headers.contains("x-injected"));
    QVERIFY(!answer->error.contains("abc"));
    // The client serves as the context object here. The handler still answers 401, so this call
    // ends in an error as well, and its message must not contain the key.
    const auto translation = askTranslation(api.get(), QStringLiteral("sk-secret\nX-Injected: yes"));
    QVERIFY(wait(translation));
    QCOMPARE(fake->server.requests.last().header("authorization"), QByteArray("Bearer sk-secretX-Injected: yes"));
    QVERIFY(!translation->error.contains("sk-secret"));
}

// Unescaped, the slashes would change the path, "?" would start the query and "#" would cut off
// the rest. Escaped, the whole identifier stays one segment between "bibles/" and "/passages".
void ApiTest::bibleIdentifierStaysInItsPathSegment() {
    fake->server.handler = [](const FakeRequest&) { return FakeApiBible::passage("x"); };
    QVERIFY(wait(askPassage(*api, bible::parse("Juan 3:16"), "../../other?x=1#f")));
    QCOMPARE(QString::fromUtf8(fake->server.requests.first().path),
             "/v1/bibles/..%2F..%2Fother%3Fx%3D1%23f/passages/JHN.3.16" + kQuery.arg("false"));
}

void ApiTest::destroyedClientNeverCallsBack() {
    fake->server.handler = [](const FakeRequest&) { return FakeReply::held(); };
    const auto answer = askPassage(*api, bible::parse("Juan 3:16"));
    // The client may only be destroyed once the server holds the request; otherwise the test could
    // pass without anything having been sent.
    QTRY_COMPARE_WITH_TIMEOUT(fake->server.heldRequests().size(), 1, 20000);
    api.reset();
    fake->server.answer(fake->server.heldRequests().first(), FakeApiBible::passage("late"));
    // Gives a late callback the chance to run before the check that it did not.
    QCoreApplication::processEvents();
    QVERIFY(!answer->done);
}

// The reply carries its text in two parts, which are put together into one line with the blanks at
// the outer ends removed.
void ApiTest::translationSendsTheRequestAndReadsTheText() {
    fake->server.handler = [](const FakeRequest&) {
        return FakeReply::response({"  Porque Deus amou ", "o mundo de tal maneira  "});
    };
    QObject context;
    const auto answer = askTranslation(&context);
    QVERIFY(!answer->done);
    QVERIFY(wait(answer));
    QCOMPARE(answer->text, QString("Porque Deus amou o mundo de tal maneira"));
    QCOMPARE(answer->error, QString());
    const FakeRequest& request = fake->server.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/v1/responses"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + kKey);
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    const QJsonObject body = request.json();
    QCOMPARE(body.value("model").toString(), QString("gpt-4.1-mini"));
    QCOMPARE(body.value("instructions").toString(),
             QString("Translate this Bible passage faithfully into portuguese. Return only the translated passage, "
                     "no commentary."));
    QCOMPARE(body.value("input").toString(), QString::fromUtf8("Porque de tal manera amó Dios al mundo"));
    QCOMPARE(body.value("max_output_tokens").toInt(), 800);
    // Compared as a JSON value because toBool() also returns false when the key is absent. This
    // way "store" has to be present and false.
    QCOMPARE(body.value("store"), QJsonValue(false));
    // The five fields checked above are the whole body, so a new request field also needs a change
    // here.
    QCOMPARE(body.size(), 5);
    // The request's own network access manager is gone after the reply.
    QTRY_VERIFY_WITH_TIMEOUT(context.findChildren<QNetworkAccessManager*>().isEmpty(), 20000);
}

// Whatever goes wrong, the caller sees the same message. A translation made only of blanks counts
// as a failure too: "  " and "\n" leave nothing once trimmed.
void ApiTest::translationFailuresAllSayCouldNotTranslate_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::newRow("blank translation") << FakeReply::response({"  ", "\n"});
    QTest::newRow("401") << FakeReply::error(401, "invalid_request_error", "invalid_api_key");
    QTest::newRow("429") << FakeReply::error(429, "insufficient_quota", "insufficient_quota");
    QTest::newRow("500") << FakeReply::error(500, "server_error", "server_error");
    FakeReply notJson;
    notJson.body = "not json";
    QTest::newRow("body not JSON") << notJson;
    FakeReply huge;
    huge.body = QByteArray(50 * 1024 * 1024, 'a');
    QTest::newRow("50 MB") << huge;
    QTest::newRow("held past the time-out") << FakeReply::held();
}

void ApiTest::translationFailuresAllSayCouldNotTranslate() {
    QFETCH(FakeReply, reply);
    // Needed by the held row, which would otherwise wait for the normal time-out.
    bible::requestTimeouts().translationMs = 300;
    fake->server.handler = [reply](const FakeRequest&) { return reply; };
    QObject context;
    const auto answer = askTranslation(&context);
    QVERIFY(wait(answer));
    QCOMPARE(answer->text, QString());
    QCOMPARE(answer->error, QString::fromUtf8("No se pudo traducir el versículo (revisa la API key de OpenAI)"));
}

void ApiTest::translationContextGoneNeverCallsBack() {
    fake->server.handler = [](const FakeRequest&) { return FakeReply::held(); };
    auto context = std::make_unique<QObject>();
    const auto answer = askTranslation(context.get());
    // As with the client above, the context is destroyed only after the request has reached the
    // server, so that an open call is what gets dropped.
    QTRY_COMPARE_WITH_TIMEOUT(fake->server.heldRequests().size(), 1, 20000);
    context.reset();
    fake->server.answer(fake->server.heldRequests().first(), FakeReply::response({"tarde"}));
    QCoreApplication::processEvents();
    QVERIFY(!answer->done);
}

// Request paths such as "bibles?language=spa" follow the base directly, so without the final slash
// "v1" would run into them or be replaced. Nothing is sent in this test; the addresses are only
// set and read back.
void ApiTest::baseAddressEndsInASlash() {
    bible::setApiBibleBase(QUrl("http://127.0.0.1:9/v1"));
    QCOMPARE(bible::apiBibleBase(), QString("http://127.0.0.1:9/v1/"));
    bible::setApiBibleBase({});
    // Only the form of the built-in address is checked, so the host can change without touching
    // this test.
    QVERIFY(bible::apiBibleBase().startsWith("https://"));
    QVERIFY(bible::apiBibleBase().endsWith("/v1/"));
    QVERIFY(!bible::apiBibleDomain().isEmpty());
}

SORVANTA_TEST_MAIN(ApiTest, Offscreen)
#include "tst_api.moc"
