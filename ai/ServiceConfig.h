#pragma once
#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// The AI service origin (scheme, host and optional port) shared by every
// request of the program: the translation engine, the realtime transcriber,
// the window's key test and the verse translation. Defaults to the build's
// SORVANTA_AI_ORIGIN; tests point it at their own loopback server. The scheme
// follows the configured origin (https in production, http for a loopback
// test server); the realtime transcriber uses the host and the port (443
// when the origin names none).
//
// Interface thread only: set before any request is made, read per request.

// The configured origin, without a trailing slash.
QUrl aiServiceOrigin();

// Replaces the origin for the rest of the process; an empty URL restores
// the build default.
void setAiServiceOrigin(const QUrl& origin);

// The Authorization header's value for `key`: "Bearer " and the key
// without control characters (headerSafe).
QByteArray aiAuthorization(const QString& key);

// origin + "/v1/" + path, by plain string concatenation ("responses",
// "audio/speech", "realtime?intent=transcription" ...).
QUrl aiServiceUrl(const QString& path);

// The text model the translations, the verse translation, the warm-up and
// the key test ask.
inline constexpr char kTextModel[] = "gpt-4.1-mini";

// A request to aiServiceUrl(path) carrying `key`, with a transfer time-out
// of `timeoutMs`; redirects are followed on the service's own origin only
// (the key header would otherwise follow a redirect to any host). `json`
// adds the JSON content type of a request with a JSON body.
QNetworkRequest aiServiceRequest(const QString& path, const QString& key, int timeoutMs, bool json = false);
