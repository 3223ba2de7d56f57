#pragma once
// Why an output failed, in the operator's words, from the bus error of its
// pipeline: the error's domain and code, and the domain and code of the
// network or file error that rtmp2sink and filesink quote in their debug
// text ("domain g-io-error-quark, code 39"); for a start that failed at
// the publish step, rtmp2sink's message says so ("'publish' cmd failed").
// Pure rules, any thread.
#include <QString>

#include <gst/gst.h>

enum class OutputFailure {
    Unknown,       // no reason to give beyond the output's own failure text
    Refused,       // nothing listens at the server's address
    HostNotFound,  // the server's name does not resolve
    Unreachable,   // no route to the server (network down)
    Tls,           // the secure connection could not be set up
    TlsNoAnswer,   // an rtmps server gave no answer to the secure connection in time
    ServerClosed,  // the server closed a running connection
    TimedOut,      // the server did not answer in time
    KeyRejected,   // the server refused the key (authentication)
    SrtRefused,    // the SRT receiver refused the caller (passphrase or stream id)
    DiskFull,      // no space left while writing the recording
    Unwritable,    // the recording's folder refuses the file
};

// The failure of a stream (`stream` true; `secure` for rtmps://) or of a
// recording. `debug` and `message` are the error's debug text and message
// (either may be empty).
OutputFailure classifyFailure(bool stream, GQuark domain, int code, const QString& debug, const QString& message = {},
                              bool secure = false);

// The reason in Spanish (pass it through T to show it); null for Unknown.
const char* failureReason(OutputFailure failure);

// Whether a stream that failed this way may come back by itself when tried
// again: the network and the server's absence may pass, a refused key, a
// certificate or an encoder fault do not. An rtmps server that does not
// answer the secure connection is most often a server without TLS, but the
// same silence comes from a network that lost its way out: it is tried again.
bool failureIsTransient(OutputFailure failure);
