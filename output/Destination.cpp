/*
 * Turns the text of a destination row into a checked address and a running Output, and brings a
 * lost stream back. start() remembers the location and key; after each feed afterFeed() chooses
 * between going on, waiting and ending, and reconnectIfDue() builds the next output once the wait
 * is over. They share `retry`, and the caller has to take `output` away after Waiting, because
 * reconnectIfDue() does nothing while one is there. The recording functions are static and keep
 * their state in the Output itself.
 */
#include "output/Destination.h"

#include "base/BuildConfig.h"
#include "base/comparesEqual.h"
#include "i18n/Text.h"
#include "log/Log.h"
#include "output/PipelineParts.h"
#include "output/SrtAddress.h"
#include "output/hasControlOrHalf.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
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
    // Without a host only the scheme is offered, which checkServer() refuses until the operator
    // adds one.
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
    // User information is refused because logText() writes the server in full. A query or fragment
    // is refused because the key is appended at the end and would land inside it instead of in the
    // path.
    if (hasControlOrHalf(trimmed) || !url.isValid() || !schemeOk || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        url.hasQuery() || url.hasFragment())
        refuse("Servidor RTMP/RTMPS inválido. Separa la clave del servidor.");
    return url;
}

// The key enters the location as typed, without percent-encoding, so a "?" or "#" in it would cut
// the path short.
QString Destination::checkKey(const QString& text) {
    const QString key = text.trimmed();
    if (key.isEmpty() || hasKeyDelimiter(key) || hasControlOrHalf(key)) refuse("Clave de transmisión inválida");
    return key;
}

// An SRT destination keeps its passphrase in the key field; an empty one
// sends without encryption.
Destination::Target Destination::target(const QString& serverText, const QString& keyText) {
    if (SrtAddress::isSrt(serverText)) {
        const SrtAddress srt = SrtAddress::check(serverText, keyText);
        return {srt.server, srt.passphrase, srt.location()};
    }
    Target t;
    t.server = checkServer(serverText);
    t.key = checkKey(keyText);
    t.location = t.server.toString(QUrl::FullyEncoded);
    if (!t.location.endsWith('/')) t.location += '/';
    t.location += t.key;
    return t;
}

QString Destination::logText(const QString& name, const Target& target) {
    return T("Salida %1: servidor=%2 clave: %3 caracteres")
        .arg(name, target.server.toString(QUrl::FullyEncoded))
        .arg(target.key.size());
}

std::unique_ptr<Output> Destination::startStream(const QString& name, const QString& serverText, const QString& keyText,
                                                 int width, int height, Output::PixelOrder order,
                                                 SharedEncoding* shared) {
    const Target t = target(serverText, keyText);
    // Logged before the output is built, so a build that throws still leaves the server in the
    // log.
    orvessa::logLine(logText(name, t));
    auto stream = std::make_unique<Output>(width, height, true, t.location.toStdString(), bitrate, order, shared);
    stream->hideInLog(t.key);
    return stream;
}

void Destination::start(int width, int height, Output::PixelOrder order, SharedEncoding* shared) {
    // A refused text or a failed build throws before any member is assigned, so the row keeps its
    // earlier state. An old output has to be taken out beforehand: the assignment below would
    // destroy it on this thread.
    const Target t = target(server->text(), key->text());
    output = startStream(name, server->text(), key->text(), width, height, order, shared);
    // Reconnections use these copies, not the fields, so editing the row while it streams does not
    // redirect a later attempt.
    location = t.location.toStdString();
    streamKey = t.key;
    retry = Retry();
    run = OutputSummary();
    run.name = T(name.toUtf8().constData());
}

// Works on a copy, so asking twice does not add `last` twice. An output for which afterFeed()
// returned Waiting is already in `run` and must not be passed again.
OutputSummary Destination::summary(const Output* last) const {
    OutputSummary s = run;
    if (last) s.add(*last);
    return s;
}

// Moving the output out leaves it null and the reset clears `active`, so sending() turns false at
// once. `run` is kept for summary().
std::unique_ptr<Output> Destination::stop() {
    if (retry.active) orvessa::logLine(T("Salida %1: reconexión cancelada").arg(name));
    retry = Retry();
    return std::move(output);
}

