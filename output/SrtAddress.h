#pragma once
// The rules of an SRT destination's address and passphrase, and the
// location its output is built from. The server field holds
// "srt://host:port?streamid=...&latency=..." and the key field the
// passphrase, which lives in the key store like a stream key: a passphrase
// typed into the server field is moved to the key field (takePassphrase),
// so the server text, which the studio saves, never holds it. Pure rules,
// any thread.
#include <QString>
#include <QUrl>

#include <string>

struct SrtAddress {
    QUrl server;  // srt://host:port with its options, never the passphrase
    QString host;
    int port = 0;
    QString streamId;  // empty when none
    int latencyMs = defaultLatencyMs;
    QString passphrase;  // empty: the stream is not encrypted

    static constexpr int defaultLatencyMs = 120;
    static constexpr int minLatencyMs = 20;
    static constexpr int maxLatencyMs = 8000;
    static constexpr int minPassphrase = 10;  // bytes, as SRT counts them
    static constexpr int maxPassphrase = 79;
    static constexpr int maxStreamId = 512;

    // Whether the server text names an SRT destination ("srt://").
    static bool isSrt(const QString& serverText);
    // The server text, trimmed, and the passphrase checked; throws a Spanish
    // text naming what is wrong: another scheme, user information, a path
    // or a fragment, a missing host, a port outside 1 ... 65535, an option
    // other than streamid and latency (once each), a latency outside
    // 20 ... 8000 ms, a stream id over 512 characters, a passphrase in the
    // server text, a passphrase (trimmed) not empty and not 10 ... 79 bytes,
    // a control character, a noncharacter or half of a character in either.
    static SrtAddress check(const QString& serverText, const QString& passphraseText);
    // What the output is built from: the server with "passphrase" added to
    // its query when there is one. Memory only, never logged.
    QString location() const;
    // The location read back (no check beyond the parse).
    static SrtAddress fromLocation(const std::string& location);
    // Takes "passphrase=..." out of the server text; returns the server text
    // without it (unchanged when it had none) and sets `passphrase` to it.
    static QString takePassphrase(const QString& serverText, QString* passphrase = nullptr);
};
