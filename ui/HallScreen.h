#pragma once
// Monitors for the full-screen hall window: how the monitor list names
// them, and putting a window full screen on one. GUI thread only.
#include <QSize>
#include <QString>

class QScreen;
class QWidget;

// The name the monitor list shows: the screen's name, its maker and model
// when it reports them, and its size, "HDMI-1 · 1920 × 1080" or
// "DP-2 · Dell U2415 · 1920 × 1200", so two monitors can be told apart.
QString screenLabel(const QString& name, const QString& manufacturer, const QString& model, QSize size);
QString screenLabel(const QScreen& screen);

// Shows `window` (a top-level widget) full screen on `screen`. The window's
// screen is set, not only its geometry: monitors that are separate X
// screens are separate desktops, and a geometry alone would keep the window
// on the first one.
void showFullScreenOn(QWidget& window, QScreen& screen);
