// Paints the studio's emblem: a rounded tile with a light beam rising from
// three broadcast arcs. Output: a 256 x 256 PNG with transparency.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Paints back to front, so each shape covers the ones before it: tile, arcs, beam, then the red
// dot at the beam's foot. Returns 1 when the image cannot be saved.
int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("logo.png");
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 256, 256);
    tile.setColorAt(0, QColor(30, 114, 184));
    tile.setColorAt(1, QColor(14, 23, 36));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(QColor(101, 176, 237, 230 - i * 50), 12, Qt::SolidLine, Qt::RoundCap));
        const qreal r = 44 + i * 30;
        // Angles are in sixteenths of a degree, anticlockwise from three o'clock: 35 to 145
        // degrees, centred on straight up. The radii are 44, 74 and 104.
        p.drawArc(QRectF(128 - r, 176 - r, 2 * r, 2 * r), 35 * 16, 110 * 16);
    }
    QPainterPath beam;
    beam.moveTo(128, 40);
    beam.lineTo(146, 176);
    beam.lineTo(110, 176);
    beam.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(234, 242, 250));
    p.drawPath(beam);
    p.setBrush(QColor(189, 48, 77));
    p.drawEllipse(QPointF(128, 188), 16, 16);
    p.end();
    return image.save(out) ? 0 : 1;
}
