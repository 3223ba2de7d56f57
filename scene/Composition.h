#pragma once
// What one composition paints besides the scene: the output's size, the
// stream Program's lower-third band and title or the hall screens' rules,
// Preview's rules, the camera's current frame and the caption state.
#include "base/Frame.h"
#include "scene/Captions.h"

#include <QString>

struct Composition {
    int width = 1920;
    int height = 1080;
    QString title;                           // lower-third title (not on the hall screens)
    bool band = false;                       // lower-third band wanted
    bool hall = false;                       // hall-screens rules (caption box, no band)
    bool preview = false;                    // Preview rules (placeholder caption text)
    const orvessa::Frame* camera = nullptr;  // camera input's current frame (transfer none), may be null
    Captions captions;
};
