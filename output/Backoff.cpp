/*
 * Computes each wait from its arguments alone, keeping no state between attempts.
 */
#include "output/Backoff.h"

#include <algorithm>

std::optional<qint64> backoffDelay(const Backoff& schedule, int attempt, qint64 downForUs, double jitter) {
    if (attempt < 1 || downForUs >= schedule.limitUs) return std::nullopt;
    qint64 step = schedule.firstUs;
    // Doubling stops at the cap, so large attempt numbers cannot overflow; attempt 5 reaches 32 s,
    // cut to 30 s below.
    for (int i = 1; i < attempt && step < schedule.capUs; ++i) step *= 2;
    step = std::min(step, schedule.capUs);
    const qint64 wait = step - qint64(double(step) * 0.2 * std::clamp(jitter, 0.0, 1.0));
    return std::min(wait, schedule.limitUs - downForUs);
}
