#pragma once
// When a stream that failed while running is tried again: 2 s, 4 s, 8 s ...
// capped at 30 s, each shortened by up to a fifth at random so that several
// studios behind one network do not knock together, for at most 10 minutes
// after the stream went down. Pure rule, any thread.
#include <QtGlobal>

#include <optional>

struct Backoff {
    qint64 firstUs = 2'000'000;
    qint64 capUs = 30'000'000;
    qint64 limitUs = 600'000'000;  // no attempt starts later than this after the failure
};

// The wait before attempt `attempt` (1, 2, ...) of a stream down for
// `downForUs`, with `jitter` in 0 ... 1 (0 waits the whole step); none when
// the limit has been reached. The last wait ends at the limit.
std::optional<qint64> backoffDelay(const Backoff& schedule, int attempt, qint64 downForUs, double jitter);
