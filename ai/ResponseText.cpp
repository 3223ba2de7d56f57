/*
 * Walks the reply with Qt's JSON conversions, which give an empty array or object for a missing or
 * mistyped member, so an unexpected shape just leaves the loops with nothing to add.
 */
#include "ai/ResponseText.h"

#include "base/comparesEqual.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString responseText(const QByteArray& body) {
    QString text;
    const QJsonArray output = QJsonDocument::fromJson(body).object().value("output").toArray();
    for (const QJsonValue& item : output) {
        const QJsonArray content = item.toObject().value("content").toArray();
        for (const QJsonValue& piece : content) {
            const QJsonObject part = piece.toObject();
            if (comparesEqual(part.value("type").toString(), "output_text")) text += part.value("text").toString();
        }
    }
    return text;
}
