#pragma once
// Why a picture source failed, in the operator's words: the media
// framework's error (domain, code and its texts) sorted into a few reasons
// an operator can act on. The framework's own texts and debug strings go to
// the log, never to the screen.
#include <QString>

#include <gst/gst.h>

enum class SourceFailure { Refused, NotFound, UnknownHost, TimedOut, Denied, Unsupported, NoAnswer, Other };

// `texts` is the error's message and debug string together; only words in
// it that name a reason are looked at (case-insensitive).
SourceFailure classifySourceFailure(GQuark domain, int code, const QString& texts);

// The reason as a Spanish fragment ("conexión rechazada"), for T.
const char* sourceFailureReason(SourceFailure failure);

// What the status line shows, in the interface language: "No se pudo
// conectar con <address>: <reason>" for a network address that never sent a
// picture, "Se perdió la señal de <address>: <reason>" once it had, "No se
// pudo abrir <address>: <reason>" for a file. `address` is already masked.
QString sourceFailureText(SourceFailure failure, const QString& address, bool network, bool hadPictures);
