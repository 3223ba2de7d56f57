/*
 * Draws one horizontal level bar per channel with a peak-hold mark, a shared decibel scale below
 * and a numeric reading at the right. setPeaks() converts raw peaks to decibels, stores them,
 * feeds the holds and asks for a repaint; paintEvent() then draws from that stored state. Bars and
 * ticks take their positions from barRect(), which keeps them aligned.
 */
#include "ui/LevelMeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int barHeight = 9;
constexpr int barGap = 3;
constexpr int tickLength = 4;
const QColor track(0x17, 0x27, 0x3a);
const QColor trackBorder(0x36, 0x51, 0x6d);
const QColor scaleColor(0x95, 0xab, 0xc5);
const QColor textColor(0xea, 0xf2, 0xfa);

QFont scaleFont(QFont font) {
    font.setPixelSize(10);
    return font;
}

}  // namespace

// At least one channel is kept, even for a zero or negative count, because value() dereferences
// the maximum of levels and the scale is placed under the last bar.
LevelMeter::LevelMeter(int channels, QWidget* parent)
    : QWidget(parent), levels(size_t(std::max(1, channels)), meterFloorDb), holds(levels.size()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// `peaks` must hold one entry per channel of the meter, as levels.size() values are read without a
// check.
void LevelMeter::setPeaks(const double* peaks, qint64 nowUs) {
    for (size_t c = 0; c < levels.size(); ++c) {
        levels[c] = peakDb(peaks[c]);
        holds[c].update(levels[c], nowUs);
    }
    update();
}

void LevelMeter::clear(qint64 nowUs) {
    const std::vector<double> silence(levels.size(), 0.0);
    for (PeakHold& hold : holds) hold.since = nowUs - PeakHold::holdUs;  // no mark outlives the input
    setPeaks(silence.data(), nowUs);
}

int LevelMeter::value() const {
    const double loudest = *std::max_element(levels.begin(), levels.end());
    return int(meterFraction(loudest) * 100.0);
}

QString LevelMeter::text() const {
    double top = meterFloorDb;
    for (const PeakHold& hold : holds) top = std::max(top, hold.db);
    if (top <= meterFloorDb) return QString::fromUtf8("−∞ dB");
    const QString number = QString::number(std::abs(top), 'f', 1);
    return (top < 0 && number != QLatin1String("0.0") ? QString::fromUtf8("−") : QString()) + number + " dB";
}

int LevelMeter::textWidth() const {
    return QFontMetrics(font()).horizontalAdvance(QString::fromUtf8("−60.0 dB")) + 10;
}

QRect LevelMeter::barRect(int c) const {
    const int width = std::max(10, this->width() - textWidth() - 8);
    return QRect(4, 2 + c * (barHeight + barGap), width, barHeight);
}

QRect LevelMeter::textRect() const {
    const int top = 0;
    const int height = channels() * (barHeight + barGap) + 2;
    return QRect(width() - textWidth(), top, textWidth(), std::max(height, fontMetrics().height()));
}

// Bars share their left edge and width, so bar 0 serves every channel. Scaling by width - 1 puts a
// fraction of 1 on the last pixel; a 101-pixel bar at 0.5 gives 4 + 50 = 54.
int LevelMeter::tickX(double db) const {
    const QRect bar = barRect(0);
    return bar.left() + int(meterFraction(db) * (bar.width() - 1) + 0.5);
}

QSize LevelMeter::sizeHint() const {
    return QSize(360, minimumSizeHint().height());
}

QSize LevelMeter::minimumSizeHint() const {
    const int bars = 2 + channels() * (barHeight + barGap);
    const int scale = tickLength + QFontMetrics(scaleFont(font())).height() + 2;
    return QSize(textWidth() + 120, std::max(bars + scale, fontMetrics().height()));
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (int c = 0; c < channels(); ++c) {
        const QRect bar = barRect(c);
        p.fillRect(bar, track);
        // The fill is coloured by zone, so the amber and red parts show where
        // the level is, not only the colour of its loudest part.
        const double zones[3][2] = {{meterFloorDb, -18.0}, {-18.0, -6.0}, {-6.0, 0.0}};
        // At −10 dB the first band fills up to −18, the second runs from −18 to −10 and the third
        // is skipped; a level above 0 is cut at 0.
        for (int band = 0; band < 3; ++band) {
            const double from = zones[band][0];
            const double to = std::min(zones[band][1], level(c));
            if (to <= from) continue;
            const int x0 = tickX(from), x1 = tickX(to);
            p.fillRect(QRect(x0, bar.top(), std::max(1, x1 - x0), bar.height()), QColor(meterBandColor(band)));
        }
        p.setPen(trackBorder);
        p.drawRect(bar.adjusted(0, 0, -1, -1));
        if (held(c) > meterFloorDb) {
            const int x = std::min(tickX(held(c)), bar.right() - 1);
            p.fillRect(QRect(x, bar.top(), 2, bar.height()), textColor);
        }
    }
    // The scale under the bars.
    const int scaleTop = barRect(channels() - 1).bottom() + 2;
    p.setFont(scaleFont(font()));
    const QFontMetrics metrics(p.font());
    p.setPen(scaleColor);
    for (double db : meterTicks) {
        const int x = tickX(db);
        p.drawLine(x, scaleTop, x, scaleTop + tickLength - 1);
        const QString label = db < 0 ? QString::fromUtf8("−") + QString::number(-db) : QString::number(db);
        const int w = metrics.horizontalAdvance(label);
        // Centres the label under its tick, then keeps it off the left edge and the reading.
        // std::clamp needs an upper bound of at least 0, so the widget must fit the reading plus a
        // label.
        const int left = std::clamp(x - w / 2, 0, width() - textWidth() - w);
        p.drawText(QRect(left, scaleTop + tickLength, w + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop, label);
    }
    p.setFont(font());
    p.setPen(textColor);
    p.drawText(textRect(), Qt::AlignRight | Qt::AlignVCenter, text());
}
