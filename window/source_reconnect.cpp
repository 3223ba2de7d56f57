// Network sources that stop while they run: a broadcast whose publisher
// stopped (RTMP, RTSP, SRT, a live HTTP stream) or a network camera that
// died is said on the status line and in the log, then opened again with
// the outputs' backoff (2 s, 4 s ... 30 s, for at most 10 minutes) until it
// sends pictures again. One that failed before its first picture (refused,
// unreachable, at its adding or at a project's opening) is tried the same
// way, and Preview's placeholder shows its name, the reason and that it is
// tried again (Media::status) until it sends. A file, here or served over
// HTTP, keeps its end. GUI thread; the replaced sources go to `retiring`.
#include "window/StudioWindow.h"

#include "media/Media.h"
#include "output/Backoff.h"

#include <QRandomGenerator>

#include <unordered_set>

namespace {

QString seconds(qint64 us) {
    return QString::number(double(us) / 1e6, 'f', 1);
}

// Preview's words for a source down and tried again.
QString retryingStatus(const QString& reason) {
    return reason.isEmpty() ? T("reintentando…") : reason + u'\n' + T("reintentando…");
}

}  // namespace

void StudioWindow::reconnectSources(qint64 now) {
    std::vector<const Layer*> network;
    std::unordered_set<const Media*> seen;
    auto note = [&](const Layer& layer) {
        if (layer.kind != Layer::Video || !layer.media || !layer.media->network) return;
        if (seen.insert(layer.media.get()).second) network.push_back(&layer);
    };
    for (const auto& list : scenes)
        for (const SceneDef& s : list)
            for (const Layer& layer : s.layers) note(layer);
    for (const SceneDef* program : {&streamProgram, &hallProgram})
        for (const Layer& layer : program->layers) note(layer);
    // Sources deleted meanwhile are not tried again.
    for (auto it = sourceRetries.begin(); it != sourceRetries.end();)
        it = seen.count(it->first) ? std::next(it) : sourceRetries.erase(it);
    // A replacement changes only the layers' sources, never the lists.
    for (const Layer* layer : network) watchNetworkSource(*layer, now);
}

void StudioWindow::watchNetworkSource(const Layer& layer, qint64 now) {
    const Media& media = *layer.media;
    auto it = sourceRetries.find(&media);
    if (media.ok) {
        if (it == sourceRetries.end() || media.frames == 0) return;
        if (it->second.neverSent) {
            notify(T("Fuente conectada: %1").arg(layer.name));
            logLine(QString("Fuente conectada: %1 (%2)").arg(layer.name, media.address));
        } else {
            logLine(QString("Fuente reconectada: %1 (%2)").arg(layer.name, media.address));
        }
        layer.media->status.clear();
        sourceRetries.erase(it);
        return;
    }
    if (it == sourceRetries.end()) {
        if (media.ended && !media.live && media.frames > 0) return;  // a file's end
        const bool neverSent = media.frames == 0;
        if (neverSent) {
            logLine(QString("Fuente sin conexión: %1 (%2)").arg(layer.name, media.address));
        } else {
            if (media.ended) notify(T("Fuente terminada: %1").arg(layer.name));
            logLine(QString("Fuente terminada: %1 (%2)").arg(layer.name, media.address));
        }
        SourceRetry fresh;
        fresh.downSinceUs = now;
        fresh.neverSent = neverSent;
        it = sourceRetries.emplace(&media, fresh).first;
    }
    SourceRetry& retry = it->second;
    if (retry.nextAttemptUs == 0) {
        // Just stopped: its own reason, unless it is still the one shown.
        if (!media.status.isEmpty() && media.status != retryingStatus(retry.reason)) retry.reason = media.status;
        if (!scheduleRetry(layer, retry, now)) {
            layer.media->status = retry.reason;
            return;
        }
        layer.media->status = retryingStatus(retry.reason);
    }
    if (now < retry.nextAttemptUs) return;
    try {
        auto fresh = openMedia(layer.uri);
        fresh->status = retryingStatus(retry.reason);
        const std::shared_ptr<Media> old = layer.media;  // `layer` may be one of those replaced
        replaceSource(old, fresh);
        retry.nextAttemptUs = 0;
        sourceRetries.emplace(fresh.get(), retry);
        sourceRetries.erase(old.get());
        retireMedia(std::shared_ptr<Media>(old));
    } catch (const std::exception& error) {
        logLine(QString("Fuente %1: el intento %2 no pudo empezar: %3")
                    .arg(layer.name)
                    .arg(retry.attempt)
                    .arg(error.what()));
        retry.nextAttemptUs = 0;
    }
}

// The next attempt's time, as the outputs reconnect; false once the
// source has been down for longer than the attempts go on.
bool StudioWindow::scheduleRetry(const Layer& layer, SourceRetry& retry, qint64 now) {
    if (retry.gaveUp) return false;
    const std::optional<qint64> wait = backoffDelay(Backoff{}, retry.attempt + 1, now - retry.downSinceUs,
                                                    QRandomGenerator::global()->generateDouble());
    if (!wait) {
        retry.gaveUp = true;
        logLine(QString("Fuente %1: sin reconexión tras %2 intentos").arg(layer.name).arg(retry.attempt));
        return false;
    }
    ++retry.attempt;
    retry.nextAttemptUs = now + *wait;
    logLine(
        QString("Fuente %1: intento %2 de reconexión en %3 s").arg(layer.name).arg(retry.attempt).arg(seconds(*wait)));
    return true;
}

// Every layer showing `old` (in the scenes, on either Program) shows `fresh`.
void StudioWindow::replaceSource(const std::shared_ptr<Media>& old, const std::shared_ptr<Media>& fresh) {
    auto swap = [&](SceneDef& s) {
        for (Layer& layer : s.layers)
            if (layer.media == old) layer.media = fresh;
    };
    for (auto& list : scenes)
        for (SceneDef& s : list) swap(s);
    swap(streamProgram);
    swap(hallProgram);
    swapSourceInHistory(old, fresh);
}
