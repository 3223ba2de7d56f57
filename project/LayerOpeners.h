#pragma once
// How the layers of an opened project get their pictures and sources back.
// The window supplies the source openers (it owns devices, the stream output
// size and source connection); the picture decoder defaults to the shared
// one. All three are called on the GUI thread, one layer at a time, and
// report a failure by throwing std::runtime_error with a Spanish text.
#include "base/Frame.h"
#include "scene/decodeImage.h"

#include <QString>
#include <functional>
#include <memory>

class Media;

struct LayerOpeners {
    // Image layers with a path: the decoded picture (the window's scales it
    // down to what its outputs need).
    std::function<std::shared_ptr<orvessa::Frame>(const QString& path)> image = [](const QString& path) {
        return decodeImage(path);
    };
    // Video layers with a URI: StudioWindow::openMedia.
    std::function<std::shared_ptr<Media>(const QString& uri)> video = [](const QString&) {
        return std::shared_ptr<Media>();
    };
    // Screen layers: a new screen capture sized to the stream output.
    std::function<std::shared_ptr<Media>()> screen = [] { return std::shared_ptr<Media>(); };
};
