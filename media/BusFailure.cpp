/*
 * Builds one line of text from a bus error, or "?" without a bus or error.
 */
#include "media/BusFailure.h"

#include "base/maskedMediaUrl.h"

#include "media/GstRef.h"

namespace orvessa {

QString takeBusFailure(GstBus* bus, const QStringList& hidden) {
    if (!bus) return "?";
    const MessageRef message = popMessage(bus, GST_MESSAGE_ERROR);
    if (!message) return "?";
    const BusError error = parseError(message.get());
    QString line = error.element + ": " + (error.present ? error.message : QStringLiteral("?"));
    if (!error.debug.isEmpty()) line += " (" + error.debug + ")";
    // Masking runs last, so it covers the debug text too.
    return withoutSecrets(line, hidden);
}

}  // namespace orvessa
