#include "output/OutputSummary.h"

#include "i18n/Text.h"
#include "output/Output.h"

#include <QFileInfo>
#include <QTime>
#include <cmath>

namespace {

// "h:mm:ss" of whole seconds; a service never runs a whole day.
QString duration(double seconds) {
    const int whole = seconds > 0 ? int(std::floor(seconds)) : 0;
    return QTime(0, 0).addSecs(whole).toString("h:mm:ss");
}

int averageKbps(quint64 bytes, double seconds) {
    return seconds > 0 ? int(std::lround(double(bytes) * 8.0 / 1000.0 / seconds)) : 0;
}

// Megabytes under a gigabyte, else gigabytes with one decimal (decimal units, as file managers show them).
QString size(qint64 bytes) {
    if (bytes < 0) return T("tamaño desconocido");
    if (bytes < 1000 * 1000 * 1000) return QString("%1 MB").arg(std::lround(double(bytes) / 1e6));
    return QString("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 1);
}

}  // namespace

void OutputSummary::add(const Output& output) {
    const quint64 dropped = output.droppedFrames();
    // Of the dropped pictures, those pushed that never arrived; the rest were ticks never pushed.
    const quint64 pushedLost = dropped > output.skippedFrames ? dropped - output.skippedFrames : 0;
    seconds += output.elapsedSeconds();
    sent += output.pushedFrames > pushedLost ? output.pushedFrames - pushedLost : 0;
    lost += dropped;
    bytes += output.sentBytes();
}

OutputSummary OutputSummary::ofRecording(const Output& recording) {
    OutputSummary s;
    s.add(recording);
    s.file = recording.file;
    const QFileInfo info(recording.file);
    s.fileBytes = info.isFile() ? info.size() : -1;
    return s;
}

QString OutputSummary::text() const {
    const int kbps = averageKbps(bytes, seconds);
    if (!file.isEmpty())
        return T("Resumen de la grabación: %1 · %2 fotogramas grabados, %3 perdidos · %4 kbit/s de media · %5, %6")
            .arg(duration(seconds))
            .arg(sent)
            .arg(lost)
            .arg(kbps)
            .arg(file, size(fileBytes));
    return T("Resumen de %1: %2 · %3 fotogramas enviados, %4 perdidos · %5 kbit/s de media · reconexiones: %6")
        .arg(name, duration(seconds))
        .arg(sent)
        .arg(lost)
        .arg(kbps)
        .arg(reconnections);
}
