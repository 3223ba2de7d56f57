/*
 * Reduces a framework error to one reason and words it for the operator. The words in the error's
 * texts are tried before most codes, and the reason found then supplies the fragment that
 * sourceFailureText() translates and sets into a sentence.
 */
#include "media/SourceFailure.h"

#include "i18n/Text.h"

namespace {

bool mentions(const QString& texts, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (texts.contains(QLatin1String(word), Qt::CaseInsensitive)) return true;
    return false;
}

}  // namespace

SourceFailure classifySourceFailure(GQuark domain, int code, const QString& texts) {
    // Order decides when several tests fit: a text with both "failed to connect" and "timed out"
    // gives Refused. These words also outrank the code, so a NOT_FOUND error that mentions
    // "timeout" gives TimedOut.
    if (mentions(texts, {"refused", "failed to connect"})) return SourceFailure::Refused;
    // "host not found" has to be tested before the plain "not found" below, which would turn an
    // unknown server into NotFound.
    if (mentions(texts, {"resolv", "unknown host", "name or service not known", "host not found"}))
        return SourceFailure::UnknownHost;
    if (mentions(texts, {"timed out", "timeout"})) return SourceFailure::TimedOut;
    // Code numbers repeat across domains, so a code means nothing until its domain is known.
    if (domain == GST_RESOURCE_ERROR) {
        if (code == GST_RESOURCE_ERROR_NOT_FOUND) return SourceFailure::NotFound;
        if (code == GST_RESOURCE_ERROR_NOT_AUTHORIZED) return SourceFailure::Denied;
    }
    // Catches errors of other domains, and resource errors whose code was not conclusive.
    if (mentions(texts, {"not found"})) return SourceFailure::NotFound;
    if (mentions(texts, {"unauthorized", "forbidden"})) return SourceFailure::Denied;
    if (domain == GST_STREAM_ERROR) {
        if (code == GST_STREAM_ERROR_CODEC_NOT_FOUND || code == GST_STREAM_ERROR_TYPE_NOT_FOUND ||
            code == GST_STREAM_ERROR_WRONG_TYPE || code == GST_STREAM_ERROR_DECODE || code == GST_STREAM_ERROR_DEMUX ||
            code == GST_STREAM_ERROR_FORMAT)
            return SourceFailure::Unsupported;
        // A flow error with nothing more to say: the source stopped sending.
        if (code == GST_STREAM_ERROR_FAILED) return SourceFailure::NoAnswer;
    }
    return SourceFailure::Other;
}

const char* sourceFailureReason(SourceFailure failure) {
    switch (failure) {
    case SourceFailure::Refused:
        return "conexión rechazada";
    case SourceFailure::NotFound:
        return "no encontrado";
    case SourceFailure::UnknownHost:
        return "servidor desconocido";
    case SourceFailure::TimedOut:
        return "el servidor no respondió a tiempo";
    case SourceFailure::Denied:
        return "acceso denegado";
    case SourceFailure::Unsupported:
        return "formato no admitido";
    case SourceFailure::NoAnswer:
        return "sin respuesta de la fuente";
    case SourceFailure::Other:
        break;
    }
    return "error de la fuente";
}

QString sourceFailureText(SourceFailure failure, const QString& address, bool network, bool hadPictures) {
    const char* form = !network      ? "No se pudo abrir %1: %2"
                       : hadPictures ? "Se perdió la señal de %1: %2"
                                     : "No se pudo conectar con %1: %2";
    // One arg() call fills both places, so a "%2F" inside the address is not mistaken for the
    // second placeholder.
    return T(form).arg(address, T(sourceFailureReason(failure)));
}
