#pragma once
// What the realtime transcriber's tests share: a transcriber with every
// callback recorded, audio of a constant level fed as the tick feeds it, the
// commits the server saw, and a TLS websocket server of the test's own on
// 127.0.0.1 with a session opened against it.
#include "LiveTestServer.h"
#include "ai/LiveTranscriber.h"
#include "ai/ServiceConfig.h"
#include "base/AudioBlock.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace live_test {

// The test certificate every recorder's transcriber trusts (set by
// LiveFixture::begin()).
inline QList<QSslCertificate> trusted;

// A transcriber with every callback recorded.
struct LiveRecorder {
    LiveTranscriber live;
    QStringList statuses;
    QStringList partials;
    QList<QPair<QString, long long>> turns;
    int unavailableCalls = 0;

    LiveRecorder() {
        live.extraCaCertificates = trusted;
        live.status = [this](QString s) { statuses << s; };
        live.partial = [this](QString s) { partials << s; };
        live.turn = [this](QString t, long long at) { turns.append({t, at}); };
        live.unavailable = [this] { ++unavailableCalls; };
    }
};

// `samples` 24 kHz samples of a constant level: two 48 kHz stereo frames each.
inline orvessa::AudioBlock level(int samples, float value) {
    orvessa::AudioBlock block;
    block.samples.assign(static_cast<size_t>(samples) * 4, value);
    return block;
}

// Feeds in blocks of 800 samples at 24 kHz (1,600 frames at 48 kHz, one
// composed frame of audio), as the main tick does.
inline void feedLevel(LiveTranscriber& live, int samples, float value) {
    for (int done = 0; done < samples; done += 800) live.feed(level(std::min(800, samples - done), value));
}

inline int appendedSamples(const QJsonObject& append) {
    return static_cast<int>(QByteArray::fromBase64(append.value("audio").toString().toLatin1()).size() / 2);
}

// Where each commit fell: the number of samples appended before it.
inline QList<int> commitPositions(const LiveTestServer& server) {
    QList<int> positions;
    int appended = 0;
    for (const QJsonObject& m : server.messages()) {
        const QString type = m.value("type").toString();
        if (type == "input_audio_buffer.append") appended += appendedSamples(m);
        if (type == "input_audio_buffer.commit") positions << appended;
    }
    return positions;
}

inline QJsonObject typed(const char* type) {
    return QJsonObject{{"type", type}};
}

inline QJsonObject serviceError(const QString& message) {
    return QJsonObject{{"type", "error"}, {"error", QJsonObject{{"message", message}}}};
}

// The server of one test function and the session against it.
struct LiveFixture {
    LiveTestCertificate certificate;
    std::unique_ptr<LiveTestServer> server;

    // init(): a fresh server, trusted by every recorder made after it.
    bool begin() {
        qunsetenv("SORVANTA_LIVE_MODEL");
        qunsetenv("SORVANTA_LIVE_NR");
        qunsetenv("SORVANTA_LIVE_DELAY");
        trusted = {certificate.certificate};
        server = std::make_unique<LiveTestServer>();
        if (!server->listen(certificate)) return false;
        setAiServiceOrigin(QUrl(QString("https://127.0.0.1:%1").arg(server->port())));
        return true;
    }
    // cleanup()
    void end() {
        server.reset();
        setAiServiceOrigin(QUrl());
    }

    // Starts a session against the server and waits for its configuration;
    // with `confirm` the server then confirms it and the client becomes ready.
    void openSession(LiveRecorder& r, bool confirm = true, const QString& language = "es") {
        r.live.start("sk-test", language, "Prédica cristiana en una iglesia.");
        QTRY_COMPARE_WITH_TIMEOUT(server->messages("session.update").size(), 1, 10000);
        if (!confirm) return;
        server->sendJson(typed("session.updated"));
        QTRY_VERIFY_WITH_TIMEOUT(r.live.ready, 5000);
    }

    // Everything the client wrote so far has reached the server.
    void drain(LiveRecorder& r) {
        r.live.sendJson(typed("test.marker"));
        QTRY_VERIFY_WITH_TIMEOUT(!server->messages("test.marker").isEmpty(), 5000);
    }
};

}  // namespace live_test
