#pragma once
// The level meters of the Audio tab. GUI thread.
class QProgressBar;

// A peak (0..1, linear) as a meter value: 0 at or below -60 dBFS (and for no
// signal), 100 at 0 dBFS, truncated toward zero.
int meterValue(double peak);

// Shows `value` (clamped to 0..100) on `bar` in its colour band: green below
// 70, amber from 70, red from 90. The style sheet is rewritten only when the
// band changes (remembered in the bar's "band" property), because a style
// sheet change restyles the widget on every tick otherwise.
void showMeter(QProgressBar* bar, int value);
