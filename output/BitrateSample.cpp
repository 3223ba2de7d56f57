/*
 * Samples a growing byte total into a kbit/s figure that holds steady between samples.
 */
#include "output/BitrateSample.h"

#include <cmath>

int kbitPerSecond(quint64 bytes, qint64 us) {
    if (us <= 0) return 0;
    // 750,000 bytes in 1,000,000 µs: 750,000 × 8000 / 1,000,000 = 6000 kbit/s.
    return int(std::lround(double(bytes) * 8000.0 / double(us)));
}

int BitrateSample::kbps(qint64 nowUs, quint64 sentBytes) {
    if (sampleUs == 0 || nowUs < sampleUs) {
        sampleUs = nowUs;
        sampleBytes = sentBytes;
    } else if (nowUs - sampleUs >= 1000000) {
        last = kbitPerSecond(sentBytes - sampleBytes, nowUs - sampleUs);
        sampleUs = nowUs;
        sampleBytes = sentBytes;
    }
    return last;
}
