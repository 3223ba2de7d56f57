// Before any Qt header: gio's D-Bus headers use the word Qt defines as "signals".
#include <gio/gio.h>

#include "output/OutputFailure.h"

#include "base/comparesEqual.h"

#include <QRegularExpression>

namespace {

// The quoted inner error: "domain <quark>, code <n>".
struct Inner {
    QString domain;
    // Stays -1 when the debug text quotes no inner error; GIO's own codes start at 0, so it
    // matches none of the G_IO_ERROR_ cases.
    int code = -1;
};

// Takes the first match in the debug text: "domain g-io-error-quark, code 24" gives that domain
// and 24, which is G_IO_ERROR_TIMED_OUT. A text without the pattern gives a default Inner, and
// streamFailure then decides by the outer error alone.
Inner innerError(const QString& debug) {
    static const QRegularExpression pattern("domain ([\\w-]+), code (-?\\d+)");
    const QRegularExpressionMatch m = pattern.match(debug);
    if (!m.hasMatch()) return {};
    return {m.captured(1), m.captured(2).toInt()};
}

// A start refused at its publish step: the server closed the connection
// instead of answering "publish" (a key check that said no), or answered
// that the stream already exists (the key is publishing from elsewhere).
bool refusedAtPublish(GQuark domain, int code, const Inner& inner, const QString& message) {
    if (domain != GST_RESOURCE_ERROR || code != GST_RESOURCE_ERROR_FAILED) return false;
    if (comparesEqual(inner.domain, "g-io-error-quark") && inner.code == G_IO_ERROR_EXISTS) return true;
    // This case is recognised only by the wording of the message; if that wording changes, the
    // failure falls through to the later rules of streamFailure.
    return message.contains(QLatin1String("'publish' cmd failed"));
}

// No answer in time while connecting to an rtmps server: the secure
// connection was never set up.
bool secureConnectTimedOut(GQuark domain, int code, const Inner& inner) {
    return domain == GST_RESOURCE_ERROR && code == GST_RESOURCE_ERROR_FAILED &&
           comparesEqual(inner.domain, "g-io-error-quark") && inner.code == G_IO_ERROR_TIMED_OUT;
}

// Goes from the most specific evidence to the least: the publish step, the secure connect, the
// quoted inner error, and last the outer resource code. The order matters because one failure can
// satisfy several rules.
OutputFailure streamFailure(GQuark domain, int code, const Inner& inner, const QString& message, bool secure) {
    // Must come before the inner codes: a refused publish whose inner error is a closed connection
    // would otherwise be ServerClosed, which failureIsTransient accepts, instead of KeyRejected,
    // which it does not.
    if (refusedAtPublish(domain, code, inner, message)) return OutputFailure::KeyRejected;
    // Must come before the switch below, where the same inner G_IO_ERROR_TIMED_OUT gives the plain
    // TimedOut and so a text that does not mention TLS.
    if (secure && secureConnectTimedOut(domain, code, inner)) return OutputFailure::TlsNoAnswer;
    if (comparesEqual(inner.domain, "g-resolver-error-quark")) return OutputFailure::HostNotFound;
    if (comparesEqual(inner.domain, "g-tls-error-quark")) return OutputFailure::Tls;
    if (comparesEqual(inner.domain, "g-io-error-quark")) {
        switch (inner.code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
            return OutputFailure::Refused;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return OutputFailure::Unreachable;
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_CLOSED:
            return OutputFailure::ServerClosed;
        case G_IO_ERROR_TIMED_OUT:
            return OutputFailure::TimedOut;
        case G_IO_ERROR_PERMISSION_DENIED:
            return OutputFailure::KeyRejected;
        // An inner code not listed here is not final: the outer error still gets its say, so an
        // unlisted code inside GST_RESOURCE_ERROR_WRITE ends as ServerClosed.
        default:
            break;
        }
    }
    // Codes are numbered separately in each domain, so comparing them below is only valid once the
    // domain is known to be the resource one.
    if (domain != GST_RESOURCE_ERROR) return OutputFailure::Unknown;
    switch (code) {
    case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
        return OutputFailure::KeyRejected;
    case GST_RESOURCE_ERROR_OPEN_READ:
        return OutputFailure::Refused;  // rtmp2sink's "Connection refused"
    case GST_RESOURCE_ERROR_WRITE:
        return OutputFailure::ServerClosed;  // its "Connection error" while sending
    default:
        return OutputFailure::Unknown;
    }
}

// Uses the outer error only. GST_RESOURCE_ERROR_NOT_AUTHORIZED means a folder or file that cannot
// be written here, while streamFailure reads it as a rejected key.
OutputFailure recordingFailure(GQuark domain, int code) {
    if (domain != GST_RESOURCE_ERROR) return OutputFailure::Unknown;
    switch (code) {
    case GST_RESOURCE_ERROR_NO_SPACE_LEFT:
        return OutputFailure::DiskFull;
    case GST_RESOURCE_ERROR_OPEN_WRITE:
    case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
    case GST_RESOURCE_ERROR_WRITE:
    case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
        return OutputFailure::Unwritable;
    default:
        return OutputFailure::Unknown;
    }
}

}  // namespace

// `debug`, `message` and `secure` count only for a stream; a recording is judged by `domain` and
// `code`.
OutputFailure classifyFailure(bool stream, GQuark domain, int code, const QString& debug, const QString& message,
                              bool secure) {
    return stream ? streamFailure(domain, code, innerError(debug), message, secure) : recordingFailure(domain, code);
}

// Returns a string literal, so the caller must not free it, and null for Unknown, which the caller
// has to check before using the text.
const char* failureReason(OutputFailure failure) {
    switch (failure) {
    case OutputFailure::Unknown:
        return nullptr;
    case OutputFailure::Refused:
        return "El servidor rechazó la conexión";
    case OutputFailure::HostNotFound:
        return "No se encontró el servidor";
    case OutputFailure::Unreachable:
        return "No se puede llegar al servidor: revisa la red";
    case OutputFailure::Tls:
        return "Fallo de la conexión segura (TLS)";
    case OutputFailure::TlsNoAnswer:
        return "Fallo de la conexión segura (TLS): el servidor no respondió a tiempo";
    case OutputFailure::ServerClosed:
        return "El servidor cerró la conexión";
    case OutputFailure::TimedOut:
        return "El servidor no respondió a tiempo";
    case OutputFailure::KeyRejected:
        return "El servidor rechazó la clave de transmisión";
    // classifyFailure never returns this value; it has to be set by other means.
    case OutputFailure::SrtRefused:
        return "El receptor SRT rechazó la conexión: revisa la contraseña y el streamid";
    case OutputFailure::DiskFull:
        return "No queda espacio en el disco";
    case OutputFailure::Unwritable:
        return "No se puede escribir en la carpeta de la grabación";
    }
    // Reached only by a value without a case above. With no default in the switch, compilers that
    // check enum switches can point out a new enumerator that lacks a text.
    return nullptr;
}

// Values not listed count as lasting, so a new enumerator is not transient until it is added here.
bool failureIsTransient(OutputFailure failure) {
    switch (failure) {
    case OutputFailure::Refused:
    case OutputFailure::HostNotFound:
    case OutputFailure::Unreachable:
    case OutputFailure::ServerClosed:
    case OutputFailure::TimedOut:
    // Transient like TimedOut, since both come from the same inner timeout; the plain Tls failure
    // is not.
    case OutputFailure::TlsNoAnswer:
        return true;
    default:
        return false;
    }
}
