// Release of finished results as captions, strictly in phrase order, and the
// synthetic voice of each caption. Interface thread (timer and reply handlers).
#include "ai/Translation.h"

#include <QJsonObject>

namespace {

constexpr qint64 kSlowSegmentMs = 7000;
constexpr int kVoiceTimeoutMs = 30000;
constexpr qsizetype kLongestVoice = 1'440'000;  // 30 s of 24 kHz 16-bit mono

}  // namespace

void Translation::finish(int id, const QString& text) {
    --inFlight;
    // A result for an id already skipped can never be released; keeping it
    // would also make the skip rule believe later results are waiting.
    if (id >= nextCaption) results[id] = text;
    flush();
    pump();
}

void Translation::flush() {
    if (running && !results.empty() && !results.contains(nextCaption)) {
        const auto stamp = stamps.find(nextCaption);
        if (stamp != stamps.end() && clock() - stamp->second > kSlowSegmentMs) {
            stamps.erase(stamp);
            speechEnds.erase(nextCaption);
            ++nextCaption;
            statusChanged(QStringLiteral("Se omitió un segmento lento para no detener la pantalla."));
        }
    }
    for (auto entry = results.find(nextCaption); entry != results.end(); entry = results.find(nextCaption)) {
        const QString text = entry->second.trimmed();
        results.erase(entry);
        qint64 t = 0;
        if (const auto stamp = stamps.find(nextCaption); stamp != stamps.end()) {
            t = stamp->second;
            stamps.erase(stamp);
        }
        qint64 spoken = t;
        if (const auto end = speechEnds.find(nextCaption); end != speechEnds.end()) {
            spoken = end->second;
            speechEnds.erase(end);
        }
        ++nextCaption;
        if (text.isEmpty()) continue;
        captionPhraseEnd(spoken);
        caption(text);
        const double seconds = t != 0 ? (clock() - t) / 1000.0 : 0.0;
        statusChanged(QStringLiteral("Subtítulo actualizado · ") + QString::number(seconds, 'f', 1) +
                      QStringLiteral(" s después de la frase"));
        if (withVoice) requestVoice(text);
    }
}

void Translation::finishExtra(size_t language, int id, const QString& text, qint64 phraseEnd) {
    Extra& extra = extras[language];
    if (id < extra.nextCaption) return;
    extra.results[id] = {text.trimmed(), phraseEnd};
    for (auto entry = extra.results.find(extra.nextCaption); entry != extra.results.end();
         entry = extra.results.find(extra.nextCaption)) {
        const auto [out, end] = entry->second;
        extra.results.erase(entry);
        ++extra.nextCaption;
        if (!out.isEmpty()) extraCaption(extra.target, out, end);
        // The callback may have stopped the engine, which forgets the extras.
        if (!running || language >= extras.size()) return;
    }
}

void Translation::skipExtras(int id) {
    for (size_t at = 0; at < extras.size(); ++at) finishExtra(at, id, QString(), 0);
}

void Translation::requestVoice(const QString& text) {
    QJsonObject body;
    body["model"] = "gpt-4o-mini-tts";
    body["voice"] = "coral";
    body["input"] = text;
    body["response_format"] = "pcm";
    json(QStringLiteral("audio/speech"), body, kVoiceTimeoutMs, QStringLiteral("Voz"),
         [this](QByteArray bytes) {
             if (bytes.size() <= kLongestVoice) voiceAudio(bytes);
         },
         {});
}
