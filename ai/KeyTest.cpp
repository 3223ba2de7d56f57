/*
 * Sends one small model request with the key and turns the finished reply into a KeyTestOutcome,
 * so a single call exercises the connection, the key and the model together.
 */
#include "ai/KeyTest.h"

#include "ai/ServiceConfig.h"
#include "base/BoundedBody.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

void testAiKey(QNetworkAccessManager& manager, const QString& key, int timeoutMs, QObject* context,
               std::function<void(const KeyTestOutcome&)> done) {
    const QJsonObject body{
        {"model", kTextModel}, {"input", "Responde solo: OK"}, {"max_output_tokens", 16}, {"store", false}};
    // Taken before the post, so the elapsed time spans connecting, the model's work and reading
    // the whole body.
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    QNetworkReply* reply = manager.post(aiServiceRequest(QStringLiteral("responses"), key, timeoutMs, true),
                                        QJsonDocument(body).toJson(QJsonDocument::Compact));
    collectBody(
        reply, kMaxReplyBytes, context, [reply, sent, done = std::move(done)](const QByteArray& answer, bool cut) {
            KeyTestOutcome outcome;
            outcome.elapsedMs = QDateTime::currentMSecsSinceEpoch() - sent;
            // A cut body fails the test even when the transfer itself reported no error.
            outcome.ok = !cut && reply->error() == QNetworkReply::NoError;
            // With no HTTP answer the attribute is an invalid QVariant, which toInt() turns into
            // 0.
            outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (!outcome.ok) {
                // A body that is not JSON, or lacks a member on this path, yields an empty string
                // at the end instead of an error, and the transfer's text takes over.
                outcome.message =
                    QJsonDocument::fromJson(answer).object().value("error").toObject().value("message").toString();
                if (outcome.message.isEmpty()) outcome.message = reply->errorString();
            }
            done(outcome);
        });
}
