// Painting single layers: the picture rule (fit, cover), the placeholder, the
// text rule (scaled font, outline, background, subtitle rules, captions), and
// decoding picture files.
#include "support/TestMain.h"

#include "Pictures.h"
#include "scene/decodeImage.h"

#include <QFile>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <stdexcept>

using namespace scene_test;

namespace {

// The outline painted the plain way: each of the five dark copies and the
// text laid out and drawn on its own, as drawText gives them.
void drawEachCopy(QPainter& painter, const Layer& layer, int height, const QString& s, const QRectF& r, QColor c,
                  int flags) {
    // The dark copies must go first, since the text in its own colour is painted over them. Four
    // sit on the diagonals and the fifth straight below at 1.5 times the offset: an offset of 3
    // puts it 4.5 pixels down, at half a pixel.
    if (layer.shadow) {
        const double o = layer_paint::outlineOffset(layer.size, height);
        painter.setPen(QColor(0, 0, 0, 200));
        for (QPointF d : {QPointF(o, o), QPointF(-o, o), QPointF(o, -o), QPointF(-o, -o), QPointF(0, 1.5 * o)})
            painter.drawText(r.translated(d), flags, s);
    }
    // The outline left a dark pen behind, so the text's colour is set after it.
    painter.setPen(c);
    painter.drawText(r, flags, s);
}

// A text layer's body painted with drawEachCopy, dimmed captions and all.
void paintEachCopy(QPainter& painter, const Layer& layer, const QRectF& rect, int height) {
    painter.setFont(layer_paint::textFont(layer, height));
    // The inset is 12 pixels left and right and 8 above and below. It is in output pixels and does
    // not grow with the font.
    const QRectF inner = rect.adjusted(12, 8, -12, -8);
    // 0x1f keeps the horizontal bits of the alignment. For a stored 132 (0x84) that leaves 0x04,
    // centred across, and AlignTop replaces the vertical centring, so subtitles start at the top.
    const int flags = layer.kind == Layer::Subtitle ? (layer.align & 0x1f) | Qt::AlignTop | Qt::TextWordWrap
                                                    : layer.align | Qt::TextWordWrap;
    // Text, verses and subtitles without a newest caption are one block in the full colour. The
    // verse is joined to its reference at its given size with no fitting, so a verse compared
    // through this function must fit its box unshrunk.
    if (layer.kind != Layer::Subtitle || layer.reference.isEmpty()) {
        const QString s = layer.kind == Layer::Verse ? layer.text + "\n" + layer.reference : layer.text;
        drawEachCopy(painter, layer, height, s, inner, layer.color, flags);
        return;
    }
    // Earlier captions keep the layer's colour at 0.55 of its alpha: an opaque 255 becomes about
    // 140.
    QColor dim = layer.color;
    dim.setAlphaF(layer.color.alphaF() * 0.55f);
    // The height is measured with the same width and flags as the drawing, so the lines wrap
    // alike, and in a very tall box so that nothing limits it. The newest caption then starts
    // right below the earlier ones.
    const double h0 = painter.boundingRect(QRectF(0, 0, inner.width(), 100000), flags, layer.text).height();
    drawEachCopy(painter, layer, height, layer.text, inner, dim, flags);
    drawEachCopy(painter, layer, height, layer.reference, inner.adjusted(0, h0, 0, 0), layer.color, flags);
}

// Largest difference of any channel, alpha included.
int worstDifference(const QImage& a, const QImage& b) {
    // Both images must have the same size, since a's width and height bound the loops for both. 0
    // means every pixel is identical. pixel() gives colours with the alpha divided out, so a small
    // difference in a faint pixel counts for more.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q)),
                              qAbs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

}  // namespace

// Paints single layers on small images and checks the result by pixel: sampled colours, the box of
// everything that differs from the ground colour, or a comparison with a plainer way of drawing.
// Most tests go through paintOne, while the size, verse fitting and stamp tests call layer_paint
// directly. The decoding tests write their pictures into the shared temporary folder, which goes
// away with the object; they use different file names, so they do not depend on each other.
class RenderTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The background is transparent so that the ink found in a test is glyphs alone, and the text
    // goes to the top left corner. Shadow and bold keep their default of true, so tests that
    // measure glyphs turn the outline off themselves.
    static Layer textLayer(Layer::Kind kind, const QString& text, int size) {
        Layer layer;
        layer.kind = kind;
        layer.text = text;
        layer.size = size;
        layer.font = "DejaVu Sans";
        layer.background = QColor(0, 0, 0, 0);
        layer.align = Qt::AlignLeft | Qt::AlignTop;
        return layer;
    }

private slots:
    void fitPictureLeavesBandsUntouched() {
        Layer layer;
        layer.kind = Layer::Image;
        layer.image = solidFrame(1920, 1080, Qt::red);
        // The green ground tells the two cases apart: where it remains the layer painted nothing,
        // not even black bands.
        const QImage image = paintOne(layer, QRectF(0, 0, 400, 400), QSize(400, 400), Qt::green);
        // 400 x 225 centred: rows 87.5 .. 312.5 carry the picture.
        QCOMPARE(image.pixelColor(200, 80), QColor(Qt::green));
        QCOMPARE(image.pixelColor(200, 320), QColor(Qt::green));
        QCOMPARE(image.pixelColor(200, 200), QColor(Qt::red));
        // The picture reaches the first and last column, so it is the width that limits the scale:
        // 400 / 1920 is smaller than 400 / 1080.
        QCOMPARE(image.pixelColor(0, 100), QColor(Qt::red));
        QCOMPARE(image.pixelColor(399, 300), QColor(Qt::red));
    }

