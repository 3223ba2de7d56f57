// The live status bar: what goes out, how fast, and what was lost. GUI
// thread; the outputs' counters are read here on the tick (see Output's
// thread note).
#include "window/StudioWindow.h"

#include "ui/StatusFigures.h"
#include "window/FramePacing.h"

#include <QStatusBar>
#include <ctime>

namespace {

constexpr qint64 minuteUs = 60'000'000;

QLabel* figureLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->hide();
    return label;
}

void paint(QLabel* label, FigureLevel level) {
    const QString color = levelColor(level);
    const QString sheet = color.isEmpty() ? QString() : "color:" + color + ";font-weight:bold;";
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

double processCpuSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

}  // namespace

void StudioWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->addWidget(status, 1);
    recordingFigure = figureLabel();
    bar->addPermanentWidget(recordingFigure);
    for (QLabel*& label : destinationFigures) bar->addPermanentWidget(label = figureLabel());
    bar->addPermanentWidget(tickFigure = figureLabel());
    bar->addPermanentWidget(cpuFigure = figureLabel());
    tickFigure->show();
    cpuFigure->setText("CPU – %");
    cpuFigure->show();
    statusExpiry.setSingleShot(true);
    connect(&statusExpiry, &QTimer::timeout, status, &QLabel::clear);
    cpuSampleUs = monotonicClock();
    cpuSampleSeconds = processCpuSeconds();
}

void StudioWindow::noteMissedFrames(qint64 now, qint64 missed) {
    if (missed > 0) missedFrames.emplace_back(now, missed);
}

quint64 StudioWindow::missedLastMinute(qint64 now) {
    while (!missedFrames.empty() && now - missedFrames.front().first > minuteUs) missedFrames.pop_front();
    quint64 total = 0;
    for (const auto& restart : missedFrames) total += quint64(restart.second);
    return total;
}

void StudioWindow::showOutputFigure(QLabel* label, const QString& name, Output* output, qint64 now) {
    if (!output) {
        label->hide();
        return;
    }
    const guint64 bytes = output->sentBytes();
    // A first reading, or a clock that went back (tests swap clocks), starts a sample.
    if (output->rateSampleUs == 0 || now < output->rateSampleUs) {
        output->rateSampleUs = now;
        output->rateSampleBytes = bytes;
    } else if (now - output->rateSampleUs >= 1000000) {
        output->lastKbps = kbitPerSecond(bytes - output->rateSampleBytes, now - output->rateSampleUs);
        output->rateSampleUs = now;
        output->rateSampleBytes = bytes;
    }
    const guint64 dropped = output->droppedFrames();
    const guint64 due = output->pushedFrames + output->skippedFrames;
    label->setText(outputFigure(name, output->elapsedSeconds(), output->lastKbps, dropped));
    paint(label, lossLevel(dropped, due));
    label->show();
}

void StudioWindow::refreshStatusBar(qint64 now) {
    if (barRefreshedAt != 0 && now >= barRefreshedAt && now - barRefreshedAt < barPeriodUs) return;
    barRefreshedAt = now;
    showOutputFigure(recordingFigure, T("Grabación"), recording.get(), now);
    for (int i = 0; i < Destination::count; ++i) {
        Destination& d = destinations[i];
        showOutputFigure(destinationFigures[i], T(d.name.toUtf8().constData()), d.output.get(), now);
    }
    const quint64 missed = missedLastMinute(now);
    tickFigure->setText(QString("Tick · %1 %2").arg(missed).arg(T("perdidos/min")));
    paint(tickFigure, lossLevel(missed, quint64(minuteUs / FramePacing::period)));
    if (now < cpuSampleUs) {
        cpuSampleUs = now;
        cpuSampleSeconds = processCpuSeconds();
    } else if (now - cpuSampleUs >= 1000000) {
        const double cpu = processCpuSeconds();
        const double percent = (cpu - cpuSampleSeconds) * 1e8 / double(now - cpuSampleUs);
        cpuFigure->setText(QString("CPU %1 %").arg(qRound(percent)));
        cpuSampleUs = now;
        cpuSampleSeconds = cpu;
    }
}
