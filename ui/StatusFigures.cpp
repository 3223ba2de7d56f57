/*
 * Turns counts and durations into status bar text and picks the level that colours it. The loss
 * levels rest on lossLevel, while kept pictures are judged by who could see them.
 */
#include "ui/StatusFigures.h"

#include "i18n/Text.h"

#include <cmath>

QString elapsedText(double seconds) {
    const qint64 whole = seconds > 0 ? qint64(std::floor(seconds)) : 0;
    // Hours are neither padded nor wrapped: 3725.9 s reads 1:02:05.
    return QString("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QChar('0'))
        .arg(whole % 60, 2, 10, QChar('0'));
}

FigureLevel lossLevel(quint64 lost, quint64 total) {
    if (lost == 0) return FigureLevel::Normal;
    // Multiplying avoids the rounding of an integer division: 36 lost of 3600 is still amber, 37
    // is red. Any loss with a total of 0 is red.
    return lost * 100 <= total ? FigureLevel::Amber : FigureLevel::Red;
}

QString levelColor(FigureLevel level) {
    switch (level) {
    case FigureLevel::Normal:
        return {};
    case FigureLevel::Amber:
        return "#f0b429";
    case FigureLevel::Red:
        return "#ef5350";
    }
    return {};
}

QString outputFigure(const QString& name, double seconds, int kbps, quint64 dropped) {
    return QString("%1 %2 · %3 kbit/s · %4 %5")
        .arg(name, elapsedText(seconds))
        .arg(kbps)
        .arg(dropped)
        .arg(T("perdidos"));
}

QString missedFigure(quint64 missed) {
    return T("Fotogramas perdidos: %1/min").arg(missed);
}

FigureLevel missedLevel(quint64 missed, quint64 due, bool onAir, bool hallShown) {
    return onAir || hallShown ? lossLevel(missed, due) : FigureLevel::Normal;
}

QString keptFigure(quint64 preview, quint64 hall) {
    return T("Fotogramas no mostrados/min: Vista previa %1 · Pantallas de sala %2").arg(preview).arg(hall);
}

FigureLevel keptLevel(quint64 preview, quint64 hall, bool onAir, bool hallShown) {
    // Tested first so that red wins over amber. Hall pictures kept while the hall is not shown
    // still count towards amber below.
    if (hall > 0 && hallShown) return FigureLevel::Red;
    if (preview + hall > 0 && onAir) return FigureLevel::Amber;
    return FigureLevel::Normal;
}
