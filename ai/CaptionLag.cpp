/*
 * Keeps lag samples in time order, so expiry only has to look at the front of the deque.
 */
#include "ai/CaptionLag.h"

#include <algorithm>

void CaptionLag::add(qint64 atMs, qint64 lagMs) {
    if (!samples.empty()) atMs = std::max(atMs, samples.back().atMs);
    // The sample goes in before the trimming below, so the loop stops at it at the latest and
    // never empties the deque.
    samples.push_back({atMs, std::max<qint64>(0, lagMs)});
    while (samples.front().atMs < atMs - windowMs) samples.pop_front();
}

qint64 CaptionLag::worst(qint64 nowMs) const {
    qint64 out = latest();
    for (const Sample& s : samples)
        if (s.atMs >= nowMs - windowMs) out = std::max(out, s.lagMs);
    return out;
}

CaptionLag::Level CaptionLag::level(qint64 lagMs) {
    if (lagMs > redMs) return Level::Red;
    if (lagMs > amberMs) return Level::Amber;
    return Level::Normal;
}

QString CaptionLag::seconds(qint64 ms, QChar decimal) {
    // Adding 50 before dividing rounds to the nearest tenth: 3150 ms gives 32 tenths, shown as
    // 3.2.
    const qint64 tenths = (std::max<qint64>(0, ms) + 50) / 100;
    return QString::number(tenths / 10) + decimal + QString::number(tenths % 10);
}
