#pragma once
// The figures of the live status bar as text and colour: pure rules, no
// widget and no clock.
#include <QString>
#include <QtGlobal>

// "h:mm:ss" of a whole number of seconds (fractions dropped, negatives as 0).
QString elapsedText(double seconds);

// Kilobits per second of `bytes` sent in `us` microseconds, rounded; 0 when
// no time passed.
int kbitPerSecond(quint64 bytes, qint64 us);

// How a count of lost pictures reads: none, a few (amber, at most 1 % of
// `total`, the pictures that were due), or many (red).
enum class FigureLevel { Normal, Amber, Red };
FigureLevel lossLevel(quint64 lost, quint64 total);

// The text colour of a level; empty for Normal (the style sheet's own).
QString levelColor(FigureLevel level);

// "<name> 0:01:23 · 6012 kbit/s · 3 perdidos", the fixed words translated.
QString outputFigure(const QString& name, double seconds, int kbps, quint64 dropped);
