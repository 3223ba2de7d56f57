#include "ai/Translation.h"

#include "ai/ServiceConfig.h"
#include "ai/SpeechInput.h"
#include "ai/Transcript.h"
#include "base/AudioBlock.h"
#include "base/BoundedBody.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int kFlushIntervalMs = 500;
constexpr qint64 kSessionLimitMs = 10'800'000;  // 3 hours
constexpr int kWarmUpTimeoutMs = 8000;
constexpr int kMaxInFlight = 3;
constexpr size_t kMaxExtras = 2;

}  // namespace

Translation::Translation(QObject* parent) : QObject(parent), clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    // Owned by the engine as its child; runs for the engine's whole life.
    auto* timer = new QTimer(this);
    timer->setInterval(kFlushIntervalMs);
    connect(timer, &QTimer::timeout, this, [this] { flush(); });
    // Ticks after stop find results empty and do nothing.
    timer->start();
}

// Replies still open would finish while the members are being destroyed:
// cut them loose from the engine first.
Translation::~Translation() {
    ++generation;
    running = false;
    for (QNetworkReply* reply : network.findChildren<QNetworkReply*>()) {
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

void Translation::start(const QString& key, const QString& newTarget, bool voice, const QString& newSource) {
    if (key.trimmed().isEmpty()) throw std::runtime_error("Ingresa tu API key");
    stop();
    apiKey = key.trimmed();
    target = newTarget;
    source = newSource;
    withVoice = voice;
    for (const QString& extra : extraTargets) {
        const QString name = extra.trimmed();
        const bool taken = std::ranges::any_of(extras, [&](const Extra& e) { return e.target == name; });
        if (!name.isEmpty() && name != target && !taken && extras.size() < kMaxExtras)
            extras.push_back(Extra{.target = name, .previousTranslation = {}, .results = {}, .nextCaption = 0});
    }
    running = true;
    startedAt = clock();
    statusChanged(QStringLiteral("IA activa; conectando modo en vivo..."));
    installLiveHandlers();
    warmUp();
    if (!liveDisabled) live.start(apiKey, source, livePrompt(source));
}

void Translation::stop() {
    ++generation;
    running = false;
    live.stop();
    mixSum = 0;
    mixCount = 0;
    apiKey.clear();
    queue.clear();
    results.clear();
    stamps.clear();
    speechEnds.clear();
    recent.clear();
    pcm.clear();
    windows.clear();
    windowEnergy = 0;
    energySum = 0;
    quietRun = 0;
    loudCount = 0;
    heardSpeech = false;
    inFlight = 0;
    nextSegment = 0;
    nextCaption = 0;
    previousOriginal.clear();
    previousTranslation.clear();
    extras.clear();
    // Aborting finishes each reply at once; its handler sees the new
    // generation and only deletes it.
    QList<QPointer<QNetworkReply>> open;
    for (QNetworkReply* reply : network.findChildren<QNetworkReply*>()) open.append(reply);
    for (const QPointer<QNetworkReply>& reply : open)
        if (reply && reply->isRunning()) reply->abort();
}

void Translation::feed(const orvessa::AudioBlock& block) {
    if (!running) return;
    // stop clears running, so later blocks return at the first check and the message below appears
    // once. A session of exactly 3 hours still runs.
    if (clock() - startedAt > kSessionLimitMs) {
        stop();
        statusChanged(QStringLiteral("IA pausada tras 3 horas; inicia otra sesion si corresponde."));
        return;
    }
    if (live.ready) {
        live.feed(block);
        return;
    }
    // 48 kHz mono to 16 kHz: the mean of every three frames.
    speech::forEachMonoFrame(block.samples, [this](double m) {
        mixSum += m;
        // Frames 0.3, 0.6, 0.9: the first two only raise mixCount to 2, the third gives 1.8 / 3 =
        // 0.6. Sum and count are members, so a group of three may span two blocks.
        if (mixCount < 2) {
            ++mixCount;
            return;
        }
        const double v = mixSum / 3;
        mixSum = 0;
        mixCount = 0;
        takeSample(v);
    });
}

void Translation::pump() {
    // Tested with >= because liveTurn raises inFlight without looking at this limit, so the count
    // can pass 3.
    if (inFlight >= kMaxInFlight) return;
    while (!queue.empty()) {
        const Segment segment = std::move(queue.front());
        queue.pop_front();
        ++inFlight;
        request(segment);
        if (inFlight >= kMaxInFlight) return;
    }
}

void Translation::installLiveHandlers() {
    // These lambdas read statusChanged and heard when they run, so a callback replaced after start
    // still takes effect.
    live.status = [this](QString text) { statusChanged(text); };
    live.partial = [this](QString text) { heard(QStringLiteral("… ") + text); };
    live.unavailable = [this] { statusChanged(QStringLiteral("Modo en vivo no disponible; se usa modo por trozos.")); };
    live.turn = [this](QString text, long long time) { liveTurn(text, time); };
}

// Opens the connection and wakes the model before the first phrase; the
// reply carries nothing the engine needs: it is collected like any other
// (so nothing past the cap is buffered) and dropped.
void Translation::warmUp() {
    const QNetworkRequest request =
        aiServiceRequest(QStringLiteral("models/") + QLatin1String(kTextModel), apiKey, kWarmUpTimeoutMs);
    collectBody(network.get(request), kMaxReplyBytes, this, [](const QByteArray&, bool) {});
}
