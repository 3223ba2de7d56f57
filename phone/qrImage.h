#pragma once
// The QR code of a short text (the caption page's address), as a black on
// white picture with the standard four-module quiet border, each module
// `scale` pixels square. A null image when the text does not fit a code.
#include <QImage>
#include <QString>

QImage qrImage(const QString& text, int scale);
