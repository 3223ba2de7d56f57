// The live status bar: what goes out, how fast, and what was lost. GUI
// thread; the outputs' counters are read here on the tick (see Output's
// thread note).
#include "window/StudioWindow.h"

#include "ui/Picture.h"
#include "ui/StatusFigures.h"
#include "ui/TextFit.h"
#include "window/FramePacing.h"

#include <QStatusBar>
#include <algorithm>
#include <ctime>

namespace {

// Samples the outputs, the tick and the process and shows them as short coloured figures.
// buildStatusBar makes the labels and takes the first CPU sample, so it has to run before
// refreshStatusBar, which redraws at most once per barPeriodUs. The note methods add to per-minute
// tallies as frames pass, and the refresh reads the totals back. Rates come from differences
// between samples at least one second apart, with times in microseconds.
constexpr qint64 minuteUs = MinuteTally::minuteUs;

// Starts hidden, so a figure takes no room until it is shown. Plain text keeps a destination's
// name from being read as markup.
QLabel* figureLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->hide();
    return label;
}

// The sheet is set only when it differs, because Qt restyles a widget on each new sheet. A level
// without a colour gives an empty sheet, which undoes an earlier red or amber.
void paint(QLabel* label, FigureLevel level) {
    const QString color = levelColor(level);
    const QString sheet = color.isEmpty() ? QString() : "color:" + color + ";font-weight:bold;";
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

// Whether the congregation sees the hall picture now.
bool shown(const Picture* hall) {
    return hall && hall->isVisible();
}

// Meaningful only as the difference between two calls.
double processCpuSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

}  // namespace

// The bar keeps one height, two lines of the status line, whether a message
// shows or not: a message that appears or times out moves nothing above it.
// Every figure keeps the width of its widest reading for the same reason.
void StudioWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(2 * status->fontMetrics().lineSpacing() + 10);
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    bar->addWidget(status, 1);
    const double longest = 9 * 3600 + 59 * 60 + 59;  // a service never runs ten hours
    recordingFigure = figureLabel();
    fitTexts(recordingFigure, {outputFigure(T("Grabación"), longest, 99999, 9999)});
    bar->addPermanentWidget(recordingFigure);
    for (int i = 0; i < Destination::count; ++i) {
        QLabel*& label = destinationFigures[i];
        bar->addPermanentWidget(label = figureLabel());
        const QString name = T(Destination::presetName(i).toUtf8().constData());
        fitTexts(label, {outputFigure(name, longest, 99999, 9999)});
    }
    bar->addPermanentWidget(backlogFigure = figureLabel());
    fitTexts(backlogFigure, {T("Salidas atrasadas: Vista previa reducida"),
                             T("Salidas atrasadas: Vista previa y pantallas de sala reducidas")});
    bar->addPermanentWidget(keptFigure = figureLabel());
    fitTexts(keptFigure, {::keptFigure(9999, 9999)});
    bar->addPermanentWidget(tickFigure = figureLabel());
    fitTexts(tickFigure, {missedFigure(9999)});
    bar->addPermanentWidget(cpuFigure = figureLabel());
    // The last figure: its "%" must not touch the window's edge.
    cpuFigure->setContentsMargins(0, 0, cpuFigure->fontMetrics().averageCharWidth() * 2, 0);
    fitTexts(cpuFigure, {"CPU 1888 %"});
    tickFigure->show();
    cpuFigure->setText("CPU – %");
    cpuFigure->show();
    statusExpiry.setSingleShot(true);
    connect(&statusExpiry, &QTimer::timeout, status, &QLabel::clear);
    cpuSampleUs = monotonicClock();
    cpuSampleSeconds = processCpuSeconds();
}

void StudioWindow::noteMissedFrames(qint64 now, qint64 missed) {
    // A negative count becomes 0; cast to unsigned, -1 would turn into a huge number.
    missedFrames.add(now, quint64(std::max<qint64>(0, missed)));
}

quint64 StudioWindow::missedLastMinute(qint64 now) {
    return missedFrames.total(now);
}

void StudioWindow::noteKeptPictures(qint64 now, FramePriority::Choice choice) {
    // Counts the pictures left out: a screen that was chosen for drawing adds 0, one that was not
    // adds 1.
    previewKept.add(now, choice.preview ? 0 : 1);
    hallKept.add(now, choice.hall ? 0 : 1);
}

// What the outputs' priority cost the screens, shown only while it costs
// something: the operator sees why Preview moves in steps.
void StudioWindow::showKeptFigure(qint64 now) {
    const quint64 preview = previewKept.total(now);
    const quint64 hall = hallKept.total(now);
    keptFigure->setVisible(preview + hall > 0);
    if (preview + hall == 0) return;
    keptFigure->setText(::keptFigure(preview, hall));
    paint(keptFigure, keptLevel(preview, hall, outputsExist(), shown(hallWindow)));
}

// Which screens give way to outputs that fall behind, while they do: the
// operator sees why Preview or the hall moves in steps, and that the
// outputs, not the screens, are short of time.
void StudioWindow::showBacklogFigure() {
    const OutputBacklog::Level level = backlog.level();
    backlogFigure->setVisible(level != OutputBacklog::Level::None);
    if (level == OutputBacklog::Level::None) return;
    backlogFigure->setText(level == OutputBacklog::Level::Preview
                               ? T("Salidas atrasadas: Vista previa reducida")
                               : T("Salidas atrasadas: Vista previa y pantallas de sala reducidas"));
    paint(backlogFigure, FigureLevel::Amber);
}

void StudioWindow::showOutputFigure(QLabel* label, const QString& name, Output* output, qint64 now) {
    if (!output) {
        label->hide();
        return;
    }
    const int kbps = output->bitrate.kbps(now, output->sentBytes());
    const guint64 dropped = output->droppedFrames();
    const guint64 due = output->pushedFrames + output->skippedFrames;
    const QString srt = output->srt() ? srtFigure(output->srtStats()) : QString();
    label->setText(outputFigure(name, output->elapsedSeconds(), kbps, dropped) + srt);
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
    tickFigure->setText(missedFigure(missed));
    paint(tickFigure, missedLevel(missed, quint64(minuteUs / FramePacing::period), outputsExist(), shown(hallWindow)));
    showKeptFigure(now);
    showBacklogFigure();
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
