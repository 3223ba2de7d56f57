// Makes the desktop's application icons from the studio's emblem: one PNG
// per size in the hicolor theme's layout, <out>/<n>x<n>/apps/<name>.png.
//   make_icons <emblem.png> <out folder> <name> <size>...
// Exits 1 when the emblem cannot be read or an icon cannot be written.
#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <emblem.png> <out folder> <name> <size>...\n", argv[0]);
        return 1;
    }
    const QImage emblem(QString::fromLocal8Bit(argv[1]));
    if (emblem.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "bad icon size %s\n", argv[i]);
            return 1;
        }
        const QString dir = QString("%1/%2x%2/apps").arg(out).arg(size);
        const QImage icon = emblem.size() == QSize(size, size)
                                ? emblem
                                : emblem.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(dir) || !icon.save(dir + "/" + name + ".png", "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
