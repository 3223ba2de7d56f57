#pragma once
#include <QByteArray>
#include <functional>

class QNetworkReply;
class QObject;

namespace bible {

// The most a Bible or translation reply may hold: far above any passage or
// Bible list, far below what would strain memory.
inline constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;

// Reads `reply`'s body as it arrives instead of letting the network layer
// buffer all of it. A body that announces or reaches more than `limit`
// bytes is cut: the reply is aborted at once and `done` gets an empty body
// and cut = true. Otherwise `done` gets the whole body when the reply
// finishes. `done` runs exactly once, on the interface thread, with
// `receiver` as the handlers' receiver (when it is destroyed first, nothing
// runs); the reply is scheduled for deletion after it.
void collectBody(QNetworkReply* reply, qint64 limit, QObject* receiver,
                 std::function<void(const QByteArray& body, bool cut)> done);

}  // namespace bible