    void coverPictureCropsLeftAndRightEqually() {
        // Yellow outer columns are the overflow a square crop must lose.
        Layer layer;
        layer.kind = Layer::Image;
        layer.cover = true;
        // Covering a square scales by the height, so 1080 of the 1920 columns stay visible. Half
        // of the 840 lost ones go on each side, which leaves columns 420 to 1499 with the middle,
        // 960, landing on x = 200.
        layer.image = frameOf(1920, 1080, [](int x, int) {
            if (x < 420 || x >= 1500) return QColor(Qt::yellow);
            return x < 960 ? QColor(Qt::blue) : QColor(Qt::red);
        });
        const QImage image = paintOne(layer, QRectF(0, 0, 400, 400), QSize(400, 400), Qt::green);
        for (int y : {0, 200, 399}) {
            // The samples keep a pixel or two away from the edges and from the colour change at
            // 200, where smoothing may mix neighbours.
            QCOMPARE(image.pixelColor(1, y), QColor(Qt::blue));
            QCOMPARE(image.pixelColor(198, y), QColor(Qt::blue));
            QCOMPARE(image.pixelColor(202, y), QColor(Qt::red));
            QCOMPARE(image.pixelColor(398, y), QColor(Qt::red));
        }
        for (int x = 0; x < 400; ++x) QVERIFY(image.pixelColor(x, 100) != QColor(Qt::yellow));
    }

