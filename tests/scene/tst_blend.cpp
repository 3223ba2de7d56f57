// The compositor's own blend of a flattened run over a live frame: every
// instruction set gives the painter's bytes, and the spans of a run copy
// what they can without changing a byte.
#include "support/TestMain.h"

#include "scene/InkSpans.h"
#include "scene/sourceOver.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <vector>

using Path = source_over::Path;
using Kind = InkSpans::Kind;

namespace {

// A row of premultiplied words: `pattern` gives each pixel's kind by index
// ('.' transparent, '#' opaque, '~' translucent, 'u' and 'o' one translucent
// and one opaque word, as a text box and a fill leave), repeated to `width`.
std::vector<quint32> runRow(const QString& pattern, int width, quint32 seed) {
    QRandomGenerator random(seed);
    std::vector<quint32> row(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const QChar kind = pattern[x % pattern.size()];
        if (kind == 'u' || kind == 'o') {
            row[size_t(x)] = kind == 'u' ? 0x96000000u : 0xff0a640au;
            continue;
        }
        const quint32 alpha = kind == '.' ? 0 : kind == '#' ? 255 : 1 + random.bounded(254);
        const auto channel = [&] { return alpha ? random.bounded(alpha + 1) : 0; };
        row[size_t(x)] = alpha << 24 | channel() << 16 | channel() << 8 | channel();
    }
    return row;
}

std::vector<quint32> cameraRow(int width, quint32 seed) {
    QRandomGenerator random(seed);
    std::vector<quint32> row(static_cast<size_t>(width));
    for (quint32& p : row) p = 0xff000000u | (random.generate() & 0xffffffu);
    return row;
}

// What QPainter gives for `over` drawn over `below`.
std::vector<quint32> painted(const std::vector<quint32>& below, const std::vector<quint32>& over) {
    const int width = int(below.size());
    QImage target(width, 1, QImage::Format_RGB32);
    std::memcpy(target.bits(), below.data(), below.size() * 4);
    const QImage source(reinterpret_cast<const uchar*>(over.data()), width, 1, width * 4,
                        QImage::Format_ARGB32_Premultiplied);
    QPainter(&target).drawImage(0, 0, source);
    const auto* line = reinterpret_cast<const quint32*>(target.constScanLine(0));
    return std::vector<quint32>(line, line + width);
}

int firstDifference(const std::vector<quint32>& a, const std::vector<quint32>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return int(i);
    return -1;
}

}  // namespace

Q_DECLARE_METATYPE(source_over::Path)

class BlendTest : public QObject {
    Q_OBJECT

private slots:
    void rowsGiveThePaintersBytes_data() {
        QTest::addColumn<Path>("path");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("width");
        const std::pair<const char*, Path> paths[] = {
            {"scalar", Path::Scalar}, {"SSE2", Path::Sse2}, {"AVX2", Path::Avx2}, {"best", Path::Best}};
        const std::pair<const char*, const char*> patterns[] = {
            {"translucent", "~"}, {"clear and opaque", "..##"}, {"everything", "~.#~~#.."}};
        for (const auto& [pathName, path] : paths)
            for (const auto& [patternName, pattern] : patterns)
                // Widths around the 4- and 8-pixel steps, and a frame's width.
                for (int width : {1, 3, 4, 7, 9, 15, 17, 1920})
                    QTest::addRow("%s, %s, %d pixels", pathName, patternName, width)
                        << path << QString(pattern) << width;
    }
    void rowsGiveThePaintersBytes() {
        QFETCH(Path, path);
        QFETCH(QString, pattern);
        QFETCH(int, width);
        if (!source_over::available(path)) QSKIP("this processor does not run that instruction set");
        const std::vector<quint32> below = cameraRow(width, 7), over = runRow(pattern, width, 11);
        // Words past the row's end must stay as they were.
        constexpr quint32 untouched = 0x12345678u;
        constexpr size_t guard = 16;
        std::vector<quint32> out(static_cast<size_t>(width) + guard, untouched);
        source_over::row(out.data(), below.data(), over.data(), width, path);
        QCOMPARE(std::count(out.begin() + width, out.end(), untouched), qsizetype(guard));
        out.resize(static_cast<size_t>(width));
        QCOMPARE(firstDifference(out, painted(below, over)), -1);
        // One word over the whole row, as under a text box.
        const std::vector<quint32> box(static_cast<size_t>(width), over[0]);
        std::vector<quint32> uniform(static_cast<size_t>(width) + guard, untouched);
        source_over::uniformRow(uniform.data(), below.data(), over[0], width, path);
        QCOMPARE(std::count(uniform.begin() + width, uniform.end(), untouched), qsizetype(guard));
        uniform.resize(static_cast<size_t>(width));
        QCOMPARE(firstDifference(uniform, painted(below, box)), -1);
        // In place, as when the frame below is the target.
        std::vector<quint32> inPlace = below;
        source_over::row(inPlace.data(), inPlace.data(), over.data(), width, path);
        QCOMPARE(firstDifference(inPlace, out), -1);
    }

