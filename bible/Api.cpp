/*
 * Turns Bible references into passage requests to API.Bible and hands the answers to callbacks,
 * and separately posts verse text to an AI service for translation. A passage is first validated,
 * then turned into one path per piece; the requests go out together and share one record that puts
 * the texts back in order. Passage and Bible-list calls both go through the same GET routine,
 * which settles failure before parsing, so their handlers see either an error message or a JSON
 * object that may be empty. Translation uses its own network manager and treats an oversized reply
 * as a failure.
 */
#include "bible/Api.h"

#include "base/BoundedBody.h"
#include "base/headerSafe.h"

#include "ai/ResponseText.h"
#include "ai/ServiceConfig.h"
#include "bible/ApiConfig.h"
#include "bible/Book.h"
#include "i18n/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <memory>

namespace bible {

namespace {

// The request of one call. Redirects stay on the service's own origin: the
// key header would otherwise follow a redirect to any host.
QNetworkRequest prepared(const QUrl& url, int timeoutMs) {
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

QString failure(int status) {
    if (status == 401 || status == 403) return T("API.Bible: clave no válida o sin permiso para esa Biblia");
    return T("API.Bible: sin respuesta") + QStringLiteral(" (HTTP ") + QString::number(status) + u')';
}

QString verseId(const char* code, int chapter, int verse) {
    return QStringLiteral("%1.%2.%3").arg(QLatin1String(code)).arg(chapter).arg(verse);
}

// Verse 0 stands for the whole chapter and is tested first, so the end values are ignored then.
// Equal ends collapse to a single verse identifier; otherwise both ends are written in full with
// book and chapter, even within one chapter.
QString spanId(const char* code, int chapter, int verse, int lastChapter, int lastVerse) {
    if (verse == 0) return QStringLiteral("%1.%2").arg(QLatin1String(code)).arg(chapter);
    if (chapter == lastChapter && verse == lastVerse) return verseId(code, chapter, verse);
    return verseId(code, chapter, verse) + u'-' + verseId(code, lastChapter, lastVerse);
}

// The result has no leading slash because the base address already ends in one. Only bibleId is
// escaped: id is built from the book table's code and numbers.
QString pathFor(const QString& bibleId, const QString& id, bool verseNumbers) {
    // The identifier comes from a reply or the settings; escaped so that it
    // can only ever name a Bible, never another path or query of the service.
    return QStringLiteral("bibles/") + QString::fromLatin1(QUrl::toPercentEncoding(bibleId)) +
           QStringLiteral("/passages/") + id +
           QStringLiteral("?content-type=text&include-notes=false&include-titles=false&include-chapter-numbers=false"
                          "&include-verse-numbers=") +
           (verseNumbers ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral("&include-verse-spans=false");
}

// Verse 0 fails here, so a whole chapter can never be a piece of a list. There is no upper limit:
// a verse past the chapter's end is left for the service to answer.
bool validSpan(int verse, int lastVerse) {
    return verse >= 1 && verse <= lastVerse;
}

// The pieces of a list waiting for their texts; the callback runs once,
// with every text joined in order or with the first failure.
struct ListReply {
    QStringList texts;
    // Counts down on successful pieces only, so it cannot reach 0 once a piece has failed.
    int waiting = 0;
    bool failed = false;
    std::function<void(QString, QString)> callback;
};

}  // namespace

bool isPassageRef(const Ref& ref) {
    if (ref.book < 0 || ref.book >= int(books().size()) || ref.chapter < 1) return false;
    // Decided before the verse 0 case, because a range across chapters needs a real verse at both
    // ends.
    if (ref.crossesChapters()) return ref.lastChapter > ref.chapter && ref.verse >= 1 && ref.lastVerse >= 1;
    if (ref.verse == 0) return !ref.isList();
    if (!validSpan(ref.verse, ref.lastVerse)) return false;
    for (const VerseSpan& piece : ref.more)
        if (!validSpan(piece.verse, piece.lastVerse) || ref.chapterOf(piece) < 1) return false;
    return true;
}

// Indexes the book table without a check, so ref must have passed isPassageRef() first.
QString passageId(const Ref& ref) {
    const char* code = books()[size_t(ref.book)].code;
    if (ref.crossesChapters()) return spanId(code, ref.chapter, ref.verse, ref.lastChapter, ref.lastVerse);
    return spanId(code, ref.chapter, ref.verse, ref.chapter, ref.lastVerse);
}

QStringList passagePaths(const QString& bibleId, const Ref& ref) {
    // Verse numbers are requested only when several verses are named: 3:16 goes without them,
    // 3:16-18 with them.
    if (!ref.isList()) return {pathFor(bibleId, passageId(ref), ref.crossesChapters() || ref.verse < ref.lastVerse)};
    // A list shows every verse with its number, single verses included.
    QStringList paths;
    // The first piece lives in ref itself and only the later ones in more, so it is put in front
    // to keep the order.
    QList<VerseSpan> spans{{ref.verse, ref.lastVerse}};
    spans += ref.more;
    const char* code = books()[size_t(ref.book)].code;
    // Each piece is confined to one chapter, hence the same chapter at both ends. Matthew 5:3;
    // 6:9, 11 gives three paths, for MAT.5.3, MAT.6.9 and MAT.6.11.
    for (const VerseSpan& span : spans)
        paths << pathFor(bibleId, spanId(code, ref.chapterOf(span), span.verse, ref.chapterOf(span), span.lastVerse),
                         true);
    return paths;
}

void Api::get(const QString& path, const QString& key, std::function<void(QJsonObject, QString)> callback) {
    QNetworkRequest request = prepared(QUrl(apiBibleBase() + path), requestTimeouts().apiBibleMs);
    request.setRawHeader("api-key", headerSafe(key));
    QNetworkReply* reply = network.get(request);
    collectBody(reply, kMaxReplyBytes, this, [reply, callback = std::move(callback)](const QByteArray& body, bool cut) {
        // Without an HTTP answer the attribute is unset and toInt() gives 0. For a cut body the
        // abort itself leaves an error on the reply, so only the status can tell a refusal (403)
        // from a good answer that was too long (200).
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A body cut for its size is read like one that is not JSON,
        // unless the status already says the request failed.
        const bool failed = cut ? status >= 400 : reply->error() != QNetworkReply::NoError;
        if (failed) {
            callback({}, failure(status));
            return;
        }
        callback(QJsonDocument::fromJson(body).object(), {});
    });
}

void Api::passage(const QString& key, const QString& bibleId, const Ref& ref,
                  std::function<void(QString, QString)> callback) {
    // Must come before passagePaths(), which looks up the book without a range check.
    if (!isPassageRef(ref)) {
        callback({}, T("Cita no válida"));
        return;
    }
    const QStringList paths = passagePaths(bibleId, ref);
    // Shared by the handlers of all pieces and freed when the last of them goes; it also holds the
    // single callback they have in common.
    auto list = std::make_shared<ListReply>();
    list->texts = QStringList(paths.size(), QString());
    list->waiting = int(paths.size());
    list->callback = std::move(callback);
    // All pieces are requested at once and may finish in any order; i ties each reply to its own
    // slot in texts.
    for (qsizetype i = 0; i < paths.size(); ++i)
        get(paths[i], key, [list, i](QJsonObject object, QString error) {
            // Pieces arriving after a failure are dropped, which keeps the callback to a single
            // run.
            if (list->failed) return;
            // Missing fields read as an empty string, so an unexpected object ends in the "no
            // text" error below. simplified() turns line breaks into single spaces.
            const QString text = object.value("data").toObject().value("content").toString().simplified();
            if (error.isEmpty() && text.isEmpty()) error = T("API.Bible no devolvió texto para esa cita");
            if (!error.isEmpty()) {
                list->failed = true;
                list->callback({}, error);
                return;
            }
            list->texts[i] = text;
            // With three pieces answered in the order 2, 0, 1, waiting goes 3, 2, 1, 0 and the
            // join still runs 0, 1, 2.
            if (--list->waiting == 0) list->callback(list->texts.join(u' '), {});
        });
}

void Api::bibles(const QString& key, const QString& language,
                 std::function<void(QList<std::pair<QString, QString>>, QString)> callback) {
    get(QStringLiteral("bibles?language=") + language, key,
        [callback = std::move(callback)](QJsonObject object, QString error) {
            // A failed request arrives with an empty object, so the loop adds nothing and the
            // error passes through without a branch of its own.
            QList<std::pair<QString, QString>> list;
            for (const QJsonValue& item : object.value("data").toArray()) {
                const QJsonObject bible = item.toObject();
                list.append({bible.value("id").toString(), bible.value("name").toString() + QStringLiteral(" (") +
                                                               bible.value("abbreviation").toString() + u')'});
            }
            callback(list, error);
        });
}

void translateVerse(QObject* context, const QString& key, const QString& text, const QString& target,
                    std::function<void(QString, QString)> callback) {
    const QString failed = T("No se pudo traducir el versículo (revisa la API key de OpenAI)");
    // The context is both the manager's parent and the receiver of the reply, so nothing is sent
    // without one; this callback runs before the function returns.
    if (!context) {
        callback({}, failed);
        return;
    }
    // Owned by context until the reply is handled, then deleted with it.
    auto* network = new QNetworkAccessManager(context);
    const QNetworkRequest request =
        aiServiceRequest(QStringLiteral("responses"), key, requestTimeouts().translationMs, true);
    QJsonObject body;
    body["model"] = kTextModel;
    body["instructions"] = QStringLiteral("Translate this Bible passage faithfully into ") + target +
                           QStringLiteral(". Return only the translated passage, no commentary.");
    body["input"] = text;
    body["max_output_tokens"] = 800;
    body["store"] = false;
    QNetworkReply* reply = network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    collectBody(reply, kMaxReplyBytes, context,
                [reply, network, failed, callback = std::move(callback)](const QByteArray& replyBody, bool cut) {
                    // Deferred because the reply is a child of this manager and is still read
                    // below; deleting at once would destroy it inside its own handler.
                    network->deleteLater();
                    const bool ok = !cut && reply->error() == QNetworkReply::NoError;
                    const QString translation = ok ? responseText(replyBody).trimmed() : QString();
                    // Exactly one of the two strings is filled: a blank translation becomes the
                    // failure message.
                    callback(translation, translation.isEmpty() ? failed : QString());
                });
}

}  // namespace bible
