#pragma once
// Comparing composed pictures with the reference painting, and the scenes'
// small makings, shared by the composition tests.
#include "scene/Compositor.h"
#include "scene/Overlay.h"
#include "scene/drawLayer.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <utility>

namespace scene_test {

// Largest channel difference and how many pixels differ by more than 2.
inline std::pair<int, int> difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) return {255, x.width() * x.height()};
    const int width = x.width(), height = x.height();
    int worst = 0, many = 0;
    for (int row = 0; row < height; ++row) {
        // Whole rows at a time, the width read once, and without branches
        // the compiler can vectorise: this was a tenth of the composition
        // tests' time.
        const auto* xs = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* ys = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        int rowWorst = 0, rowMany = 0;
        for (int col = 0; col < width; ++col) {
            const QRgb p = xs[col], q = ys[col];
            const int d = std::max({qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
            rowWorst = std::max(rowWorst, d);
            rowMany += d > 2;
        }
        worst = std::max(worst, rowWorst);
        many += rowMany;
    }
    return {worst, many};
}

// `frame` as a source delivers it in `format`: borrowed pixels in the
// painter's word order, kept alive by the frame (rows padded as a mapped
// buffer's may be).
inline orvessa::Frame deliveredAs(const orvessa::Frame& frame, orvessa::Frame::Format format) {
    const QImage::Format wanted = layer_paint::imageFormat(format);
    QImage padded(frame.width + 3, frame.height, wanted);
    padded.fill(Qt::transparent);
    QPainter(&padded).drawImage(0, 0, layer_paint::wrap(frame).convertToFormat(wanted));
    auto keep = std::make_shared<const QImage>(std::move(padded));
    return orvessa::Frame::borrow(frame.width, frame.height, format, keep->constBits(), int(keep->bytesPerLine()),
                                  keep);
}

inline Layer layerOf(Layer::Kind kind, QRectF rect) {
    Layer layer;
    layer.kind = kind;
    layer.rect = rect;
    layer.font = "DejaVu Sans";
    return layer;
}

inline Composition at(int width, int height) {
    Composition c;
    c.width = width;
    c.height = height;
    return c;
}

// The reference painting of the layers with the band copied from `composed`:
// the band is not part of drawLayer, so only the layers are compared.
inline QImage withBandOf(QImage plain, const QImage& composed, const Composition& c) {
    if (c.hall || (!c.band && c.title.isEmpty())) return plain;
    const QRect band = Overlay::bandRect(c.width, c.height);
    QPainter(&plain).drawImage(band.topLeft(), composed.copy(band));
    return plain;
}

// How many pixels of two pictures of the same size differ at all.
inline int differingPixels(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    const int width = x.width();
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* xs = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* ys = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < width; ++col) n += xs[col] != ys[col];
    }
    return n;
}

inline Captions threePhrases(const QString& separator) {
    Captions captions;
    captions.lines = {"Uno dos", "tres cuatro", "cinco seis"};
    captions.text = captions.lines.join(" ");
    captions.separator = separator;
    return captions;
}

}  // namespace scene_test
