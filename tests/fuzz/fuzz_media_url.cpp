// The media URL check and the masking of addresses for the screen and the
// log: any text. A masked address never shows its password or a query value.
#include "FuzzInput.h"
#include "media/MediaUrl.h"

#include <QUrl>
#include <QUrlQuery>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString url = fuzz_input::text(data, size);
    const bool supported = isSupportedMediaUrl(url);
    try {
        checkMediaUrl(url);
        if (!supported) FUZZ_FAIL();
    } catch (const std::runtime_error&) {
        if (supported) FUZZ_FAIL();
    }
    const QString masked = maskedMediaUrl(url);
    (void)maskMediaUrls(url);
    (void)maskMediaUrls("error: " + url + " (" + url + ")");
    (void)maskedLogText("Connecting to " + url + " passphrase=" + url, {url.left(8)});
    if (masked == url) return 0;
    // What the masked text shows, read back as an address, hides both.
    const QUrl shown(masked, QUrl::TolerantMode);
    const QString hidden = QString::fromUtf8("•••");
    if (!shown.password().isEmpty() && shown.password() != hidden) FUZZ_FAIL();
    for (const auto& [key, value] : QUrlQuery(shown).queryItems(QUrl::FullyDecoded))
        if (!value.isEmpty() && value != hidden) FUZZ_FAIL();
    if (maskedMediaUrl(masked) != masked) FUZZ_FAIL();  // masking twice changes nothing
    return 0;
}
