#include "output/SrtStream.h"

#include "i18n/Text.h"
#include "output/Output.h"
#include "output/PipelineParts.h"
#include "output/SrtAddress.h"

bool isSrtLocation(const std::string& location) {
    return location.rfind("srt://", 0) == 0;
}

// Caller mode: the receiver listens. mpegtsmux sends seven TS packets per
// buffer (1316 bytes, one SRT packet). h264parse turns the encoder's AVC
// into the byte stream TS carries, with the parameter sets before every key
// frame so a player may join at any of them. The appsrcs do not drop by
// themselves: the branch drops until a key frame when the receiver falls
// behind, as a destination's does.
GstElement* buildSrtStream(GstElement* pipeline, GstElement* videoSource, GstElement* audioSource,
                           const std::string& location, GstElement*& sink, QString& passphrase) {
    using namespace output_parts;
    configureSource(videoSource, caps("video/x-h264,stream-format=avc,alignment=au"), 0, false);
    configureSource(audioSource, caps("audio/mpeg,mpegversion=4,stream-format=raw"), 0, false);
    GstElement* parse = add(pipeline, "h264parse");
    g_object_set(parse, "config-interval", -1, nullptr);
    GstElement* byteStream = add(pipeline, "capsfilter");
    setCaps(byteStream, "caps", caps("video/x-h264,stream-format=byte-stream,alignment=au"));
    GstElement* mux = add(pipeline, "mpegtsmux");
    sink = add(pipeline, "srtsink");
    const SrtAddress address = SrtAddress::fromLocation(location);
    passphrase = address.passphrase;
    const QByteArray uri = QString("srt://%1:%2").arg(address.host).arg(address.port).toUtf8();
    g_object_set(mux, "alignment", 7, "latency", Output::muxLatencyNs, nullptr);
    g_object_set(sink, "uri", uri.constData(), "latency", address.latencyMs, "sync", FALSE, "auto-reconnect", FALSE,
                 nullptr);
    if (!address.streamId.isEmpty()) g_object_set(sink, "streamid", address.streamId.toUtf8().constData(), nullptr);
    if (!passphrase.isEmpty()) g_object_set(sink, "passphrase", passphrase.toUtf8().constData(), nullptr);
    linkChain({videoSource, parse, byteStream});
    linkToMux(byteStream, mux, "sink_%d");
    linkToMux(audioSource, mux, "sink_%d");
    linkChain({mux, sink});
    return mux;
}

// The connection's figures are there only while it is up; an
// acknowledgement means the receiver took the caller (a refused one never
// gets one).
SrtStats readSrtStats(GstElement* sink) {
    SrtStats out;
    if (!sink) return out;
    GstStructure* stats = nullptr;
    g_object_get(sink, "stats", &stats, nullptr);
    if (!stats) return out;
    int acks = 0, lost = 0, resent = 0;
    gst_structure_get_int(stats, "packet-ack-received", &acks);
    gst_structure_get_int(stats, "packets-sent-lost", &lost);
    gst_structure_get_int(stats, "packets-retransmitted", &resent);
    gst_structure_get_double(stats, "rtt-ms", &out.rttMs);
    gst_structure_free(stats);
    out.connected = acks > 0;
    out.lost = lost;
    out.retransmitted = resent;
    return out;
}

QString srtFigure(const SrtStats& stats) {
    if (!stats.connected) return {};
    return QString(" · RTT %1 ms · %2 %3 · %4 %5")
        .arg(stats.rttMs, 0, 'f', 1)
        .arg(T("perdidos"))
        .arg(stats.lost)
        .arg(T("reenviados"))
        .arg(stats.retransmitted);
}

OutputFailure classifySrtFailure(bool connected, qint64 sinceStartUs) {
    if (connected) return OutputFailure::ServerClosed;
    return sinceStartUs < refusedWithinUs ? OutputFailure::SrtRefused : OutputFailure::TimedOut;
}
