#pragma once
#include <QByteArray>
#include <QString>

// The operating system's credential store, one generic entry per target
// name: the Windows Credential Manager on Windows, the Secret Service of the
// desktop session elsewhere. Every call may wait for the service, up to a
// few seconds when it never answers: never called on the GUI thread (its
// calls go through keys/KeyWorker.h). Calls from several threads take turns.
namespace orvessa {

// The blob stored under target, empty when there is none or the store does
// not answer.
QByteArray readCredential(const QString& target);

// Creates or replaces the entry; false when the store refused it or did not
// answer in time (the previous entry is then left as it was). An empty blob
// removes the entry on the Secret Service, which reads the same (empty) and
// lets credentialExists tell a cleared key from a stored one.
bool writeCredential(const QString& target, const QByteArray& blob);

// Whether the store holds a non-empty entry under target, asked without
// reading the value and without any unlock prompt.
bool credentialExists(const QString& target);

// True when the Secret Service answers but has no default collection or
// keeps it locked: the usual reason a write is refused on a desktop whose
// keyring was never set up or not unlocked at log-on. False elsewhere.
bool credentialStoreLocked();

}  // namespace orvessa
