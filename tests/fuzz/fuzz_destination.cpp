// The destination checks: a server text and a key text (split at the first
// line feed). What they let through is a location for the sink with no
// control character and a key the sink cannot misread; the log line tells
// only the key's length.
#include "FuzzInput.h"
#include "output/Destination.h"

#include <stdexcept>

namespace {

bool hasControl(const QString& text) {
    for (QChar c : text)
        if (c.category() == QChar::Other_Control) return true;
    return false;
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
    if (t.key.isEmpty() || hasControl(t.key) || hasControl(t.location)) FUZZ_FAIL();
    for (QChar c : t.key)
        if (c.isSpace() || c == u'?' || c == u'#') FUZZ_FAIL();
    if (!t.location.endsWith(t.key)) FUZZ_FAIL();
    // The log line depends on the key's length only.
    Destination::Target other = t;
    other.key = QString(t.key.size(), u'x');
    if (Destination::logText("Otro RTMP", t) != Destination::logText("Otro RTMP", other)) FUZZ_FAIL();
    return 0;
}
