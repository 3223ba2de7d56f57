/*
 * Turns the first waiting bus error into one log line, hiding the given strings only after the
 * element, message and debug text have been joined, so that all three are covered.
 */
#include "media/BusFailure.h"

#include "media/GstRef.h"

namespace orvessa {

QString takeBusFailure(GstBus* bus, const QStringList& hidden) {
    if (!bus) return "?";
    const MessageRef message = popMessage(bus, GST_MESSAGE_ERROR);
    if (!message) return "?";
    GError* raw = nullptr;
    g_autofree gchar* debug = nullptr;
    gst_message_parse_error(message.get(), &raw, &debug);
    const ErrorRef error = ErrorRef::adopt(raw);
    const char* element = GST_MESSAGE_SRC(message.get()) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message.get())) : "?";
    QString line = QString::fromUtf8(element) + ": " + QString::fromUtf8(error ? error->message : "?");
    if (debug) line += " (" + QString::fromUtf8(debug) + ")";
    // Empty strings are skipped because replacing an empty match would insert the mark between all
    // characters.
    for (const QString& secret : hidden)
        if (!secret.isEmpty()) line.replace(secret, QString::fromUtf8("•••"));
    return line;
}

}  // namespace orvessa
