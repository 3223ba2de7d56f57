#pragma once
// The window's caption state as the pictures see it, and how a subtitle layer
// shows it. Pure rules; GUI thread (the compositor and the window call them).
#include "scene/Layer.h"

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
