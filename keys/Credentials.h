#pragma once
#include <QByteArray>
#include <QString>

// The operating system's credential store, one generic entry per target
// name: the Windows Credential Manager on Windows, the Secret Service of the
// desktop session elsewhere. Called on the GUI thread; every call returns
// within a few seconds even when no credential service answers.
namespace orvessa {

// The blob stored under target, empty when there is none or the store does
// not answer.
QByteArray readCredential(const QString& target);

// Creates or replaces the entry; false when the store refused it or did not
// answer in time (the previous entry is then left as it was).
bool writeCredential(const QString& target, const QByteArray& blob);

}  // namespace orvessa
