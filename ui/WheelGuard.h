#pragma once
// Scrolling a form without changing it: a wheel turned over a spin box,
// slider or combo box of `form` that does not have the keyboard focus
// scrolls the scroll area around the form instead of changing the value;
// over a text box or list of the form that does not have it (its own scroll
// bars), it scrolls that area too and leaves the box where it is.
// Those controls take focus by click or Tab only, never by the wheel, so a
// value changes under the wheel only after the operator chose it. GUI thread.
class QWidget;

void guardWheel(QWidget* form);
