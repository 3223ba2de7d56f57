#pragma once
// The rules of the Audio tab's level meters and gain read-out: peaks in
// dBFS on a -60 … 0 dBFS scale, the colour bands, the peak hold. Pure
// functions and one small value type; the widget is ui/LevelMeter.
#include <QString>
#include <QtGlobal>

// The bottom of every meter's scale, in dBFS.
inline constexpr double meterFloorDb = -60.0;
// The marks of the scale, in dBFS, left to right.
inline constexpr double meterTicks[] = {-60, -40, -20, -12, -6, 0};

// A peak (0..1, linear) as a meter value: 0 at or below -60 dBFS (and for no
// signal), 100 at 0 dBFS, truncated toward zero.
int meterValue(double peak);

// A peak (0..1, linear) in dBFS, never below the floor: silence, NaN and
// anything at or under -60 dBFS give -60.
double peakDb(double peak);

// Where `db` sits on the scale: 0 at the floor, 1 at 0 dBFS, linear in dB
// and clamped to 0..1.
double meterFraction(double db);

// Colour band of a level: 0 green below -18 dBFS, 1 amber from -18 dBFS,
// 2 red from -6 dBFS.
int meterBand(double db);
// "#29a782", "#e3b23c" or "#d6453d" for bands 0, 1, 2.
const char* meterBandColor(int band);

// The peak mark of one meter bar: it rises with the level at once, holds
// its highest level for 1.5 s, then falls back to the level of that moment.
struct PeakHold {
    static constexpr qint64 holdUs = 1'500'000;
    double db = meterFloorDb;
    qint64 since = 0;  // monotonic µs when `db` was taken
    void update(double levelDb, qint64 nowUs);
};

// The input gain slider's read-out: percent and dB, "100 % · 0.0 dB",
// "200 % · +6.0 dB", "0 % · −∞ dB".
QString gainText(int percent);
