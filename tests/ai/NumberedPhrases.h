#pragma once
// The numbered-phrase fake service: every phrase file the engine sends is
// "transcribed" as "frase <k>" and every "frase <k>" is "translated" as
// "phrase <k>", so each caption names the phrase it came from and a test can
// check the order captions leave in. The test says which phrase a file holds
// (by its level, its length …) and how the service answers each
// transcription (at once, late, never, or with an error).
#include "FakeAiService.h"

#include <functional>

// The transcription reply of phrase k: {"text": "frase <k>"}.
inline FakeReply numberedTranscript(int k) {
    return FakeReply::transcript(QString("frase %1").arg(k));
}

// A FakeAiService handler. `phraseOf(wav)` tells the number of the phrase a
// phrase file holds; `transcriptOf(k)` is the transcription reply of phrase k
// (numberedTranscript(k), delayed, held or an error). Every other request is
// answered 200 "{}".
inline std::function<FakeReply(const FakeRequest&)> numberedPhrases(std::function<int(const QByteArray&)> phraseOf,
                                                                    std::function<FakeReply(int)> transcriptOf) {
    return [phraseOf = std::move(phraseOf), transcriptOf = std::move(transcriptOf)](const FakeRequest& request) {
        if (request.path == "/v1/audio/transcriptions") return transcriptOf(phraseOf(request.field("file")));
        if (request.path == "/v1/responses") return FakeReply::response({"phrase " + request.newText().mid(6)});
        return FakeReply();
    };
}
