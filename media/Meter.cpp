/*
 * Turns linear peaks and gain percentages into decibels, and decibels into positions, bands and
 * text. The functions keep no state; PeakHold alone remembers a level and its time between calls.
 */
#include "media/Meter.h"

#include <algorithm>
#include <cmath>

int meterValue(double peak) {
    // The negated test also catches NaN, which would pass a plain `peak <= 0` check and reach the
    // logarithm.
    if (!(peak > 0)) return 0;
    const double db = std::max(20.0 * std::log10(peak), meterFloorDb);
    // A peak of 0.5 is about -6.02 dB, giving 89.97 and so 89.
    return int((db + 60.0) * 100.0 / 60.0);
}

double peakDb(double peak) {
    if (!(peak > 0)) return meterFloorDb;
    return std::max(20.0 * std::log10(peak), meterFloorDb);
}

double meterFraction(double db) {
    if (!(db > meterFloorDb)) return 0.0;
    return std::min(1.0, (db - meterFloorDb) / -meterFloorDb);
}

int meterBand(double db) {
    if (db >= -6.0) return 2;
    if (db >= -18.0) return 1;
    return 0;
}

const char* meterBandColor(int band) {
    static const char* const colors[] = {"#29a782", "#e3b23c", "#d6453d"};
    return colors[std::clamp(band, 0, 2)];
}

void PeakHold::update(double levelDb, qint64 nowUs) {
    // An equal level also renews `since`, so a steady peak keeps restarting its hold.
    if (levelDb >= db || nowUs - since >= holdUs) {
        db = levelDb;
        since = nowUs;
    }
}

QString gainText(int percent) {
    const QString gain = QString::number(percent) + " %";
    if (percent <= 0) return gain + QString::fromUtf8(" · −∞ dB");
    const double db = 20.0 * std::log10(percent / 100.0);
    // The number is unsigned, so the sign is added below.
    const QString number = QString::number(std::abs(db), 'f', 1);
    const bool zero = number == QLatin1String("0.0");
    return gain + QString::fromUtf8(" · ") + (zero ? "" : db > 0 ? "+" : QString::fromUtf8("−")) + number + " dB";
}
