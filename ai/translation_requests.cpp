// Requests to the AI service: the generic JSON request with its stale-reply
// drop, the wording of failures, transcription and translation of a phrase.
// Interface thread; replies arrive through the event loop.
#include "ai/Translation.h"

#include "ai/ResponseText.h"
#include "ai/ServiceConfig.h"
#include "ai/Transcript.h"
#include "base/BoundedBody.h"
#include "base/comparesEqual.h"
#include "base/cutText.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

constexpr int kTranscriptionTimeoutMs = 12000;
constexpr int kTranslationTimeoutMs = 12000;
// Characters of each history sent with a request. The engine keeps 1200, so at most the last third
// of a full history goes out.
constexpr qsizetype kContextChars = 400;
constexpr qsizetype kHistoryChars = 1200;
// Repeats are stored too, so a phrase that keeps coming back stays in the window and stays
// blocked.
constexpr qsizetype kRecentTranscripts = 6;

// Holds exactly one "%1", the target language. instructionsFor replaces the first one it finds, so
// a second would reach the service as it stands.
const char* const kInstructions =
    "You are the live interpreter of a Christian church service (preaching, prayer, announcements). "
    "Translate the NEW text into natural, fluent %1 as a human interpreter would (meaning over literal "
    "words; keep Bible references and names; 'sala' is the church hall, not a courtroom). The audio was "
    "cut into short pieces, so the new text may start or end mid-sentence: translate it so it reads well "
    "after the previous translation, but translate ONLY the words actually said: never complete, extend "
    "or guess an unfinished sentence (if it ends mid-sentence, your translation ends mid-sentence too). "
    "Never repeat or re-translate anything already present in the previous translation. Output ONLY the "
    "translation of the new text, nothing else. If the new text is noise, a meaningless fragment, or a "
    "repetition, output nothing.";

// Gives 0 when no HTTP response arrived (a time-out or no network), because the missing attribute
// is an invalid QVariant. This is the 0 that onFailure receives.
int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QHttpPart textPart(const char* name, const QByteArray& body) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
    part.setBody(body);
    return part;
}

QString tail(const QString& text, qsizetype chars) {
    return cutTextTail(text, chars);
}

// Empty for a session's first transcript, so that request starts directly with "New text: ".
QString context(const QString& original, const QString& translation) {
    if (original.isEmpty()) return {};
    return QStringLiteral("Previous original: ") + tail(original, kContextChars) +
           QStringLiteral("\nPrevious translation: ") + tail(translation, kContextChars) + u'\n';
}

// The instructions go in as a whole: the target is typed by the operator and
// may itself hold "%".
QString instructionsFor(const QString& target) {
    QString text = QString::fromUtf8(kInstructions);
    const qsizetype at = text.indexOf(QLatin1String("%1"));
    return text.replace(at, 2, target);
}

QJsonObject translationBody(const QString& target, const QString& input) {
    QJsonObject body;
    body["model"] = kTextModel;
    body["instructions"] = instructionsFor(target);
    body["input"] = input;
    body["max_output_tokens"] = 400;
    body["store"] = false;
    return body;
}

}  // namespace

void Translation::json(const QString& path, const QJsonObject& body, int timeoutMs, const QString& label,
                       std::function<void(QByteArray)> onReply, std::function<void(int)> onFailure) {
    const QNetworkRequest request = aiServiceRequest(path, apiKey, timeoutMs, true);
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Remembered at sending time: stop raises generation, so a later mismatch shows that the reply
    // belongs to an ended session.
    const int sentIn = generation;
    collectBody(reply, kMaxReplyBytes, this,
                [this, reply, sentIn, label, onReply = std::move(onReply),
                 onFailure = std::move(onFailure)](const QByteArray& replyBody, bool cut) {
                    // Both tests are needed. The generation catches a stop or a restart; running
                    // catches a halt by describe, which leaves the generation as it was. Neither
                    // callback runs in these cases, so handlers may use session state such as
                    // extras without checking it again.
                    if (generation != sentIn || !running) return;
                    // A body that was cut counts as a failure even when the transfer reported no
                    // error, so onFailure can receive a status such as 200.
                    if (!cut && reply->error() == QNetworkReply::NoError) {
                        onReply(replyBody);
                        return;
                    }
                    const int status = statusOf(reply);
                    // Comes before onFailure because it may clear running. The failure handler
                    // still runs after such a halt and settles its id.
                    describe(reply, replyBody, label);
                    // requestVoice passes no failure handler, and calling an empty std::function
                    // would throw.
                    if (onFailure) onFailure(status);
                });
}

QString Translation::describe(QNetworkReply* reply, const QByteArray& body, const QString& label) {
    const int status = statusOf(reply);
    // A body that is not JSON, or has no error object, ends as an empty object here, so the
    // wording then rests on the status alone.
    const QJsonObject error = QJsonDocument::fromJson(body).object().value("error").toObject();
    // Status 429 has two meanings: a spent quota halts the engine, while a rate limit only costs
    // this phrase and the session goes on.
    const bool noQuota = status == 429 && comparesEqual(error.value("code").toString(), "insufficient_quota");
    QString text;
    if (noQuota)
        text = QStringLiteral("Sin cuota/saldo disponible en el proyecto API. Revisa Facturación del proyecto.");
    else if (status == 429)
        text = QStringLiteral("Limite temporal de la API; se reintenta con el siguiente segmento.");
    else if (status == 401 || status == 403)
        text = QStringLiteral("API key o permisos no validos.");
    else
        text = QStringLiteral("No se pudo completar la solicitud. HTTP %1. Revisa conexion y acceso al modelo.")
                   .arg(status);
    const QString id = QString::fromLatin1(reply->rawHeader("x-request-id"));
    const QString message = label + QStringLiteral(": ") + text + (id.isEmpty() ? QString() : " ID: " + id);
    // Halted before the message goes out, so its handler already sees it.
    if (noQuota || status == 401 || status == 403) running = false;
    statusChanged(message);
    return message;
}