    // A camera without a picture stays invisible, whereas the other kinds show a placeholder, dark
    // enough over white to bring red from 255 down to 55. An empty frame must count as no picture
    // in both cases.
    void missingSources_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("emptyFrame");
        QTest::addColumn<int>("expected");  // red value inside the rectangle over white
        QTest::newRow("camera without input paints nothing") << int(Layer::Camera) << false << 255;
        QTest::newRow("camera with an empty frame paints nothing") << int(Layer::Camera) << true << 255;
        QTest::newRow("image without picture paints the placeholder") << int(Layer::Image) << false << 55;
        QTest::newRow("image with an empty picture paints the placeholder") << int(Layer::Image) << true << 55;
        QTest::newRow("video without source paints the placeholder") << int(Layer::Video) << false << 55;
        QTest::newRow("screen without source paints the placeholder") << int(Layer::Screen) << false << 55;
        QTest::newRow("unknown kind paints the placeholder") << 42 << false << 55;
    }
    void missingSources() {
        QFETCH(int, kind);
        QFETCH(bool, emptyFrame);
        QFETCH(int, expected);
        Layer layer;
        layer.kind = Layer::Kind(kind);
        const orvessa::Frame empty;
        // The empty frame is handed over in both places a picture can come from: the layer's own
        // image and, through paintOne, the camera's input. One flag thus serves the camera row and
        // the image row.
        if (emptyFrame) layer.image = std::make_shared<orvessa::Frame>();
        const QImage image =
            paintOne(layer, QRectF(10, 10, 30, 20), QSize(60, 40), Qt::white, emptyFrame ? &empty : nullptr);
        QVERIFY(qAbs(qRed(image.pixel(20, 20)) - expected) <= 1);
        QCOMPARE(qAlpha(image.pixel(20, 20)), 255);
        // These two points lie outside the rectangle, which spans 10 to 39 across and 10 to 29
        // down, so the placeholder must not spill over.
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white));
        QCOMPARE(image.pixelColor(45, 35), QColor(Qt::white));
    }

    // A new layer is a camera by default. The frame is as large as the rectangle, so nothing is
    // scaled and the colour can be compared exactly.
    void cameraFrameIsPainted() {
        Layer layer;
        const auto frame = solidFrame(64, 36, QColor(10, 200, 30));
        const QImage image = paintOne(layer, QRectF(0, 0, 64, 36), QSize(64, 36), Qt::black, frame.get());
        QCOMPARE(image.pixelColor(32, 18), QColor(10, 200, 30));
    }

    // One point inside the rectangle takes the fill exactly and one outside keeps the ground, so
    // neither blending nor spilling goes unnoticed.
    void colorLayerFillsItsRectangle() {
        Layer layer;
        layer.kind = Layer::Color;
        layer.fill = QColor(200, 100, 50);
        const QImage image = paintOne(layer, QRectF(10, 10, 20, 20), QSize(40, 40), Qt::black);
        QCOMPARE(image.pixelColor(15, 15), QColor(200, 100, 50));
        QCOMPARE(image.pixelColor(35, 35), QColor(Qt::black));
    }

    // The opaque red background is what makes this telling: a subtitle with nothing but white
    // space must skip its box too, or an empty bar would stay on the picture.
    void subtitleOfSpacesPaintsNothing() {
        Layer layer = textLayer(Layer::Subtitle, "   \n  ", 56);
        layer.background = QColor(255, 0, 0, 255);
        const QImage image = paintOne(layer, QRectF(0, 0, 200, 100), QSize(200, 100), Qt::black);
        QVERIFY(inkBox(image, Qt::black).isNull());
    }

    // The text must not be blank, as a blank subtitle paints no background. The rectangle covers
    // 10 to 109 and 10 to 69, so the samples are its first and last pixels and their neighbours
    // just outside.
    void backgroundFillsTheWholeRectangleWithPadding() {
        for (Layer::Kind kind : {Layer::Text, Layer::Verse, Layer::Subtitle}) {
            Layer layer = textLayer(kind, "x", 20);
            layer.background = QColor(0, 0, 255, 255);
            const QImage image = paintOne(layer, QRectF(10, 10, 100, 60), QSize(120, 80), Qt::black);
            QCOMPARE(image.pixelColor(10, 10), QColor(Qt::blue));  // inside the 12/8 padding
            QCOMPARE(image.pixelColor(109, 69), QColor(Qt::blue));
            QCOMPARE(image.pixelColor(9, 9), QColor(Qt::black));
            QCOMPARE(image.pixelColor(110, 70), QColor(Qt::black));
        }
    }

    // Sizes are given for 1080 lines and scaled to the output: 56 x 720 / 1080 = 37.3 gives 37.
    // Results of 5 or more are cut to whole pixels, and 8 x 480 / 1080 = 3.6, below 5, gives 4.
    // The outlines in the rows agree with a eighteenth of the pixel size rounded down, but at
    // least 2: 53 gives 2, 56 gives 3, 800 gives 44, and 5 still gives 2.
    void textSizes_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("outline");
        QTest::newRow("56 at 1080 lines: 56 px, outline 3") << 56 << 1080 << 56 << 3;
        QTest::newRow("53 at 1080 lines: 53 px, outline 2") << 53 << 1080 << 53 << 2;
        QTest::newRow("72 at 1080 lines: 72 px, outline 4") << 72 << 1080 << 72 << 4;
        QTest::newRow("56 at 720 lines: 37 px") << 56 << 720 << 37 << 2;
        QTest::newRow("8 at 720 lines: 5760 >= 5400 gives 5 px") << 8 << 720 << 5 << 2;
        QTest::newRow("8 at 480 lines: 3840 < 5400 gives 4 px") << 8 << 480 << 4 << 2;
        QTest::newRow("400 at 2160 lines: 800 px, outline 44") << 400 << 2160 << 800 << 44;
    }
    void textSizes() {
        QFETCH(int, size);
        QFETCH(int, height);
        QFETCH(int, pixels);
        QFETCH(int, outline);
        QCOMPARE(layer_paint::pixelSize(size, height), pixels);
        QCOMPARE(layer_paint::outlineOffset(size, height), outline);
        Layer layer;
        layer.size = size;
        // The font must take its size from the same rule, or the outline would no longer suit the
        // glyphs it surrounds.
        QCOMPARE(layer_paint::textFont(layer, height).pixelSize(), pixels);
    }

    void outlineReachesItsOffsetAroundTheGlyphs_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("offset");
        QTest::newRow("size 56 outlines by 3 pixels") << 56 << 3;
        QTest::newRow("size 53 outlines by 2 pixels") << 53 << 2;
        QTest::newRow("size 72 outlines by 4 pixels") << 72 << 4;
    }
    // The grey ground shows both the white text and its dark outline as ink. Measuring the letter
    // without and then with the outline gives how far it reaches on each side. The image has 1080
    // lines, so the layer's size is the pixel size.
    void outlineReachesItsOffsetAroundTheGlyphs() {
        QFETCH(int, size);
        QFETCH(int, offset);
        const QColor grey(128, 128, 128);
        Layer layer = textLayer(Layer::Text, "H", size);
        layer.shadow = false;
        const QRect plain = inkBox(paintOne(layer, QRectF(100, 100, 300, 200), QSize(500, 1080), grey), grey);
        layer.shadow = true;
        const QImage outlined = paintOne(layer, QRectF(100, 100, 300, 200), QSize(500, 1080), grey);
        const QRect dark = inkBox(outlined, grey);
        QVERIFY(!plain.isNull());
        QCOMPARE(plain.top() - dark.top(), offset);
        QCOMPARE(plain.left() - dark.left(), offset);
        QCOMPARE(dark.right() - plain.right(), offset);
        QVERIFY(dark.bottom() - plain.bottom() >= offset);  // the fifth copy sits 1.5 offsets lower
        // Halfway up the letter, the leftmost column must be darker than the ground of 128. This
        // shows that the added ink is the outline and not wider glyphs.
        QVERIFY(qRed(outlined.pixel(dark.left(), (plain.top() + plain.bottom()) / 2)) < 128);
    }

    // The rectangle stays the same and only the image height changes, so the halved text comes
    // from the output height: 100 pixels at 1080 lines, 50 at 540. The check for more than 50 rows
    // keeps two empty boxes from passing, and 2 pixels allow for glyph edges falling on whole
    // pixels.
    void textScalesWithTheOutputHeight() {
        Layer layer = textLayer(Layer::Text, "H", 100);
        layer.shadow = false;
        const QRect full = inkBox(paintOne(layer, QRectF(0, 0, 400, 300), QSize(400, 1080), Qt::black), Qt::black);
        const QRect half = inkBox(paintOne(layer, QRectF(0, 0, 400, 300), QSize(400, 540), Qt::black), Qt::black);
        QVERIFY(full.height() > 50);
        QVERIFY(qAbs(full.height() - 2 * half.height()) <= 2);
    }

    // The limits follow from the rectangle and the inset: left 50 + 12 = 62, top 50 + 8 = 58,
    // right 350 - 12 = 338, bottom 250 - 8 = 242. The vertical ranges are wider because a line has
    // room above and below its capitals.
    void textKeepsTheInset() {
        Layer layer = textLayer(Layer::Text, "H", 40);
        layer.shadow = false;
        const QRect ink = inkBox(paintOne(layer, QRectF(50, 50, 300, 200), QSize(400, 300), Qt::black), Qt::black);
        QVERIFY(ink.left() >= 62 && ink.left() <= 66);
        QVERIFY(ink.top() >= 58 && ink.top() <= 70);
        layer.align = Qt::AlignRight | Qt::AlignBottom;
        const QRect end = inkBox(paintOne(layer, QRectF(50, 50, 300, 200), QSize(400, 300), Qt::black), Qt::black);
        QVERIFY(end.right() <= 338 && end.right() >= 334);
        QVERIFY(end.bottom() <= 242 && end.bottom() >= 230);
    }

    void subtitleIgnoresVerticalAlignment() {
        Layer layer = textLayer(Layer::Subtitle, "HHHH", 40);
        layer.shadow = false;
        layer.align = 132;  // centre both ways, stored
        // Were the vertical centring obeyed, the line would sit near row 200. The horizontal check
        // compares the empty space left of the ink with that on its right.
        const QRect ink = inkBox(paintOne(layer, QRectF(0, 0, 400, 400), QSize(400, 400), Qt::black), Qt::black);
        QVERIFY(ink.top() < 30);                               // at the top, not the middle
        QVERIFY(qAbs(ink.left() - (399 - ink.right())) <= 3);  // horizontally centred
    }

    // The verse is painted alone first, to know the height and width of its single line. With the
    // reference added, the block must grow by a line, and the lower half of the ink must hold the
    // short reference.
    void verseReferenceIsTheLastLineOfTheBlock() {
        Layer layer = textLayer(Layer::Verse, "Porque de tal manera", 30);
        layer.shadow = false;
        layer.align = 132;
        const QRect alone = inkBox(paintOne(layer, QRectF(0, 0, 600, 300), QSize(600, 1080), Qt::black), Qt::black);
        layer.reference = "Juan 3:16";
        const QImage image = paintOne(layer, QRectF(0, 0, 600, 300), QSize(600, 1080), Qt::black);
        const QRect both = inkBox(image, Qt::black);
        QVERIFY(both.height() > alone.height() + 25);  // one more line in the same block
        // The whole block is centred, so the first line moves up when the reference joins it. The
        // search must start from the middle of the new ink and not from where the verse stood
        // alone.
        const int middle = both.top() + both.height() / 2 + 2;
        const QRect last = inkBox(image, Qt::black, QRect(0, middle, 600, 1080 - middle));
        QVERIFY(!last.isNull());
        QVERIFY(last.width() < alone.width());                   // the short reference line
        QVERIFY(qAbs(last.left() - (599 - last.right())) <= 6);  // shares the centring
        QCOMPARE(maxRed(image, last), 255);                      // and the colour
    }

    // The box of a verse layer at its first place on a 1080-line picture:
    // 0.84 x 0.30 of 1920 x 1080 less the inset.
    void verseFitting_data() {
        QTest::addColumn<int>("words");  // of the verse
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("shrinks");
        QTest::addColumn<bool>("cut");
        QTest::newRow("a short verse keeps its size") << 12 << 48 << false << false;
        QTest::newRow("a passage of ten verses shrinks to fit") << 100 << 48 << true << false;
        QTest::newRow("a chapter is cut at the smallest size") << 1200 << 48 << true << true;
        QTest::newRow("a size under the smallest is kept") << 12 << 20 << false << false;
    }
    // Fits a verse of numbered words and checks the result against a measurement made here,
    // independent of the size search. At 1080 lines the layer's size is the pixel size, so
    // fitted.pixels compares directly with size.
    void verseFitting() {
        QFETCH(int, words);
        QFETCH(int, size);
        QString verse;
        for (int i = 0; i < words; ++i) verse += (i ? " " : "") + QString("palabra%1").arg(i);
        Layer layer = textLayer(Layer::Verse, verse, size);
        const QRectF box = QRectF(0, 0, 1613, 324).adjusted(12, 8, -12, -8);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        const layer_paint::FittedVerse fitted =
            layer_paint::fitVerse(layer_paint::textFont(layer, 1080), box, flags, verse, "Mateo 5:43-6:4",
                                  layer_paint::minVersePixels(layer, 1080));
        QFETCH(bool, shrinks);
        QCOMPARE(fitted.pixels < size, shrinks);
        // Shrinking stops at 24 pixels. A layer set smaller than that, such as 20, keeps its own
        // size and is not enlarged.
        QVERIFY(fitted.pixels >= std::min(size, 24));
        QTEST(fitted.cut, "cut");
        // The reference must survive as the last line even when the verse is cut. The ellipsis
        // stands right before it, and appears exactly when something was left out.
        QVERIFY(fitted.text.endsWith("\nMateo 5:43-6:4"));
        QCOMPARE(fitted.text.contains(QString::fromUtf8(" …\n")), fitted.cut);
        QFont font = layer_paint::textFont(layer, 1080);
        font.setPixelSize(fitted.pixels);
        // Measured with the same width and flags as the fitting, so the lines break alike, and
        // with a height large enough to show an overflow instead of hiding it.
        const QRectF needed = QFontMetricsF(font).boundingRect(QRectF(0, 0, box.width(), 1e7), flags, fitted.text);
        QVERIFY2(needed.height() <= box.height(), qPrintable(QString::number(needed.height())));
        // A cut verse is left out because its text was shortened to suit the smallest size, so one
        // pixel more says nothing about the search.
        if (shrinks && !fitted.cut) {  // the largest size that fits: one pixel more does not
            font.setPixelSize(fitted.pixels + 1);
            QVERIFY(QFontMetricsF(font).boundingRect(QRectF(0, 0, box.width(), 1e7), flags, fitted.text).height() >
                    box.height());
        }
    }

    // A passage too long for its box at its size still shows its reference
    // line on air, the last and short line of the block, inside the box.
    void aLongVerseKeepsItsReferenceInTheBox() {
        QString verse;
        // The words have no letters that reach below the baseline, which keeps the line above the
        // reference out of the strip searched at the bottom.
        for (int i = 0; i < 400; ++i) verse += (i ? " " : "") + QString("amad");
        Layer layer = textLayer(Layer::Verse, verse, 48);
        layer.reference = "Mateo 5:43-6:4";
        layer.shadow = false;
        layer.align = 132;
        const QRectF rect(0, 0, 1613, 324);
        const QImage image = paintOne(layer, rect, QSize(1613, 1080), Qt::black);
        const QRect ink = inkBox(image, Qt::black);
        QVERIFY(rect.toRect().contains(ink));
        // The lowest 21 rows of ink hold the last line alone. Had the reference been dropped, a
        // full line of the verse would be there, wider than half of the block.
        const QRect last = inkBox(image, Qt::black, QRect(0, ink.bottom() - 20, 1613, 21));
        QVERIFY2(last.width() < ink.width() / 2, qPrintable(QString("%1 of %2").arg(last.width()).arg(ink.width())));
        QCOMPARE(maxRed(image, last), 255);
    }

    // The text holds the earlier captions and the reference the newest one. Painting the earlier
    // ones alone gives their box, which then separates the two parts in the full picture.
    void newestCaptionIsHighlightedBelowDimmedOnes() {
        Layer layer = textLayer(Layer::Subtitle, "HHHH HHHH", 40);
        layer.shadow = false;
        layer.reference = "HHHH";
        const QImage image = paintOne(layer, QRectF(0, 0, 400, 300), QSize(400, 300), Qt::black);
        layer.reference.clear();
        const QRect earlier = inkBox(paintOne(layer, QRectF(0, 0, 400, 300), QSize(400, 300), Qt::black), Qt::black);
        QVERIFY(qAbs(maxRed(image, earlier) - 140) <= 2);  // alpha 255 x 0.55
        // The search begins one row below the earlier captions and ends at the last row, 299, so
        // it finds the newest caption alone. It must follow closely and have the full brightness,
        // 255.
        const QRect newest = inkBox(image, Qt::black, QRect(0, earlier.bottom() + 1, 400, 299 - earlier.bottom()));
        QVERIFY(!newest.isNull());
        QVERIFY(newest.top() - earlier.bottom() < 30);
        QCOMPARE(maxRed(image, newest), 255);
    }

    // The outline is the text rasterised once and stamped at the copies'
    // offsets; it must give the pixels of drawing every copy on its own.
    void outlineStampsMatchDrawingEachCopy_data() {
        // Each row is a case where stamping could part from drawing: whole and half pixel offsets,
        // large bold glyphs, opacity, cutting at the box, copies that begin off the image, and a
        // moved painter. Size 48 has an offset of 2, so its lowest copy is at a whole 3 pixels;
        // size 56 has 3, which gives 4.5.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QPoint>("shift");  // the painter's whole-pixel shift, as on a cache canvas
        const QString words = "Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito";
        const QRectF box(40, 30, 700, 420);
        QTest::newRow("small glyphs, even offset") << int(Layer::Text) << 48 << words << "" << box << 1.0 << QPoint();
        QTest::newRow("odd offset: the lowest copy at half a pixel")
            << int(Layer::Text) << 56 << words << "" << box << 1.0 << QPoint();
        QTest::newRow("large glyphs drawn as outlines")
            << int(Layer::Subtitle) << 72 << words << "\nY la palabra nueva" << box << 1.0 << QPoint();
        QTest::newRow("translucent layer") << int(Layer::Verse) << 40 << words << "Juan 3:16" << box << 0.6 << QPoint();
        QTest::newRow("text overflowing its box is cut")
            << int(Layer::Text) << 90 << words << "" << QRectF(100, 100, 300, 150) << 1.0 << QPoint();
        QTest::newRow("copies reaching in from off the picture")
            << int(Layer::Text) << 60 << words << "" << QRectF(-30, -25, 500, 300) << 1.0 << QPoint();
        QTest::newRow("shifted painter on a small canvas")
            << int(Layer::Subtitle) << 72 << words << "Amén" << box << 1.0 << QPoint(-37, -21);
    }
    void outlineStampsMatchDrawingEachCopy() {
        QFETCH(int, kind);
        QFETCH(int, size);
        QFETCH(QString, text);
        QFETCH(QString, reference);
        QFETCH(QRectF, rect);
        QFETCH(double, opacity);
        QFETCH(QPoint, shift);
        Layer layer = textLayer(Layer::Kind(kind), text, size);
        layer.reference = reference;
        // The rows of 72 and 90 pixels are bold and the smaller ones regular, so both weights are
        // compared.
        layer.bold = size >= 72;
        layer.opacity = opacity;
        // Paints the same scene twice with all settings alike; the flag picks how the text is
        // drawn, so any difference comes from the stamping.
        const auto paint = [&](bool stamped) {
            // Transparent premultiplied, like the compositor's text canvas;
            // opaque pixels below show the blending too.
            QImage image(800, 500, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.fillRect(QRect(0, 250, 800, 250), QColor(30, 90, 160));
            painter.setRenderHint(QPainter::TextAntialiasing);
            // Opacity and shift are set after the blue ground is filled, so the ground stays
            // opaque and in place and they act on the text alone.
            painter.setOpacity(opacity);
            painter.translate(shift);
            // The height passed is 1080 though the canvas has 500 rows, so each row's size is its
            // pixel size and the offsets are those of a full picture.
            if (stamped)
                layer_paint::drawTextBody(painter, layer, rect, 1080);
            else
                paintEachCopy(painter, layer, rect, 1080);
            return image;
        };
        const QImage stamped = paint(true), each = paint(false);
        QVERIFY(inkBox(each, Qt::transparent).height() > 100);  // the text is there to compare
        const int worst = worstDifference(stamped, each);
        // Opaque, the stamps land on exactly the same pixels and levels. A
        // translucent layer's opacity scales each stamp once where drawText
        // scales the colour before its coverage: a level or three of rounding.
        QVERIFY2(worst <= (opacity < 1 ? 3 : 0), qPrintable(QString("worst channel difference %1").arg(worst)));
    }

    // The colour of a translucent pixel must come back as it was saved. Were it multiplied by its
    // alpha of 40, the bytes 10, 20, 30 would turn into about 2, 3, 5. The pixel at 2, 1 is the
    // last of the picture, so its bytes close the data and also show that the rows have no padding
    // between them.
    void decodedPictureKeepsItsRgbaBytes() {
        QImage source(3, 2, QImage::Format_RGBA8888);
        source.fill(QColor(10, 20, 30, 40));
        source.setPixelColor(2, 1, QColor(250, 0, 5, 255));
        const QString path = dir.filePath("small.png");
        QVERIFY(source.save(path));
        const auto frame = decodeImage(path);
        QCOMPARE(frame->width, 3);
        QCOMPARE(frame->height, 2);
        const std::vector<uint8_t> first(frame->data.begin(), frame->data.begin() + 4);
        QCOMPARE(first, (std::vector<uint8_t>{10, 20, 30, 40}));
        const std::vector<uint8_t> last(frame->data.end() - 4, frame->data.end());
        QCOMPARE(last, (std::vector<uint8_t>{250, 0, 5, 255}));
    }

    // Pictures made here: the side rule accepts them, so the reader must too,
    // and large ones are kept just large enough to cover the output.
    void largePhotosAreReadAndScaledToTheOutput_data() {
        // The scaled picture keeps its shape and covers the output on both sides, so one side
        // matches and the other may exceed it. For 7360 x 4912 over 1920 x 1920 the height
        // decides: 7360 x 1920 / 4912 = 2876.9, rounded to 2877. For the portrait photo the width
        // does, and 2877 rows are more than the 1080 needed. An empty size means no scaling, and
        // small pictures are not enlarged.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("output");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("8192 x 8192 kept whole without an output")
            << QSize(8192, 8192) << "png" << QSize() << QSize(8192, 8192);
        QTest::newRow("36 MP photo covers 1920 x 1920")
            << QSize(7360, 4912) << "jpg" << QSize(1920, 1920) << QSize(2877, 1920);
        QTest::newRow("portrait photo covers 1920 x 1080")
            << QSize(4912, 7360) << "jpg" << QSize(1920, 1080) << QSize(1920, 2877);
        QTest::newRow("picture smaller than the output is kept")
            << QSize(640, 480) << "png" << QSize(1920, 1920) << QSize(640, 480);
    }
    void largePhotosAreReadAndScaledToTheOutput() {
        QFETCH(QSize, size);
        QFETCH(QString, format);
        QFETCH(QSize, output);
        QFETCH(QSize, decoded);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 10));
        picture.setPixelColor(size.width() / 2, size.height() / 2, QColor(10, 40, 200));
        const QString path = dir.filePath("foto." + format);
        QVERIFY(picture.save(path, nullptr, 60));
        // Frees the source before decoding, so that the two large pictures are not in memory
        // together; at 8192 x 8192 one takes 268,435,456 bytes.
        picture = QImage();
        const auto frame = decodeImage(path, output);
        QCOMPARE(QSize(frame->width, frame->height), decoded);
        const uint8_t* corner = frame->data.data();
        // JPEG does not keep colours exactly, hence the margin of 8. Bytes 0 and 2 are red and
        // blue, so swapped channels would fail by far, and the alpha of a picture without one must
        // be 255.
        QVERIFY2(qAbs(corner[0] - 200) < 8 && qAbs(corner[2] - 10) < 8 && corner[3] == 255, "colour kept");
    }

    // The content column says what to put on disk: "-" means no file at all, while an empty array
    // still creates a file of no bytes. The wide picture has no content here because the test
    // draws it itself.
    void unusablePicturesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("8193 x 10 picture") << "wide.png" << QByteArray();
        QTest::newRow("empty file") << "empty.png" << QByteArray("");
        QTest::newRow("text file") << "notes.png" << QByteArray("no es una imagen\n");
        QTest::newRow("missing file") << "missing.png" << QByteArray("-");
    }
    void unusablePicturesAreRefused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = dir.filePath(name);
        if (name == "wide.png") {
            // 8193 is one column over the largest side allowed. The file is a valid picture, so
            // its size is the reason for the refusal.
            QImage wide(8193, 10, QImage::Format_RGB32);
            wide.fill(Qt::red);
            QVERIFY(wide.save(path));
        } else if (content != "-") {
            // The file lives in this block and is closed at its end, which puts the bytes on disk
            // before decodeImage reads them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // All four causes must give the same message, so callers need a single case. QFAIL returns
        // from the test without throwing, so an accepted picture does not end up in the handler
        // below.
        try {
            decodeImage(path);
            QFAIL("accepted");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QString("Imagen inválida o demasiado grande"));
        }
    }
};

SORVANTA_TEST_MAIN(RenderTest, Offscreen)
#include "tst_render.moc"
