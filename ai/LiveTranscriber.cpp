#include "ai/LiveTranscriber.h"

#include "ai/ServiceConfig.h"
#include "ai/SpeechInput.h"
#include "ai/WebSocketFrame.h"
#include "base/AudioBlock.h"
#include "base/comparesEqual.h"
#include "base/cutText.h"
#include "base/headerSafe.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// 100 ms of 24 kHz audio per append message.
constexpr size_t kAppendSamples = 2400;
// Commit rule of the live-text mode, in 24 kHz samples.
constexpr int kLatestTurn = 168000;      // 7 s: a turn ends here whatever was heard
constexpr int kQuietEnd = 10800;         // 0.45 s of quiet ends a long turn
constexpr int kLongTurnLoud = 19200;     // 0.8 s of loud audio makes a turn long
constexpr int kSentenceMinimum = 48000;  // 2 s before punctuation may end a turn
constexpr int kSentenceQuiet = 3600;     // 0.15 s of quiet after punctuation
constexpr int kCommitLoud = 12000;       // 0.5 s of loud audio is worth a commit
constexpr int kSilenceReset = 72000;     // 3 s of silence restarts the count
// A committed turn the service has not answered with a single message after
// this long: it stopped answering, or the link died without a close.
constexpr qint64 kAnswerLimitMs = 20000;

QString environmentOr(const char* name, const char* fallback) {
    return qEnvironmentVariableIsEmpty(name) ? QString::fromUtf8(fallback) : qEnvironmentVariable(name);
}

bool endsSentence(const QString& text) {
    const QString t = text.trimmed();
    return t.endsWith(u'.') || t.endsWith(u'?') || t.endsWith(u'!');
}

}  // namespace

LiveTranscriber::LiveTranscriber(QObject* parent) : QObject(parent) {
    connect(&socket, &QSslSocket::encrypted, this, [this] { sendUpgrade(); });
    connect(&socket, &QSslSocket::readyRead, this, [this] { onReadyRead(); });
    // The toolkit reports a peer that hangs up as an error before the
    // disconnect; once the websocket was up that is a lost connection.
    connect(&socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (key.isEmpty()) return;
        const bool lost = error == QAbstractSocket::RemoteHostClosedError && (open || ready);
        status(lost ? QString("Conexión en vivo perdida.") : "Conexión en vivo falló: " + socket.errorString());
        fail();
    });
    connect(&socket, &QAbstractSocket::disconnected, this, [this] {
        if (key.isEmpty() || !(open || ready)) return;
        status("Conexión en vivo perdida.");
        fail();
    });
}

// The socket is the first member and so is destroyed last: its own abort
// must not call back into members that are already gone.
LiveTranscriber::~LiveTranscriber() {
    key.clear();
    open = ready = false;
    QObject::disconnect(&socket, nullptr, this, nullptr);
    socket.abort();
}

