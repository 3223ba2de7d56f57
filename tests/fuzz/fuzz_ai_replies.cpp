// What the AI service sends back, read as the engine reads it: a
// "/v1/responses" body and a transcript through the duplicate filter's
// normal form; and the phrase WAV file written from any samples.
#include "FuzzInput.h"
#include "ai/ResponseText.h"
#include "ai/Transcript.h"
#include "ai/WavFile.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz_input::bytes(data, size);
    const QString text = responseText(body);
    // Normalising is idempotent: the filter compares normal forms.
    const QString normal = normalizedTranscript(text);
    if (normalizedTranscript(normal) != normal) FUZZ_FAIL();
    const QString typed = fuzz_input::text(data, size);
    if (normalizedTranscript(normalizedTranscript(typed)) != normalizedTranscript(typed)) FUZZ_FAIL();

    std::vector<int16_t> samples(size / 2);
    if (!samples.empty()) std::memcpy(samples.data(), data, samples.size() * 2);
    const QByteArray wav = wavFile(samples.data(), samples.size());
    if (wav.size() != qsizetype(44 + samples.size() * 2) || !wav.startsWith("RIFF")) FUZZ_FAIL();
    if (!samples.empty() && std::memcmp(wav.constData() + 44, samples.data(), samples.size() * 2) != 0) FUZZ_FAIL();
    return 0;
}
