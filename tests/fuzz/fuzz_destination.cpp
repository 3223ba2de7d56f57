// The destination checks: a server text and a key text (split at the first
// line feed). What they let through is a location for the sink with no
// control character and a key the sink cannot misread (for SRT, a
// passphrase SRT takes, which the location carries and gives back as it
// was); the log line tells only the key's length.
#include "FuzzInput.h"
#include "output/Destination.h"
#include "output/SrtAddress.h"

#include <stdexcept>

namespace {

bool hasControl(const QString& text) {
    for (QChar c : text)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

// An SRT destination: the key field is its passphrase, empty or as long as
// SRT allows, and reading the location back gives the address it was made of.
void checkSrt(const QString& server, const QString& key, const Destination::Target& t) {
    const qsizetype bytes = t.key.toUtf8().size();
    if (!t.key.isEmpty() && (bytes < SrtAddress::minPassphrase || bytes > SrtAddress::maxPassphrase)) FUZZ_FAIL();
    if (hasControl(t.key) || hasControl(t.location)) FUZZ_FAIL();
    const SrtAddress typed = SrtAddress::check(server, key);
    const SrtAddress back = SrtAddress::fromLocation(t.location.toStdString());
    if (back.passphrase != t.key || back.host != typed.host || back.port != typed.port ||
        back.streamId != typed.streamId || back.latencyMs != typed.latencyMs)
        FUZZ_FAIL();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [server, key] = fuzz_input::twoTexts(data, size);
    Destination::Target t;
    try {
        t = Destination::target(server, key);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (SrtAddress::isSrt(server)) {
        checkSrt(server, key, t);
    } else {
        if (t.key.isEmpty() || hasControl(t.key) || hasControl(t.location)) FUZZ_FAIL();
        for (QChar c : t.key)
            if (c.isSpace() || c == u'?' || c == u'#') FUZZ_FAIL();
        if (!t.location.endsWith(t.key)) FUZZ_FAIL();
    }
    // The log line depends on the key's length only.
    Destination::Target other = t;
    other.key = QString(t.key.size(), u'x');
    if (Destination::logText("Otro RTMP", t) != Destination::logText("Otro RTMP", other)) FUZZ_FAIL();
    return 0;
}
