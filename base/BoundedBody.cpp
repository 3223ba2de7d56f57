/*
 * Gathers a network reply's body in state shared by three signal handlers and gives up once it
 * passes the limit. An announced length over the limit cuts at once; otherwise the bytes are
 * counted as they arrive. Both ways end in the finished handler, which alone calls done.
 */
#include "base/BoundedBody.h"

#include <QNetworkReply>
#include <algorithm>
#include <memory>

namespace {

struct Collected {
    QByteArray body;
    bool cut = false;
    bool done = false;
};

}  // namespace

void collectBody(QNetworkReply* reply, qint64 limit, QObject* receiver,
                 std::function<void(const QByteArray& body, bool cut)> done) {
    auto state = std::make_shared<Collected>();
    reply->setReadBufferSize(std::min(limit + 1, kReplyReadAhead));
    // abort() finishes the reply inside the call, so the finished handler
    // below has already run when cut() returns.
    auto cut = [reply, state] {
        state->cut = true;
        state->body.clear();
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, receiver, [reply, state, limit, cut] {
        if (state->cut || state->done) return;
        // A missing length reads as 0 and passes here, leaving the decision to the byte count.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit) cut();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, receiver, [reply, state, limit, cut] {
        if (state->cut || state->done || !reply->isReadable()) return;
        // Asks for one byte more than still fits: with limit 100 and 90 held, at most 11 are read,
        // and a size of 101 proves the overrun.
        state->body += reply->read(limit + 1 - state->body.size());
        if (state->body.size() > limit) cut();
    });
    QObject::connect(reply, &QNetworkReply::finished, receiver, [reply, state, limit, done = std::move(done)] {
        if (state->done) return;
        state->done = true;
        if (!state->cut && reply->isReadable()) state->body += reply->read(limit + 1 - state->body.size());
        if (state->body.size() > limit) {
            state->cut = true;
            state->body.clear();
        }
        reply->deleteLater();
        done(state->body, state->cut);
    });
}
