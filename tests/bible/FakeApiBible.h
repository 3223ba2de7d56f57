#pragma once
// A stand-in for API.Bible inside the test process: the loopback HTTP
// server of the AI service's fake (tests/ai/FakeAiService.h) answering with
// API.Bible's reply shapes. Point the client at it with
// bible::setApiBibleBase(fake.base()).
//
// Threads: the test's thread only (the server runs in its event loop).
#include "ai/FakeAiService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <tuple>

class FakeApiBible {
public:
    QUrl base() const { return QUrl(server.origin().toString() + QStringLiteral("/v1/")); }

    // A passage reply: {"data": {"id", "bibleId", "content", ...}, "meta": {...}}.
    static FakeReply passage(const QJsonValue& content, const QString& id = QStringLiteral("JHN.3.16")) {
        const QJsonObject data{{"id", id},
                               {"orgId", id},
                               {"bibleId", "592420522e16049f-01"},
                               {"bookId", id.left(3)},
                               {"reference", "Juan 3:16"},
                               {"content", content},
                               {"verseCount", 1},
                               {"copyright", "Public domain"}};
        return FakeReply::withJson(QJsonObject{{"data", data}, {"meta", QJsonObject{{"fums", "<script></script>"}}}});
    }

    // A Bible list reply: {"data": [{"id", "name", "abbreviation", ...}]};
    // an empty abbreviation leaves the member out.
    static FakeReply bibleList(const QList<std::tuple<QString, QString, QString>>& bibles) {
        QJsonArray data;
        for (const auto& [id, name, abbreviation] : bibles) {
            QJsonObject bible{{"id", id},
                              {"dblId", id.left(16)},
                              {"name", name},
                              {"nameLocal", name},
                              {"language", QJsonObject{{"id", "spa"}, {"name", "Spanish"}}},
                              {"type", "text"}};
            if (!abbreviation.isEmpty()) bible["abbreviation"] = abbreviation;
            data.append(bible);
        }
        return FakeReply::withJson(QJsonObject{{"data", data}});
    }

    // {"statusCode", "error", "message"} with that status.
    static FakeReply failure(int status) {
        FakeReply reply =
            FakeReply::withJson(QJsonObject{{"statusCode", status}, {"error", "Failure"}, {"message", "fake failure"}});
        reply.status = status;
        return reply;
    }

    FakeAiService server;
};
