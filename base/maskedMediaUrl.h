#pragma once
// Addresses as they may be shown or logged. Shared below every folder: the
// media framework's log hook masks its lines as the sources do theirs.
#include <QString>
#include <QStringList>

// An address as it may be shown or logged: its password and every query
// value replaced by "•••" (a query item without "=" is replaced whole), since
// cameras and stream servers take credentials and tokens there. Anything
// else, and any text that is not such an address, comes back unchanged.
QString maskedMediaUrl(const QString& url);

// `text` (a media framework message, a log line) with every address in it
// ("scheme://" up to the next space or quote) masked as maskedMediaUrl does.
QString maskMediaUrls(const QString& text);

// `text` with each of `secrets` (a key, a password) replaced by "•••", the
// one token every masked secret of the program shows as.
QString withoutSecrets(QString text, const QStringList& secrets);

// A line for the log or the terminal: each of `secrets` (the stream keys in
// use) replaced by "•••", then every address masked as maskMediaUrls does,
// the last segment of an rtmp or rtmps path under its application (the
// stream key: "rtmp://host/app/•••") and the value after "passphrase=" or
// "passphrase:" (an SRT passphrase) hidden too.
QString maskedLogText(QString text, const QStringList& secrets);
