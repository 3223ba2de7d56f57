// The summaries of the outputs that stopped, under the destinations of
// "Transmitir y grabar". GUI thread.
#include "window/StudioWindow.h"

#include <QHBoxLayout>

QWidget* StudioWindow::buildOutputSummaries() {
    summaryBox = new QFrame;
    summaryBox->setObjectName("outputSummaries");
    auto* row = new QHBoxLayout(summaryBox);
    summaryText = new QLabel;
    summaryText->setTextFormat(Qt::PlainText);
    summaryText->setWordWrap(true);
    summaryText->setTextInteractionFlags(Qt::TextSelectableByMouse);  // a file path to copy
    row->addWidget(summaryText, 1);
    auto* close = button(T("Cerrar resúmenes"));
    row->addWidget(close, 0, Qt::AlignTop);
    connect(close, &QPushButton::clicked, summaryBox, [this] {
        summaryText->clear();
        summaryBox->hide();
    });
    summaryBox->hide();
    return summaryBox;
}

void StudioWindow::showOutputSummary(const OutputSummary& summary) {
    const QString line = summary.text();
    logLine(line);
    // The newest last; a long service keeps only its last few.
    QStringList lines = summaryText->text().split('\n', Qt::SkipEmptyParts);
    lines << line;
    while (lines.size() > 8) lines.removeFirst();
    summaryText->setText(lines.join('\n'));
    summaryBox->show();
}