void Translation::request(const Segment& segment) {
    transcribeThenTranslate(segment);
}

// Uploads the WAV and passes the recognised text to translate, which takes over settling the id. A
// failure settles the id here with an empty text, so the phrases after it are not held back.
void Translation::transcribeThenTranslate(const Segment& segment) {
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    form->append(textPart("model", "gpt-4o-transcribe"));
    // Without this field the service detects the language itself.
    if (!source.isEmpty()) form->append(textPart("language", source.toUtf8()));
    form->append(textPart("prompt", transcriptionPrompt(source).toUtf8()));
    form->append(textPart("response_format", "json"));
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"church.wav\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("audio/wav"));
    file.setBody(segment.wav);
    form->append(file);

    const QNetworkRequest request =
        aiServiceRequest(QStringLiteral("audio/transcriptions"), apiKey, kTranscriptionTimeoutMs);
    QNetworkReply* reply = network.post(request, form);
    form->setParent(reply);  // transfer full: the reply owns the body from here on
    const int sentIn = generation;
    // Copied because the reply arrives after this call has returned, when the caller's segment may
    // be gone.
    const int id = segment.id;
    collectBody(reply, kMaxReplyBytes, this, [this, reply, sentIn, id](const QByteArray& body, bool cut) {
        if (generation != sentIn || !running) return;
        if (!cut && reply->error() == QNetworkReply::NoError) {
            // A reply without a "text" string gives an empty transcript, which translate settles
            // as nothing to show.
            translate(id, QJsonDocument::fromJson(body).object().value("text").toString());
            return;
        }
        describe(reply, body, QStringLiteral("Transcripcion"));
        // The extra languages keep their own order and, unlike flush, have no rule for skipping a
        // late phrase. An id never settled for them would hold their captions for the rest of the
        // session.
        skipExtras(id);
        finish(id, QString());
    });
}

// Each path through here ends in one finish for the id, at once for a repeat or blank text and
// otherwise from the reply, unless the session ends first. That balances the caller's count in
// inFlight.
void Translation::translate(int id, const QString& text) {
    const QString normal = normalizedTranscript(text);
    // Tested before the text is appended, or every transcript would match itself.
    const bool duplicate = !normal.isEmpty() && recent.contains(normal);
    if (!normal.isEmpty()) {
        recent.append(normal);
        while (recent.size() > kRecentTranscripts) recent.removeFirst();
    }
    if (duplicate) heard(QStringLiteral("(repetido, descartado) ") + text);
    if (duplicate || text.trimmed().isEmpty()) {
        skipExtras(id);
        finish(id, QString());
        return;
    }
    heard(text);
    // Taken before this text joins the history, or the request would present the new words as
    // already translated. The extra languages get the same copy.
    const QString original = previousOriginal;
    // Grows when a transcript arrives, while previousTranslation grows when a translation arrives.
    // With several phrases open, the context may therefore hold an original whose translation is
    // still on its way.
    previousOriginal = tail(previousOriginal + u' ' + text, kHistoryChars);
    const QJsonObject body = translationBody(target, context(original, previousTranslation) + "New text: " + text);
    json(
        QStringLiteral("responses"), body, kTranslationTimeoutMs, QStringLiteral("Traduccion"),
        [this, id](QByteArray reply) {
            const QString out = responseText(reply);
            previousTranslation = tail(previousTranslation + u' ' + out, kHistoryChars);
            finish(id, out);
        },
        [this, id](int) { finish(id, QString()); });
    translateExtras(id, text, original);
}

// Sent after the main request, so the main translation is always first in line.
void Translation::translateExtras(int id, const QString& text, const QString& original) {
    // Read now because flush erases the stamp when it releases or skips the phrase, which may
    // happen before the extra replies arrive. If the phrase was already skipped, the time is 0.
    const auto stamp = stamps.find(id);
    const qint64 phraseEnd = stamp != stamps.end() ? stamp->second : 0;
    for (size_t at = 0; at < extras.size(); ++at) {
        const Extra& extra = extras[at];
        const QJsonObject body =
            translationBody(extra.target, context(original, extra.previousTranslation) + "New text: " + text);
        json(
            QStringLiteral("responses"), body, kTranslationTimeoutMs, QStringLiteral("Traduccion ") + extra.target,
            [this, at, id, phraseEnd](QByteArray reply) {
                const QString out = responseText(reply);
                extras[at].previousTranslation = tail(extras[at].previousTranslation + u' ' + out, kHistoryChars);
                finishExtra(at, id, out, phraseEnd);
            },
            [this, at, id, phraseEnd](int) { finishExtra(at, id, QString(), phraseEnd); });
    }
}

// A live turn bypasses the queue and pump, so it takes its id and raises inFlight itself; finish
// lowers it again. The stamp must be stored before translate, which reads it for the extra
// languages and may flush at once.
void Translation::liveTurn(const QString& text, qint64 time) {
    if (!running) return;
    const int id = nextSegment++;
    stamps[id] = time;
    ++inFlight;
    translate(id, text);
}