qint64 LiveTranscriber::wallNow() const {
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

void LiveTranscriber::start(const QString& sessionKey, const QString& speechLanguage, const QString& sessionPrompt) {
    // Copies first: the arguments may be this object's own members.
    const QString newKey = sessionKey, newLanguage = speechLanguage, newPrompt = sessionPrompt;
    stop();  // the previous connection goes without a callback
    key = newKey;
    language = newLanguage;
    prompt = newPrompt;
    turnMode = comparesEqual(qEnvironmentVariable("SORVANTA_LIVE_MODEL"), "gpt-4o-transcribe") ? 1 : 0;
    readBuffer.clear();
    message.clear();

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(extraCaCertificates);
    socket.setSslConfiguration(tls);
    const QUrl origin = aiServiceOrigin();
    socket.connectToHostEncrypted(origin.host(), static_cast<quint16>(origin.port(443)), QIODevice::ReadWrite,
                                  QAbstractSocket::AnyIPProtocol);
}

void LiveTranscriber::stop() {
    key.clear();
    open = ready = false;
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.abort();
    pcm.clear();
    partialText.clear();
    loudCount = quietRun = sampleCount = 0;
    heardSpeech = false;
    unansweredSince = 0;
}

void LiveTranscriber::sendUpgrade() {
    QByteArray nonce(16, Qt::Uninitialized);
    for (char& c : nonce) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    QByteArray request = "GET /v1/realtime?intent=transcription HTTP/1.1\r\nHost: ";
    request += socket.peerName().toUtf8();
    request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    request += nonce.toBase64();
    request += "\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer ";
    request += headerSafe(key);
    request += "\r\n\r\n";
    socket.write(request);
}

void LiveTranscriber::onReadyRead() {
    readBuffer += socket.readAll();
    if (!open) readUpgradeReply();
    while (open && readBuffer.size() >= 2 && readFrame()) {
    }
}

void LiveTranscriber::readUpgradeReply() {
    const qsizetype end = readBuffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = readBuffer.left(end);
    readBuffer.remove(0, end + 4);
    if (head.startsWith("HTTP/1.1 101")) {
        open = true;
        configure();
        return;
    }
    status("Modo en vivo rechazado: " + QString::fromUtf8(head.left(120)));
    fail();
}

// One frame from the front of readBuffer; false when it has not fully
// arrived (the buffer is left untouched) or when parsing must stop.
bool LiveTranscriber::readFrame() {
    // A fragment may not take the message being assembled past the limit.
    const quint64 room = websocket::kMaxPayload - static_cast<quint64>(message.size());
    const websocket::Decoded frame = websocket::decode(readBuffer, room);
    if (frame.status == websocket::Decoded::NeedMore) return false;
    if (frame.status == websocket::Decoded::TooLarge) {
        status("Conexión en vivo falló: mensaje demasiado grande.");
        fail();
        return false;
    }
    readBuffer.remove(0, frame.consumed);

    switch (frame.opcode) {
    case websocket::Ping:
        sendFrame(websocket::Pong, frame.payload);
        return true;
    case websocket::Close:
        status("Conexión en vivo cerrada por el servidor.");
        fail();
        return false;
    case websocket::Continuation:
    case websocket::Text:
        message += frame.payload;
        if (frame.fin) {
            const QByteArray complete = std::exchange(message, QByteArray());
            handle(complete);
        }
        return true;
    default:
        return true;  // binary, pong and reserved opcodes: nothing to do with them
    }
}

// Client frames are always masked (the service refuses unmasked ones) and
// go out in one write.
void LiveTranscriber::sendFrame(int opcode, const QByteArray& payload) {
    socket.write(websocket::encode(opcode, payload, websocket::randomMask()));
}

void LiveTranscriber::sendJson(const QJsonObject& object) {
    if (!open) return;
    sendFrame(websocket::Text, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void LiveTranscriber::configure() {
    QJsonObject transcription;
    QJsonValue turnDetection = QJsonValue::Null;
    if (turnMode == 0) {
        transcription["model"] = "gpt-live-transcribe";
        transcription["prompt"] = prompt;
        if (!language.isEmpty()) transcription["languages"] = QJsonArray{language};
        transcription["delay"] = environmentOr("SORVANTA_LIVE_DELAY", "low");
    } else {
        transcription["model"] = "gpt-4o-transcribe";
        if (!language.isEmpty()) transcription["language"] = language;
        turnDetection = QJsonObject{
            {"type", "server_vad"}, {"threshold", 0.5}, {"prefix_padding_ms", 300}, {"silence_duration_ms", 450}};
    }
    const QJsonObject input{
        {"format", QJsonObject{{"type", "audio/pcm"}, {"rate", 24000}}},
        {"transcription", transcription},
        {"noise_reduction", QJsonObject{{"type", environmentOr("SORVANTA_LIVE_NR", "near_field")}}},
        {"turn_detection", turnDetection},
    };
    const QJsonObject session{{"type", "transcription"}, {"audio", QJsonObject{{"input", input}}}};
    sendJson(QJsonObject{{"type", "session.update"}, {"session", session}});
}

void LiveTranscriber::handle(const QByteArray& payload) {
    unansweredSince = 0;
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    const QString type = object.value("type").toString();
    if (comparesEqual(type, "session.updated") || comparesEqual(type, "transcription_session.updated")) {
        ready = true;
        status(turnMode == 0 ? "Modo en vivo activo (texto mientras se habla)." : "Modo en vivo activo (por turnos).");
    } else if (comparesEqual(type, "conversation.item.input_audio_transcription.delta")) {
        partialText += object.value("delta").toString();
        partial(partialText);
    } else if (comparesEqual(type, "conversation.item.input_audio_transcription.completed")) {
        const QString text = object.value("transcript").toString().trimmed();
        partialText.clear();
        if (!text.isEmpty()) turn(text, lastLoudAt != 0 ? lastLoudAt : wallNow());
    } else if (comparesEqual(type, "input_audio_buffer.speech_stopped")) {
        lastLoudAt = wallNow();
    } else if (comparesEqual(type, "error")) {
        const QString text = object.value("error").toObject().value("message").toString();
        if (!ready && turnMode == 0) {
            turnMode = 1;
            status("Modelo en vivo no disponible (" + cutText(text, 80) + "); se intenta por turnos.");
            configure();
            return;
        }
        status("Error en vivo: " + cutText(text, 160));
        if (!ready) fail();
    }
}

void LiveTranscriber::feed(const orvessa::AudioBlock& block) {
    if (!ready) return;
    const qint64 now = wallNow();
    // 48 kHz mono to 24 kHz: the mean of every two frames.
    speech::forEachMonoFrame(block.samples, [this, now](double mono) {
        mixSum += mono;
        if (mixCount == 0) {
            mixCount = 1;
            return;
        }
        const double v = mixSum * 0.5;
        mixSum = 0;
        mixCount = 0;
        takeSample(v, now);
    });
    if (pcm.size() >= kAppendSamples) sendAudio();
    if (turnMode == 1) return;  // the service decides the turns
    commitRule();
    // Live mode would otherwise stay on, silent, for as long as the dead
    // connection lasts: the engine falls back to chunks instead.
    if (unansweredSince != 0 && now - unansweredSince > kAnswerLimitMs) fail();
}

// One 24 kHz sample: automatic gain towards a peak of 0.5, then loudness on
// the sample as heard (before gain), as the chunked segmenter judges it.
void LiveTranscriber::takeSample(double v, qint64 now) {
    peak = std::max(std::abs(v), peak * 0.99996);
    const double target = std::clamp(0.5 / std::max(peak, 0.01), 1.0, 12.0);
    gain += (target - gain) * 0.0005;
    pcm.push_back(static_cast<int16_t>(std::clamp(gain * v, -1.0, 1.0) * 32767));
    sampleCount += 1;
    if (speech::isLoud(v * v)) {
        loudCount += 1;
        quietRun = 0;
        heardSpeech = true;
        lastLoudAt = now;
    } else {
        quietRun += 1;
    }
}

void LiveTranscriber::sendAudio() {
    if (pcm.empty()) return;
    QByteArray bytes(static_cast<qsizetype>(pcm.size() * 2), Qt::Uninitialized);
    qToLittleEndian<int16_t>(pcm.data(), static_cast<qsizetype>(pcm.size()), bytes.data());
    sendJson(QJsonObject{{"type", "input_audio_buffer.append"}, {"audio", QString::fromLatin1(bytes.toBase64())}});
    pcm.clear();
}

// Live-text mode: this client decides where a turn ends.
void LiveTranscriber::commitRule() {
    const bool end =
        sampleCount > kLatestTurn || (heardSpeech && quietRun >= kQuietEnd && loudCount >= kLongTurnLoud) ||
        (heardSpeech && sampleCount >= kSentenceMinimum && endsSentence(partialText) && quietRun >= kSentenceQuiet);
    if (end) {
        sendAudio();
        if (loudCount >= kCommitLoud) {
            sendJson(QJsonObject{{"type", "input_audio_buffer.commit"}});
            if (unansweredSince == 0) unansweredSince = wallNow();
        }
        sampleCount = 0;
        loudCount = 0;
        heardSpeech = false;
        quietRun = 0;
    } else if (!heardSpeech && sampleCount >= kSilenceReset) {
        sampleCount = 0;
    }
}

void LiveTranscriber::fail() {
    const bool wasOpen = open;
    const bool wasUnconnected = socket.state() == QAbstractSocket::UnconnectedState;
    open = ready = false;
    socket.abort();
    if (wasOpen || !wasUnconnected) unavailable();
}
