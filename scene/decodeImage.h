#pragma once
// Turning a picture file into the shared frame an Image layer paints.
#include "base/Frame.h"

#include <QString>
#include <memory>

// Loads `path` (format recognised from the file) and converts it to RGBA.
// Throws std::runtime_error("Imagen inválida o demasiado grande") for an
// unreadable file, a non-picture or a side above 8192 pixels.
std::shared_ptr<orvessa::Frame> decodeImage(const QString& path);
