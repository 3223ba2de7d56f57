#pragma once
// A peak meter in dBFS: one bar per channel on a -60 … 0 dBFS scale with
// marks at -60, -40, -20, -12, -6 and 0 dBFS, each bar coloured green,
// amber and red by level, a peak mark that holds for 1.5 s, and the held
// level written beside the bars (never over them, so it reads the same on
// every colour). The rules are media/Meter.h. GUI thread only: the owner
// (the main tick) hands it peaks with the monotonic time they were taken.
#include "media/Meter.h"

#include <QWidget>
#include <vector>

class QPaintEvent;

class LevelMeter : public QWidget {
public:
    explicit LevelMeter(int channels = 2, QWidget* parent = nullptr);

    // Linear peaks (0..1) of every channel, `peaks[0]` … `peaks[channels-1]`,
    // measured at `nowUs` (monotonic µs). Repaints.
    void setPeaks(const double* peaks, qint64 nowUs);
    // Everything back to the floor (no input).
    void clear(qint64 nowUs);

    int channels() const { return int(levels.size()); }
    // The level shown by channel `c`, and its peak mark, in dBFS.
    double level(int c) const { return levels[size_t(c)]; }
    double held(int c) const { return holds[size_t(c)].db; }
    // The meter value (0..100) of the loudest channel.
    int value() const;
    // The text beside the bars: the highest peak mark, "−12.0 dB".
    QString text() const;

    // Geometry in widget pixels, for painting and for tests.
    QRect barRect(int c) const;
    QRect textRect() const;
    int tickX(double db) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> levels;
    std::vector<PeakHold> holds;
    int textWidth() const;
};
