#pragma once
#include <QString>
#include <QUrl>

// Where the Bible clients send their requests and how long they wait.
// Interface thread only: set before a request is made, read per request.
namespace bible {

// The API.Bible base address, always ending in "/" (request URLs are this
// followed by a path such as "bibles?language=spa"). Defaults to the build's
// SORVANTA_APIBIBLE_BASE; tests point it at their own loopback server.
QString apiBibleBase();

// Replaces the base address for the rest of the process; an empty URL
// restores the build default.
void setApiBibleBase(const QUrl& base);

// The service's host name ("rest.api.bible"), for the key field's hint.
QString apiBibleDomain();

// Transfer time-outs: a request is aborted when no data moves for that
// long. Production values below; tests shorten them.
struct RequestTimeouts {
    int apiBibleMs = 15000;
    int translationMs = 20000;
};
RequestTimeouts& requestTimeouts();

}  // namespace bible