namespace {

QString seconds(qint64 us) {
    return QString::number(double(us) / 1e6, 'f', 1);
}

// An output's own failure text in the interface's language. Only the log
// shows it so: `error`, and the status label, keep the output's Spanish.
QString errorInLanguage(const std::string& error) {
    // The varying code number would defeat a lookup of the whole sentence, so it is taken out, the
    // sentence is translated with its placeholder, and the number is put back.
    static const QRegularExpression coded(
        "^Fallo de salida \\(codigo (-?\\d+)\\)\\. Revisa destino, permisos y codecs\\.$");
    const QRegularExpressionMatch m = coded.match(QString::fromStdString(error));
    if (m.hasMatch()) return T("Fallo de salida (codigo %1). Revisa destino, permisos y codecs.").arg(m.captured(1));
    return T(error.c_str());
}

// The reason and the output's text for a log line, all in one language.
QString failureLogText(const Output& output) {
    const char* reason = failureReason(output.failure);
    const QString text = errorInLanguage(output.error);
    return reason && !text.isEmpty() ? T(reason) + ". " + text : text;
}

}  // namespace

// A stream that had reached its server and fails for a reason that may
// pass (the server gone, the network down, the connection reset) is tried
// again; so is an attempt that fails the same way. A refused key, a TLS
// failure or a fault of the pipeline ends it, as does the time limit.
Destination::Event Destination::afterFeed(qint64 nowUs, double jitter) {
    if (output->ok) {
        // An attempt that is healthy but not yet connected also counts as Running; `retry` stays
        // active, so its failure leads to the next attempt.
        if (!retry.active || !output->connected) return Event::Running;
        orvessa::logLine(T("Salida %1: reconectada tras %2 s sin transmisión (intento %3)")
                             .arg(name, seconds(nowUs - retry.downSinceUs))
                             .arg(retry.attempt));
        // The next loss starts again at attempt 1 with the whole time limit before it.
        retry = Retry();
        ++run.reconnections;
        return Event::Reconnected;
    }
    // A first start that never reached its server is not retried. An attempt that fails before
    // connecting is, because `active` is still set.
    const bool wasRunning = output->connected || retry.active;
    if (!wasRunning || !failureIsTransient(output->failure)) {
        // Clearing lostText makes endedText() show this output's failure, for instance a refused
        // key, instead of the earlier loss.
        retry = Retry();
        return Event::Ended;
    }
    // Set on the first failure only: the time limit runs from the original loss, not from the
    // latest attempt.
    if (!retry.active) {
        retry.active = true;
        retry.downSinceUs = nowUs;
        retry.lostText = destinationEndText(*output);
        orvessa::logLine(T("Salida %1: transmisión perdida: %2").arg(name, failureLogText(*output)));
    }
    // `attempt` is still the previous number, 0 after the first loss, so this asks for attempt 1:
    // 2 s with jitter 0 on the default schedule, then 4 s and 8 s.
    const std::optional<qint64> wait = backoffDelay(schedule, retry.attempt + 1, nowUs - retry.downSinceUs, jitter);
    if (!wait) {
        orvessa::logLine(
            T("Salida %1: sin reconexión tras %2 s; se detiene").arg(name, seconds(nowUs - retry.downSinceUs)));
        retry.active = false;  // lostText stays for endedText()
        return Event::Ended;
    }
    ++retry.attempt;
    retry.nextAttemptUs = nowUs + *wait;
    run.add(*output);  // retired by the caller
    orvessa::logLine(T("Salida %1: intento %2 de reconexión en %3 s").arg(name).arg(retry.attempt).arg(seconds(*wait)));
    return Event::Waiting;
}

QString Destination::reconnectIfDue(qint64 nowUs, int width, int height, Output::PixelOrder order,
                                    SharedEncoding* shared) {
    // While an attempt runs, `active` stays set and nextAttemptUs lies in the past, so only the
    // `output` test prevents a second build.
    if (!retry.active || output || nowUs < retry.nextAttemptUs) return {};
    try {
        output = std::make_unique<Output>(width, height, true, location, bitrate, order, shared);
        output->hideInLog(streamKey);
    } catch (const std::exception& e) {
        // Comes before the reset, which would set the attempt number back to 0.
        orvessa::logLine(
            T("Salida %1: el intento %2 no pudo empezar: %3").arg(name).arg(retry.attempt).arg(T(e.what())));
        retry = Retry();
        return T(e.what());
    }
    return {};
}

