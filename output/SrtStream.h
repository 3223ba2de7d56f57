#pragma once
// An SRT destination's own end of the shared H.264 and AAC encode: its two
// appsrcs (fed by a StreamBranch, so the stream starts on a key frame with
// the sound beside it) into MPEG-TS and srtsink, calling the receiver.
// srtsink does not reconnect by itself: a broken connection fails the
// output, and the destination's reconnection (the same backoff as RTMP)
// builds a new one. Building: any thread; the statistics are read on the
// GUI thread.
#include "output/OutputFailure.h"

#include <QString>
#include <gst/gst.h>

#include <string>

// Whether an output's location is an SRT one ("srt://").
bool isSrtLocation(const std::string& location);

// Adds h264parse, mpegtsmux and srtsink for `location` (SrtAddress's
// location: the passphrase is set on the sink, never in its address) to
// `pipeline` and links both appsrcs (transfer none). Returns the muxer and
// sets `sink` (both transfer none: owned by `pipeline`); `passphrase` is
// set to the passphrase, for the output to keep out of its log. Throws the
// outputs' texts.
GstElement* buildSrtStream(GstElement* pipeline, GstElement* videoSource, GstElement* audioSource,
                           const std::string& location, GstElement*& sink, QString& passphrase);

// What srtsink tells of its connection; `connected` once the receiver has
// acknowledged what was sent.
struct SrtStats {
    bool connected = false;
    double rttMs = 0;
    qint64 lost = 0;           // packets the receiver reported lost
    qint64 retransmitted = 0;  // packets sent again
};
SrtStats readSrtStats(GstElement* sink);
// " · RTT 1.2 ms · perdidos 0 · reenviados 3", for the status bar.
QString srtFigure(const SrtStats& stats);

// Why an SRT output failed. srtsink says "Connection does not exist" both
// when nothing answered (after SRT's 3 s connection time-out) and when the
// receiver refused the caller (a wrong or missing passphrase, a stream id
// it does not take), which it does at once: a failure before it was ever
// connected and within `refusedWithinUs` of the start is a refusal. A
// connection that broke while running is the receiver gone.
OutputFailure classifySrtFailure(bool connected, qint64 sinceStartUs);
constexpr qint64 refusedWithinUs = 2'000'000;
