#pragma once
// A count of events over the last minute of a monotonic µs clock, for the
// status bar's figures (frames the tick missed, pictures a late frame kept).
// Pure rule: the caller passes the time; GUI thread in the window.
#include <QtGlobal>

#include <deque>
#include <utility>

class MinuteTally {
public:
    // `count` events at `now`; nothing for a count of 0.
    void add(qint64 now, quint64 count);
    // The events of the minute before `now`; older ones are forgotten.
    quint64 total(qint64 now);

    static constexpr qint64 minuteUs = 60'000'000;

private:
    std::deque<std::pair<qint64, quint64>> events;  // (µs, count), oldest first
};
