#pragma once
// Turning a picture file into the shared frame an Image layer paints.
#include "base/Frame.h"

#include <QSize>
#include <QString>
#include <memory>

// Loads `path` (format recognised from the file) and converts it to RGBA.
// Any picture the side rule accepts is read, up to 8192 x 8192 at 16 bits a
// channel. A picture larger than needed to cover `output` (when given) is
// scaled down, aspect kept, until it just covers it: a 36-megapixel photo
// then costs what a picture of the output's size costs. Throws
// std::runtime_error("Imagen inválida o demasiado grande") for an unreadable
// file, a non-picture or a side above 8192 pixels.
std::shared_ptr<orvessa::Frame> decodeImage(const QString& path, QSize output = QSize());
