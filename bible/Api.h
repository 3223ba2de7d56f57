#pragma once
#include "bible/Ref.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <functional>
#include <utility>

namespace bible {

// The API.Bible client: one passage or the Bibles of a language, fetched
// with the operator's key (given by the caller per call, never kept).
// Requests go to apiBibleBase() + path with the key in the "api-key" header
// and the transfer time-out of requestTimeouts().
//
// Threads: interface thread only. Every call returns at once; its callback
// runs exactly once, later, on the interface thread through the event loop
// (an invalid reference given to passage() calls back before returning).
// A reply still open when the object is destroyed never calls back.
// Messages are worded for the status line (through T) and never hold a key.
class Api : public QObject {
public:
    explicit Api(QObject* parent = nullptr) : QObject(parent) {}

    // One GET: callback(the reply's top-level JSON object, "") on success
    // (an empty object when the body is not a JSON object or is larger than
    // kMaxReplyBytes), or callback({}, message) on failure: 401/403 ->
    // "API.Bible: clave no válida o sin permiso para esa Biblia", any other
    // status -> "API.Bible: sin respuesta (HTTP <status>)", 0 when nothing
    // answered (refused, time-out).
    void get(const QString& path, const QString& key, std::function<void(QJsonObject, QString)> callback);

    // The text of ref in the Bible bibleId as one line: callback(text, "")
    // or callback("", message). A verse list is fetched piece by piece and
    // joined in order; a failing piece fails the whole.
    void passage(const QString& key, const QString& bibleId, const Ref& ref,
                 std::function<void(QString, QString)> callback);

    // The Bibles of a language (ISO 639-3, "spa"): callback(pairs of
    // (identifier, "Name (ABBR)") in the reply's order, "") or
    // callback({}, message).
    void bibles(const QString& key, const QString& language,
                std::function<void(QList<std::pair<QString, QString>>, QString)> callback);

private:
    QNetworkAccessManager network{this};  // every request of the client; replies are its children
};

// Whether passage() can ask for ref: book 0..65, chapter >= 1, and a whole
// chapter or 1 <= verse <= lastVerse (every piece of a list; a range across
// chapters ending in a later chapter).
bool isPassageRef(const Ref& ref);

// "JHN.3.16", "JHN.3.16-JHN.3.18", "PSA.23", "MAT.5.43-MAT.6.4"; for a list,
// the identifier of its first piece.
QString passageId(const Ref& ref);

// The paths passage() requests for ref: one, or one per piece of a list.
QStringList passagePaths(const QString& bibleId, const Ref& ref);

// The verse translation through the AI service (POST /v1/responses, model
// the text model (kTextModel), transfer time-out requestTimeouts().translationMs):
// callback(translation, "") or callback("", "No se pudo traducir el
// versículo (revisa la API key de OpenAI)") for any failure or a blank
// answer. Uses a network access manager of its own, a child of context,
// for this one request; when context is destroyed first the callback never
// runs. Interface thread; the callback arrives through the event loop.
void translateVerse(QObject* context, const QString& key, const QString& text, const QString& target,
                    std::function<void(QString, QString)> callback);

}  // namespace bible
