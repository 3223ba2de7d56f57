#pragma once
// The body of a reply from outside the machine (the AI service, API.Bible),
// read with bounded memory. Every HTTP request of the studio goes through
// collectBody, so no reply can grow the process past its cap, whatever the
// interface thread is doing while it arrives.
#include <QByteArray>
#include <functional>

class QNetworkReply;
class QObject;

// The most a reply may hold: far above any caption, voice, passage or Bible
// list, far below what would strain memory.
inline constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;
// What the network thread may read ahead of the interface thread. When it
// is full, the network thread stops reading the socket and the sender waits.
inline constexpr qint64 kReplyReadAhead = 256 * 1024;

// Reads `reply`'s body as it arrives instead of letting the network layer
// buffer all of it: the reply's read buffer is bounded to kReplyReadAhead,
// so call this right after get() or post(), before the event loop runs. A
// body that announces or reaches more than `limit` bytes is cut: the reply
// is aborted at once and `done` gets an empty body and cut = true.
// Otherwise `done` gets the whole body when the reply finishes. `done` runs
// exactly once, on the interface thread, with `receiver` as the handlers'
// receiver (when it is destroyed first, nothing runs); the reply is
// scheduled for deletion after it.
void collectBody(QNetworkReply* reply, qint64 limit, QObject* receiver,
                 std::function<void(const QByteArray& body, bool cut)> done);
