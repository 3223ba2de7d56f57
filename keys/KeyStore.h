#pragma once
#include <QJsonObject>
#include <QString>

// Keys of the program (the AI service key "openai", the API.Bible key
// "apibible", stream keys "stream-" + destination name). They live in the
// operating system's credential store under "OrvessaStudio/" + name; a
// per-user "secrets.json" in the data folder may shadow them. Key names are
// case-sensitive and may hold spaces. No value is ever logged.
// These calls wait for the credential store: the GUI thread makes them
// through keys/KeyWorker.h, code already on a worker calls them directly.

// The secrets file's value for name when not empty, else the credential
// store's value, else empty.
QString readSecret(const QString& name);

// Stores value in the credential store, then removes name from the secrets
// file (so that no older copy shadows the new value). A store that refuses
// leaves the file as it was. True only when the credential store accepted
// it and no file member is left to hide it.
bool storeSecret(const QString& name, const QString& value);

// Whether a non-empty key is kept for name (file or store), asked without
// reading the store's value: for showing "guardada", never the key.
bool secretStored(const QString& name);

// What a caller shows when storeSecret failed: the system store's own
// reason when it is locked or has no default keyring, else `fallback`.
const char* storeFailureText(const char* fallback);

// The secrets file's value for name only (empty when absent or not a string).
QString readSecretFile(const QString& name);

// The whole secrets file; empty when missing, unreadable or malformed.
QJsonObject readSecretsFile();

// Full path of "secrets.json", creating its folder.
QString secretsFilePath();
