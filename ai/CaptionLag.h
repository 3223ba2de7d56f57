#pragma once
// The caption lag readout: for each released caption, the time from the end
// of its phrase to the first composed frame that carried it. Keeps the
// latest figure and the worst of the last minute. A plain value, GUI thread.
#include <QString>
#include <QtGlobal>

#include <deque>

class CaptionLag {
public:
    // How far back the worst figure looks.
    static constexpr qint64 windowMs = 60000;
    // Readout colours: amber over 5 s, red over 8 s.
    static constexpr qint64 amberMs = 5000;
    static constexpr qint64 redMs = 8000;
    enum class Level { Normal, Amber, Red };

    // One caption shown at `atMs` (any monotonic ms) with `lagMs` of lag.
    // Times before the newest one already added count as that newest time.
    void add(qint64 atMs, qint64 lagMs);
    // Whether any caption was measured.
    bool empty() const { return samples.empty(); }
    qint64 latest() const { return samples.empty() ? 0 : samples.back().lagMs; }
    // The worst lag of the captions shown in the minute up to `nowMs`
    // (the latest one always counts).
    qint64 worst(qint64 nowMs) const;
    // The colour the readout takes for `lagMs`.
    static Level level(qint64 lagMs);
    // Seconds with one decimal, rounded to the nearest tenth ("3,2" with a
    // decimal comma, "3.2" with a point): the figures of the readout.
    static QString seconds(qint64 ms, QChar decimal);

private:
    struct Sample {
        qint64 atMs;
        qint64 lagMs;
    };
    std::deque<Sample> samples;  // oldest first; nothing older than windowMs before the newest
};
