#pragma once
// The texts kept out of the log and the terminal while they are in use: the
// stream key of every stream output that exists. An output adds its key
// when it is built and removes it when it is gone, so the framework's
// teardown lines are masked too. Thread-safe: outputs add and remove on the
// GUI thread or the worker that destroys them, while the framework's log
// hook reads from every streaming thread.
#include <QString>

namespace orvessa {

// Counted: a key in use by two outputs (a reconnection while the old one is
// being destroyed) stays hidden until both removed it. The text is hidden as
// given; a caller adds the percent-encoded form an address carries itself.
// Empty texts are ignored.
void addLogSecret(const QString& text);
void removeLogSecret(const QString& text);

// `text` as it may be logged or printed: every secret in use, address
// credential, stream path key and passphrase masked (maskedLogText).
QString withoutLogSecrets(const QString& text);

}  // namespace orvessa