    // Each row is covered exactly, left to right; a clear or solid span is
    // long enough to be worth a copy, and only where every pixel is so.
    void spansCoverEachRow_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("spans");  // -1: not checked
        QTest::newRow("all transparent: one clear span") << "." << 1001 << 1;
        QTest::newRow("all opaque: one solid span") << "#" << 640 << 1;
        QTest::newRow("all translucent: one mixed span") << "~" << 333 << 1;
        QTest::newRow("a short opaque stretch joins the blend")
            << QString(40, '.') + QString(8, '#') + QString(40, '.') << 88 << 3;
        QTest::newRow("long stretches of each kind")
            << QString(64, '.') + QString(64, '~') + QString(64, '#') + QString(64, '.') << 256 << 4;
        QTest::newRow("a row narrower than a group") << "#" << 3 << 1;
        QTest::newRow("glyph-like speckle") << "..~#.~~.#...~" << 1920 << -1;
        QTest::newRow("a text box, a fill and clear pixels")
            << QString(64, 'u') + QString(32, 'o') + QString(32, '.') + QString(24, 'u') << 152 << 4;
        QTest::newRow("a box broken by glyphs") << QString(40, 'u') + "~~~~" + QString(40, 'u') << 84 << 3;
    }
    void spansCoverEachRow() {
        QFETCH(QString, pattern);
        QFETCH(int, width);
        QFETCH(int, spans);
        QImage picture(width, 3, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < picture.height(); ++y) {
            const std::vector<quint32> row = runRow(pattern, width, quint32(y + 1));
            std::memcpy(picture.scanLine(y), row.data(), row.size() * 4);
        }
        const InkSpans ink(picture);
        for (int y = 0; y < picture.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(picture.constScanLine(y));
            int x = 0;
            for (const InkSpans::Span& s : ink.row(y)) {
                QCOMPARE(s.x, x);
                QVERIFY(s.length > 0);
                for (int i = s.x; i < s.x + s.length; ++i) {
                    if (s.kind == Kind::Clear) QCOMPARE(line[i], 0u);
                    if (s.kind == Kind::Solid) QCOMPARE(line[i] >> 24, 255u);
                    if (s.kind == Kind::Uniform) QCOMPARE(line[i], s.word);
                }
                x += s.length;
            }
            QCOMPARE(x, width);
            if (spans >= 0) QCOMPARE(int(ink.row(y).size()), spans);
        }
        QVERIFY(ink.row(-1).empty());
        QVERIFY(ink.row(picture.height()).empty());
    }

    // Blending by spans gives the bytes of blending every pixel, on every
    // row of a picture whose rows differ (each reads its own packed pixels).
    void spansBlendLikeEveryPixel_data() {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("mostly clear") << QString(50, '.') + "~#";
        QTest::newRow("mostly opaque") << QString(70, '#') + "~..";
        QTest::newRow("speckle") << "..~#.~~.#...~";
        QTest::newRow("boxes, fills and glyphs") << QString(30, 'u') + "~~" + QString(20, 'o') + QString(17, '.');
    }
    void spansBlendLikeEveryPixel() {
        QFETCH(QString, pattern);
        constexpr int width = 1283, height = 4;
        QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
        std::vector<std::vector<quint32>> overRows;
        for (int y = 0; y < height; ++y) {
            // Each row shifted, so that its spans fall elsewhere than the last's.
            QString shifted = pattern;
            std::rotate(shifted.begin(), shifted.begin() + y % shifted.size(), shifted.end());
            overRows.push_back(runRow(shifted, width, quint32(5 + y)));
            std::memcpy(picture.scanLine(y), overRows.back().data(), size_t(width) * 4);
        }
        const InkSpans ink(picture);
        for (int y = 0; y < height; ++y) {
            const std::vector<quint32>& over = overRows[size_t(y)];
            const std::vector<quint32> below = cameraRow(width, quint32(9 + y));
            std::vector<quint32> bySpans(static_cast<size_t>(width)), byPixel(static_cast<size_t>(width));
            ink.blendRow(y, bySpans.data(), below.data());
            source_over::row(byPixel.data(), below.data(), over.data(), width, Path::Scalar);
            QCOMPARE(firstDifference(bySpans, byPixel), -1);
            // In place, as over a live frame already in the target.
            std::vector<quint32> inPlace = below;
            ink.blendRow(y, inPlace.data(), inPlace.data());
            QCOMPARE(firstDifference(inPlace, byPixel), -1);
        }
    }
};

SORVANTA_TEST_MAIN(BlendTest, Offscreen)
#include "tst_blend.moc"