QString Destination::endedText(const Output& ended) const {
    return retry.lostText.isEmpty() ? destinationEndText(ended) : retry.lostText;
}

QString Destination::reconnectingText() const {
    return T("Reconectando… (intento %1)").arg(retry.attempt);
}

std::unique_ptr<Output> Destination::startRecording(const QString& path, int width, int height,
                                                    Output::PixelOrder order, SharedEncoding* shared,
                                                    RecordingFormat format, const DiskWatch::Query& freeSpace) {
    std::unique_ptr<Output> recording = buildRecording(path, width, height, order, shared, format, freeSpace);
    openRecording(*recording, path);
    return recording;
}

std::unique_ptr<Output> Destination::buildRecording(const QString& path, int width, int height,
                                                    Output::PixelOrder order, SharedEncoding* shared,
                                                    RecordingFormat format, const DiskWatch::Query& freeSpace) {
    auto recording = std::make_unique<Output>(width, height, false, path.toStdString(), bitrate, order, shared, format,
                                              Output::Start::Later);
    // Expects (6,000,000 + 256,000) / 8 = 782,000 bytes per second. The query is set here because
    // openRecording() asks it before starting.
    recording->disk = DiskWatch(path, recordingBytesPerSecond);
    recording->disk.freeSpace = freeSpace;
    return recording;
}

void Destination::openRecording(Output& recording, const QString& path) {
    // The folder is asked about, since the file itself need not exist before the start.
    const QString folder = QFileInfo(path).absolutePath();
    // Throws before start(), so a full disk leaves the recording unstarted.
    if (judgeDiskSpace(recording.disk.freeSpace(folder), recordingBytesPerSecond) == DiskVerdict::Full)
        refuse("No hay espacio suficiente en el disco para grabar");
    recording.start();
}

QString Destination::watchRecordingSpace(Output& recording, qint64 nowUs) {
    if (!recording.ok || recording.finishing || !recording.disk.active()) return {};
    switch (recording.disk.checkDue(nowUs)) {
    case DiskVerdict::Full:
        orvessa::logLine("Grabación: disco casi lleno; se finaliza el archivo");
        // Lets recordingEndText() tell this end from an ordinary one; nothing is returned now
        // because that text will give the reason.
        recording.disk.stoppedForSpace = true;
        recording.finish();
        return {};
    case DiskVerdict::Low:
        // `warned` is not cleared here, so later Low verdicts stay silent, while Full still stops
        // the recording.
        if (recording.disk.warned) return {};
        recording.disk.warned = true;
        return T("Queda poco espacio en el disco: menos de 10 minutos de grabación");
    case DiskVerdict::Enough:
        return {};
    }
    return {};
}

QString Destination::watchRecordingLoss(Output& recording, qint64 nowUs) {
    if (!recording.ok || recording.finishing) return {};
    // Tells the loss record whether the encoder's input queue is at its limit, alongside the
    // running total of dropped pictures.
    const bool inputFull = recording.queuedFrames() >= output_parts::encoderInputPictures;
    if (!recording.losses.note(nowUs, recording.droppedFrames(), inputFull)) return {};
    orvessa::logLine(
        QString("Grabación: la codificación no da abasto (%1 fotogramas perdidos)").arg(recording.droppedFrames()));
    if (recording.branched()) return T("La grabación no da abasto: se pierden fotogramas.");
    return T("La grabación no da abasto: se pierden fotogramas. Use el formato MKV (H.264).");
}

namespace {

// The reason first (it is what the operator acts on), then the output's text.
QString failureText(const Output& output) {
    const QString text = QString::fromStdString(output.error);
    const char* reason = failureReason(output.failure);
    // An empty text wins over a reason, so a clean end leaves the label empty.
    if (!reason || text.isEmpty()) return text;
    return T(reason) + ". " + text;
}

}  // namespace

QString Destination::recordingEndText(const Output& output) {
    // Both flags are needed: a recording stopped for space that then failed to finish shows its
    // failure, not that it was saved.
    if (output.finished && output.disk.stoppedForSpace)
        return T("Disco casi lleno: la grabación se detuvo y se guardó");
    if (output.finished) return T("Grabación guardada correctamente");
    return failureText(output);
}

QString Destination::destinationEndText(const Output& output) {
    return failureText(output);
}
