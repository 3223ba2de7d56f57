#include "output/Destination.h"

#include "base/BuildConfig.h"
#include "base/comparesEqual.h"
#include "i18n/Text.h"
#include "log/Log.h"

#include <algorithm>
#include <stdexcept>

namespace {

struct Preset {
    const char* name;
    const char* ingest;  // host, or a whole URL, from the build configuration
    const char* scheme;
    const char* path;
};

const Preset presets[Destination::count] = {
    {"YouTube", SORVANTA_INGEST_YOUTUBE, "rtmps://", "/live2"},
    {"Facebook", SORVANTA_INGEST_FACEBOOK, "rtmps://", ":443/rtmp"},
    {"Twitch", SORVANTA_INGEST_TWITCH, "rtmp://", "/app"},
    {"Otro RTMP", "", "rtmp://", ""},
};

const Preset& preset(int index) {
    if (index < 0 || index >= Destination::count) throw std::out_of_range("destination index");
    return presets[index];
}

[[noreturn]] void refuse(const char* text) {
    throw std::runtime_error(text);
}

// Control characters (U+0000 among them) never belong in an address or a
// key: the sink would cut the location at a U+0000 and stream to the key's
// prefix, or pass the others on to the server. Half of a character (a lone
// surrogate) would reach the sink as some other text; regular expressions
// cannot even look into such a string, so this is a plain scan.
bool hasControlOrHalf(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.category() == QChar::Other_Control) return true;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// The key's own rule: white space, "?" and "#" (as "[\s?#]" reads them).
bool hasKeyDelimiter(const QString& key) {
    return std::any_of(key.begin(), key.end(), [](QChar c) { return c.isSpace() || c == u'?' || c == u'#'; });
}

}  // namespace

QString Destination::presetName(int index) {
    return QString::fromUtf8(preset(index).name);
}

QString Destination::presetServer(int index) {
    const Preset& p = preset(index);
    const QString ingest = QString::fromUtf8(p.ingest);
    if (ingest.contains("://")) return ingest;
    if (ingest.isEmpty()) return QString::fromUtf8(p.scheme);
    return QString::fromUtf8(p.scheme) + ingest + QString::fromUtf8(p.path);
}

QString Destination::secretName(const QString& name) {
    return "stream-" + name;
}

QUrl Destination::checkServer(const QString& text) {
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::TolerantMode);
    const bool schemeOk = comparesEqual(url.scheme(), "rtmp") || comparesEqual(url.scheme(), "rtmps");
    if (hasControlOrHalf(trimmed) || !url.isValid() || !schemeOk || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        url.hasQuery() || url.hasFragment())
        refuse("Servidor RTMP/RTMPS inválido. Separa la clave del servidor.");
    return url;
}

QString Destination::checkKey(const QString& text) {
    const QString key = text.trimmed();
    if (key.isEmpty() || hasKeyDelimiter(key) || hasControlOrHalf(key)) refuse("Clave de transmisión inválida");
    return key;
}

Destination::Target Destination::target(const QString& serverText, const QString& keyText) {
    Target t;
    t.server = checkServer(serverText);
    t.key = checkKey(keyText);
    t.location = t.server.toString(QUrl::FullyEncoded);
    if (!t.location.endsWith('/')) t.location += '/';
    t.location += t.key;
    return t;
}

QString Destination::logText(const QString& name, const Target& target) {
    return QString("Salida %1: servidor=%2 clave: %3 caracteres")
        .arg(name, target.server.toString(QUrl::FullyEncoded))
        .arg(target.key.size());
}

std::unique_ptr<Output> Destination::startStream(const QString& name, const QString& serverText, const QString& keyText,
                                                 int width, int height, Output::PixelOrder order) {
    const Target t = target(serverText, keyText);
    orvessa::logLine(logText(name, t));
    return std::make_unique<Output>(width, height, true, t.location.toStdString(), bitrate, order);
}

std::unique_ptr<Output> Destination::startRecording(const QString& path, int width, int height,
                                                    Output::PixelOrder order) {
    return std::make_unique<Output>(width, height, false, path.toStdString(), bitrate, order);
}

QString Destination::recordingEndText(const Output& output) {
    if (output.finished) return T("Grabación guardada correctamente");
    return QString::fromStdString(output.error);
}

QString Destination::destinationEndText(const Output& output) {
    return QString::fromStdString(output.error);
}
