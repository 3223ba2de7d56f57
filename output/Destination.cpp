#include "output/Destination.h"

#include "base/BuildConfig.h"
#include "base/comparesEqual.h"
#include "i18n/Text.h"
#include "log/Log.h"

#include <QRegularExpression>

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
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    const bool schemeOk = comparesEqual(url.scheme(), "rtmp") || comparesEqual(url.scheme(), "rtmps");
    if (!url.isValid() || !schemeOk || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        refuse("Servidor RTMP/RTMPS inválido. Separa la clave del servidor.");
    return url;
}

QString Destination::checkKey(const QString& text) {
    static const QRegularExpression forbidden("[\\s?#]");
    const QString key = text.trimmed();
    if (key.isEmpty() || key.contains(forbidden)) refuse("Clave de transmisión inválida");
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
