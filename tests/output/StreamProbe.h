#pragma once
// What a received FLV file holds, packet by packet, as ffprobe reads it;
// whether ffmpeg decodes it without errors; when its picture turns bright
// and its sound starts, as a player (ffmpeg's decoders) presents them; and
// a live pace for feeding outputs as the main tick does (one picture every
// 33,333 µs of the monotonic clock).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

namespace output_test {

struct Packet {
    bool video = false;
    double pts = 0;  // seconds
    double dts = 0;  // seconds
};

// The packets of `path` in file order; empty when ffprobe fails.
inline std::vector<Packet> probePackets(const QString& path, QString* errors = nullptr) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_packets", "-show_entries", "packet=codec_type,pts_time,dts_time",
                            "-of", "csv=p=0", path});
    std::vector<Packet> packets;
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        if (errors) *errors = QString::fromUtf8(probe.readAllStandardError());
        return packets;
    }
    if (errors) *errors = QString::fromUtf8(probe.readAllStandardError());
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 3) continue;
        Packet p;
        p.video = f[0] == "video";
        p.pts = f[1].toDouble();
        p.dts = f[2].toDouble();
        packets.push_back(p);
    }
    return packets;
}

// The pictures of the first video stream of `path`, counted by its packets
// (a decode of hours of 1080p takes longer); -1 when ffprobe fails.
inline long long videoPackets(const QString& path) {
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                              "stream=nb_read_packets", "-of", "default=nw=1:nk=1", path});
    if (!ffprobe.waitForFinished(600000) || ffprobe.exitCode() != 0) return -1;
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toLongLong();
}

// ffmpeg run on `path` with `arguments` after the input, its whole output
// (stdout then stderr); empty when it fails.
inline QString runFfmpeg(const QString& path, const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-nostats", "-copyts", "-i", path} + arguments);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return {};
    return QString::fromUtf8(ffmpeg.readAllStandardOutput() + ffmpeg.readAllStandardError());
}

// The presentation time in seconds of the first decoded picture of `path`
// whose mean brightness (0 ... 255) is above `luma`; -1 when there is none.
inline double firstBrightPicture(const QString& path, double luma) {
    const QString out =
        runFfmpeg(path, {"-map", "0:v", "-vf", "signalstats,metadata=mode=print:file=-", "-f", "null", "-"});
    static const QRegularExpression frame("pts_time:(\\S+)"), mean("lavfi\\.signalstats\\.YAVG=(\\S+)");
    double pts = -1;
    for (const QString& line : out.split('\n')) {
        const QRegularExpressionMatch f = frame.match(line), m = mean.match(line);
        if (f.hasMatch()) pts = f.captured(1).toDouble();
        if (m.hasMatch() && pts >= 0 && m.captured(1).toDouble() > luma) return pts;
    }
    return -1;
}

// The time in seconds, to the sample, at which the decoded sound of `path`
// first rises above -30 dBFS after a silence; -1 when it never does.
inline double soundOnset(const QString& path) {
    const QString out =
        runFfmpeg(path, {"-map", "0:a", "-af", "silencedetect=noise=-30dB:duration=0.01", "-f", "null", "-"});
    static const QRegularExpression end("silence_end: (\\S+)");
    const QRegularExpressionMatch m = end.match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// Calls `tick(i)` for i = 0, 1, ... at 33,333 µs steps of a monotonic clock
// started now, from a precise 5 ms timer as the studio's tick does, until it
// returns false or `limitMs` has passed. Returns the ticks run.
inline int runLiveTicks(const std::function<bool(int)>& tick, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int next = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (clock.nsecsElapsed() / 1000 < qint64(next) * 33333) return;
        if (!tick(next++) || clock.elapsed() > limitMs) loop.quit();
    });
    timer.start(5);
    loop.exec();
    return next;
}

}  // namespace output_test
