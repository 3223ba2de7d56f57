#pragma once
// The window's caption state as the pictures see it, and how a subtitle layer
// shows it. Pure rules; GUI thread (the compositor and the window call them).
#include "scene/Layer.h"

#include <QSize>
#include <QString>
#include <QStringList>

// The window's caption state, as subtitle layers and the hall box see it.
struct Captions {
    QString text;             // the caption text as a whole
    QStringList lines;        // its phrases, oldest first
    bool show = true;         // "Mostrar subtítulos" is checked
    QString separator = " ";  // between phrases: " ", "\n" or "\n\n"
};

// A subtitle layer with the caption written into `text` and `reference`:
// with phrases on lines of their own, the newest phrase goes in `reference`
// (drawn highlighted) and the earlier ones in `text`. In Preview an empty
// caption shows a placeholder sentence.
void fillCaptions(Layer& layer, const Captions& captions, bool preview);

// How long a caption stands on screen without a new one: 40 s.
inline constexpr qint64 kCaptionLifetimeMs = 40000;

// The phrases of `lines` (oldest first, the new one last) that fit the hall
// screens' caption box of a `hall`-sized picture when joined with
// `separator`: the oldest go first until the text fits, the newest always
// stays. The box is `subtitle`'s, the first visible subtitle layer of the
// hall screens' scenes, when there is one (its rectangle less the text's
// inset, its font), else the hall caption box with its default font.
QStringList captionLinesThatFit(QStringList lines, const QString& separator, const Layer* subtitle, QSize hall);
