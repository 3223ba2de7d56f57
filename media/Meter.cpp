#include "media/Meter.h"

#include <QProgressBar>
#include <QVariant>

#include <algorithm>
#include <cmath>

int meterValue(double peak) {
    if (!(peak > 0)) return 0;
    const double db = std::max(20.0 * std::log10(peak), -60.0);
    return int((db + 60.0) * 100.0 / 60.0);
}

void showMeter(QProgressBar* bar, int value) {
    static const char* const colors[] = {"#29a782", "#e3b23c", "#d6453d"};
    bar->setValue(std::clamp(value, 0, 100));
    const int band = value < 70 ? 0 : value < 90 ? 1 : 2;
    const QVariant stored = bar->property("band");
    if (stored.isValid() && stored.toInt() == band) return;
    bar->setProperty("band", band);
    bar->setStyleSheet(QString("QProgressBar::chunk{background:%1;border-radius:4px;}").arg(colors[band]));
}
