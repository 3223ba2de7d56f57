/*
 * Turns typed server text and a passphrase into a checked SrtAddress, then into one location
 * string and back. The check parses the text, tests the URL's parts, then its options, then the
 * passphrase, and the first broken rule throws. Because the check refuses a passphrase inside the
 * server text, takePassphrase has to pull it out beforehand. Reading a location back repeats none
 * of these tests, so it relies on text that location() built.
 */
#include "output/SrtAddress.h"

#include "base/comparesEqual.h"
#include "output/hasControlOrHalf.h"

#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

namespace {

// A noncharacter (U+FFFF, U+FDD0 ...) is no text: read back from the
// location it comes out as replacement characters, so the sink would be
// given another passphrase or stream id than the one typed.
bool hasNoncharacter(const QString& text) {
    // Whole code points are needed: one such as U+1FFFE is two surrogates in UTF-16, and neither
    // half alone is a noncharacter.
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.begin(), points.end(), [](uint c) { return QChar::isNonCharacter(c); });
}

[[noreturn]] void refuse(const char* text, const QString& detail = {}) {
    throw std::runtime_error((QString::fromUtf8(text) + detail).toStdString());
}

// An address that is not srt://host:port, said in the operator's words.
[[noreturn]] void badAddress(const QUrl& url) {
    if (url.errorString().contains("port", Qt::CaseInsensitive))
        refuse("Dirección SRT inválida: el puerto debe ir de 1 a 65535");
    refuse("Dirección SRT inválida: usa srt://servidor:puerto");
}

void checkOptions(const QUrlQuery& query, SrtAddress& address) {
    QSet<QString> seen;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        // Tested before the general refusal, so the operator is told where the passphrase belongs.
        if (comparesEqual(name, "passphrase")) refuse("La contraseña SRT va en el campo de clave, no en la dirección");
        if (!comparesEqual(name, "streamid") && !comparesEqual(name, "latency"))
            refuse("Opción SRT no admitida (se admiten streamid y latency): ", name);
        if (seen.contains(name)) refuse("Opción SRT repetida: ", name);
        seen.insert(name);
        if (comparesEqual(name, "streamid")) {
            // size() counts UTF-16 units, so an emoji uses two of the 512.
            if (value.isEmpty() || value.size() > SrtAddress::maxStreamId || hasControlOrHalf(value) ||
                hasNoncharacter(value))
                refuse("streamid SRT inválido: de 1 a 512 caracteres");
            address.streamId = value;
            continue;
        }
        bool number = false;
        // toInt clears `number` for empty, non-numeric and overflowing text, so "latency=" is
        // refused instead of read as 0.
        const int ms = value.toInt(&number);
        if (!number || ms < SrtAddress::minLatencyMs || ms > SrtAddress::maxLatencyMs)
            refuse("Latencia SRT inválida: de 20 a 8000 ms");
        address.latencyMs = ms;
    }
}

// Empty after trimming means no encryption and passes. Otherwise the UTF-8 length counts: 40
// letters "ñ" make 80 bytes and are refused.
QString checkPassphrase(const QString& text) {
    const QString passphrase = text.trimmed();
    if (passphrase.isEmpty()) return passphrase;
    const qsizetype bytes = passphrase.toUtf8().size();
    if (hasControlOrHalf(passphrase) || hasNoncharacter(passphrase) || bytes < SrtAddress::minPassphrase ||
        bytes > SrtAddress::maxPassphrase)
        refuse("Contraseña SRT inválida: debe tener de 10 a 79 caracteres");
    return passphrase;
}

}  // namespace

bool SrtAddress::isSrt(const QString& serverText) {
    return serverText.trimmed().startsWith("srt://", Qt::CaseInsensitive);
}

SrtAddress SrtAddress::check(const QString& serverText, const QString& passphraseText) {
    const QString trimmed = serverText.trimmed();
    if (hasControlOrHalf(trimmed)) refuse("Dirección SRT inválida: usa srt://servidor:puerto");
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid()) badAddress(url);
    const bool bare = url.path().isEmpty() || url.path() == "/";
    if (!comparesEqual(url.scheme(), "srt") || url.host().isEmpty() || !url.userInfo().isEmpty() || !bare ||
        url.hasFragment())
        refuse("Dirección SRT inválida: usa srt://servidor:puerto");
    // port() gives -1 when none was typed; one above 65535 has already failed the parse.
    if (url.port() < 1) refuse("Dirección SRT inválida: el puerto debe ir de 1 a 65535");
    SrtAddress address;
    address.host = url.host();
    address.port = url.port();
    checkOptions(QUrlQuery(url), address);
    address.passphrase = checkPassphrase(passphraseText);
    address.server = url;
    address.server.setPath(QString());
    return address;
}

QString SrtAddress::location() const {
    QUrl url = server;
    QUrlQuery query(url);
    // Encoded first because the query would take "&" as a separator and "%41" as "A"; "a&b%41"
    // goes in as "a%26b%2541" and fromLocation decodes it back.
    if (!passphrase.isEmpty()) query.addQueryItem("passphrase", QString::fromUtf8(QUrl::toPercentEncoding(passphrase)));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

SrtAddress SrtAddress::fromLocation(const std::string& location) {
    const QUrl url(QString::fromStdString(location), QUrl::StrictMode);
    SrtAddress address;
    address.host = url.host();
    address.port = url.port();
    const QUrlQuery query(url);
    address.streamId = query.queryItemValue("streamid", QUrl::FullyDecoded);
    address.passphrase = query.queryItemValue("passphrase", QUrl::FullyDecoded);
    // Without the option, latencyMs keeps its default of 120.
    if (query.hasQueryItem("latency")) address.latencyMs = query.queryItemValue("latency").toInt();
    QUrl server = url;
    QUrlQuery kept = query;
    kept.removeAllQueryItems("passphrase");
    server.setQuery(kept);
    address.server = server;
    return address;
}

QString SrtAddress::takePassphrase(const QString& serverText, QString* passphrase) {
    const QString trimmed = serverText.trimmed();
    if (!isSrt(trimmed)) return serverText;
    QUrl url(trimmed, QUrl::TolerantMode);
    QUrlQuery query(url);
    if (!query.hasQueryItem("passphrase")) return serverText;
    // Written only when a passphrase was found, so the caller's value otherwise stays. With
    // repeated items the first is returned and all are removed.
    if (passphrase) *passphrase = query.queryItemValue("passphrase", QUrl::FullyDecoded);
    query.removeAllQueryItems("passphrase");
    // A null query also removes the "?", which an empty one would leave behind.
    url.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded));
    return url.toString();
}
