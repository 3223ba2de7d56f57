#pragma once
// The figures of the live status bar as text and colour: pure rules, no
// widget and no clock.
#include <QString>
#include <QtGlobal>

// "h:mm:ss" of a whole number of seconds (fractions dropped, negatives as 0).
QString elapsedText(double seconds);

// How a count of lost pictures reads: none, a few (amber, at most 1 % of
// `total`, the pictures that were due), or many (red).
enum class FigureLevel { Normal, Amber, Red };
FigureLevel lossLevel(quint64 lost, quint64 total);

// The text colour of a level; empty for Normal (the style sheet's own).
QString levelColor(FigureLevel level);

// "<name> 0:01:23 · 6012 kbit/s · 3 perdidos", the fixed words translated.
QString outputFigure(const QString& name, double seconds, int kbps, quint64 dropped);

// The frames the tick missed in the last minute, "Fotogramas perdidos: 3/min",
// and how it reads: lossLevel while the frames were lost to someone (an
// output runs, or the hall screens show the Program), plain otherwise.
QString missedFigure(quint64 missed);
FigureLevel missedLevel(quint64 missed, quint64 due, bool onAir, bool hallShown);

// The pictures Preview and the hall kept in the last minute to give the
// outputs their time, "Fotogramas no mostrados/min: Vista previa 2 ·
// Pantallas de sala 1", and how it reads: red only when the hall screens
// showed the congregation a kept picture, amber while an output runs, plain
// otherwise (nothing was lost to anyone).
QString keptFigure(quint64 preview, quint64 hall);
FigureLevel keptLevel(quint64 preview, quint64 hall, bool onAir, bool hallShown);
