// Composition: caption filling, the lower-third band, the hall caption box,
// opacity, the Preview placeholder, that the compositor's caches and reused
// pictures give the pictures the plain layer-by-layer painting gives, and
// how unchanged pictures are shared and reused. Flattened runs compared
// with painting every layer, tick after tick, are in tst_flatten.cpp.
#include "support/TestMain.h"

#include "Comparisons.h"
#include "Pictures.h"
#include "PlainComposition.h"
#include "media/Media.h"
#include "scene/Compositor.h"
#include "scene/Overlay.h"
#include "scene/copyToFrame.h"

using namespace scene_test;

// Scenes are built in memory from a few layers, composed by a Compositor, and judged from the
// returned QImage: where its ink lies, how bright its red gets, how far it differs from a plainly
// painted picture, or whether two images share one block of memory. Qt Test runs a slot once per
// row of the table filled by the slot of the same name ending in _data. Many slots use the one
// compositor member, so its caches carry over between rows and slots; those checking sharing or a
// paused video build fresh ones. Where ticks matter, beginTick() comes before the tick's compose()
// calls. The metatype declaration lets a frame format be a table column.
Q_DECLARE_METATYPE(orvessa::Frame::Format)

class ComposeTest : public QObject {
    Q_OBJECT

    Compositor compositor;

private slots:
    // With a separator of line feeds, the newest phrase goes to the reference and the older ones
    // stay in the text, joined by the separator. With a single space everything stays in the text.
    void captionFilling_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("onScreen");  // the caption text is not empty
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reference");
        const QStringList three{"Uno", "dos", "tres"};
        QTest::newRow("single space keeps the whole caption in text") << three << " " << true << true << "Uno dos tres"
                                                                      << "";
        QTest::newRow("line feed puts the newest phrase in reference") << three << "\n"
                                                                       << true << true << "Uno\ndos"
                                                                       << "tres";
        // Text, one line feed and reference put together give back the full caption: "Uno\n\ndos"
        // + "\n" + "\ntres" is the three phrases joined by "\n\n". The extra line feed at the
        // front of the reference therefore keeps the blank line.
        QTest::newRow("blank line precedes the newest phrase with a line feed") << three << "\n\n"
                                                                                << true << true << "Uno\n\ndos"
                                                                                << "\ntres";
        // With no older phrase to leave behind, the newest one is not moved to the reference, even
        // though the separator is a line feed.
        QTest::newRow("one phrase stays in text") << QStringList{"Uno"} << "\n"
                                                  << true << true << "Uno"
                                                  << "";
        // The caption text is not empty here, so the show flag alone has to empty both fields.
        QTest::newRow("hidden captions leave the layer empty") << three << "\n"
                                                               << false << true << ""
                                                               << "";
        // A pause empties the caption text and keeps the phrases.
        for (const char* separator : {" ", "\n", "\n\n"})
            QTest::addRow("phrases kept off screen, separator %d", int(qstrlen(separator)))
                << three << separator << true << false << ""
                << "";
    }
    void captionFilling() {
        QFETCH(QStringList, lines);
        QFETCH(QString, separator);
        QFETCH(bool, show);
        QFETCH(bool, onScreen);
        QFETCH(QString, text);
        QFETCH(QString, reference);
        Layer layer = layerOf(Layer::Subtitle, QRectF(0, 0, 1, 1));
        // Stale values in both fields prove that fillCaptions() overwrites them in every row, also
        // where the expected result is empty.
        layer.text = "old";
        layer.reference = "old";
        // The caption text is joined with plain spaces whatever the separator is, so the line
        // breaks expected in the rows can only come from the phrases and the separator. An empty
        // text beside a full list of phrases is the paused state.
        const Captions captions{onScreen ? lines.join(" ") : QString(), lines, show, separator};
        fillCaptions(layer, captions, false);
        QCOMPARE(layer.text, text);
        QCOMPARE(layer.reference, reference);
    }

    void previewShowsThePlaceholderCaptionOnly() {
        Layer layer = layerOf(Layer::Subtitle, QRectF(0, 0, 1, 1));
        fillCaptions(layer, Captions{}, true);
        QVERIFY(layer.text.startsWith("Aquí aparecerá la traducción en vivo"));
        // The same layer still holds the placeholder from the call above, so this also checks that
        // it is cleared once the preview flag is off.
        fillCaptions(layer, Captions{}, false);
        QVERIFY(layer.text.isEmpty());
        // The layer enters the scene with empty text. Ink in the first picture therefore has to
        // come from what compose() does for Preview, not from what was left in the layer.
        SceneDef scene{"s", {layer}};
        Composition c{640, 360, {}, false, false, true, nullptr, Captions{}};
        QVERIFY(!inkBox(compositor.compose(scene, c), Qt::black).isNull());
        // Nothing but the flag changes between the two pictures, so a compositor that reused the
        // first one regardless of the flag would fail here.
        c.preview = false;
        QVERIFY(inkBox(compositor.compose(scene, c), Qt::black).isNull());
    }

    // A source down says so on Preview's placeholder only: a Program paints
    // the bare placeholder whatever the window wrote on the source.
    void sourceStatusOnPreviewOnly_data() {
        // The last column, words, tells whether anything other than black may show in the picture.
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("hall");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("words");
        const QString down = "No se pudo conectar\nreintentando…";
        QTest::newRow("Preview shows the name and the status") << true << false << down << true;
        QTest::newRow("Preview without a status shows the bare placeholder") << true << false << "" << false;
        QTest::newRow("the stream Program never shows the status") << false << false << down << false;
        QTest::newRow("the hall Program never shows the status") << false << true << down << false;
    }
    void sourceStatusOnPreviewOnly() {
        QFETCH(bool, preview);
        QFETCH(bool, hall);
        QFETCH(QString, status);
        QFETCH(bool, words);
        Layer layer = layerOf(Layer::Video, QRectF(0, 0, 1, 1));
        // The name is set in every row, so the Preview row without a status also proves that a
        // name alone paints nothing.
        layer.name = "rtmp://127.0.0.1/culto";
        layer.media = std::make_shared<Media>(64, 36, nullptr, "", true, false);  // not polled: no picture yet
        layer.media->status = status;
        const SceneDef scene{"s", {layer}};
        const Composition c{640, 360, {}, false, hall, preview, nullptr, Captions{}};
        const QImage image = compositor.compose(scene, c);
        // A bare placeholder has to leave no ink at all, which means it is as black as an empty
        // picture; any ink found is the words.
        QCOMPARE(!inkBox(image, Qt::black).isNull(), words);
    }

    // Both rows fit 4 % and 78 % of the size for the corner and 92 % by 15 % for the extent, cut
    // down to whole pixels. In portrait 0.78 x 1920 = 1497.6 gives 1497, where rounding would give
    // 1498.
    void bandGeometry_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("band");
        QTest::newRow("landscape band at 76,842 sized 1766 x 162") << QSize(1920, 1080) << QRect(76, 842, 1766, 162);
        QTest::newRow("portrait band at 43,1497 sized 993 x 288") << QSize(1080, 1920) << QRect(43, 1497, 993, 288);
    }
    void bandGeometry() {
        QFETCH(QSize, size);
        QFETCH(QRect, band);
        QCOMPARE(Overlay::bandRect(size.width(), size.height()), band);
        const Composition c{size.width(), size.height(), {}, true, false, false, nullptr, Captions{}};
        const QImage image = compositor.compose(SceneDef{}, c);
        // (12, 48, 88) at alpha 235 over black.
        const QColor fill = image.pixelColor(band.center());
        // Over black each channel is scaled by 235 / 255: 12 becomes 11.06, 48 becomes 44.2 and 88
        // becomes 81.1. The tolerance of one level absorbs how the blend rounds.
        QVERIFY(qAbs(fill.red() - 11) <= 1 && qAbs(fill.green() - 44) <= 1 && qAbs(fill.blue() - 81) <= 1);
        // The ink box must equal the band exactly, so the painted band neither spills over its
        // rectangle nor falls short of it. There is no title, so no letters are involved.
        QCOMPARE(inkBox(image, Qt::black), band);
    }

    // A title brings the band with it even when the band is unchecked, so only the row with
    // neither has an empty picture.
    void bandRules_data() {
        QTest::addColumn<bool>("band");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<bool>("text");
        QTest::newRow("band unchecked with a title still shows band and title")
            << false << "Pastor Juan" << true << true;
        QTest::newRow("band checked without a title shows an empty band") << true << "" << true << false;
        QTest::newRow("neither shows nothing") << false << "" << false << false;
    }
    void bandRules() {
        QFETCH(bool, band);
        QFETCH(QString, title);
        QFETCH(bool, drawn);
        QFETCH(bool, text);
        const Composition c{1280, 720, title, band, false, false, nullptr, Captions{}};
        const QImage image = compositor.compose(SceneDef{}, c);
        const QRect area = Overlay::bandRect(1280, 720);
        // Equality with the whole band rectangle also catches a title that runs out of the band,
        // since that would make the ink box larger.
        QCOMPARE(inkBox(image, Qt::black) == area, drawn);
        // The band's own red is only about 11, so a value above 200 cannot come from the fill.
        QCOMPARE(maxRed(image, area) > 200, text);  // white title letters
        // The same band and title with only the hall flag added must leave the picture black: the
        // lower third never reaches the hall.
        Composition hall = c;
        hall.hall = true;
        QVERIFY(inkBox(compositor.compose(SceneDef{}, hall), Qt::black).isNull());
    }

    void hallCaptionAppearsInItsBoxWithShadow() {
        // The box is 5 % in from the sides and 12.5 % from the top and bottom: 0.05 x 1920 = 96,
        // 0.125 x 1080 = 135, leaving 1728 x 810.
        QCOMPARE(Overlay::hallCaptionRect(1920, 1080), QRect(96, 135, 1728, 810));
        // A mid grey ground makes both the white letters and their black shadow count as ink; over
        // black the shadow could not be seen.
        const QColor grey(100, 100, 100);
        Layer ground = layerOf(Layer::Color, QRectF(0, 0, 1, 1));
        ground.fill = grey;
        // Band and title are set on purpose. At this size the band would reach from row 842 to row
        // 1003, well below the caption box, so painting it would break the containment check
        // below.
        Composition c{1920, 1080, "ignored", true, true, false, nullptr, threePhrases(" ")};
        const QImage image = compositor.compose(SceneDef{"s", {ground}}, c);
        const QRect ink = inkBox(image, grey);
        QVERIFY(!ink.isNull());
        // The four extra pixels to the right and at the bottom leave room for the shadow, which
        // may pass the edge of the box on those sides only.
        QVERIFY(QRect(96, 135, 1728 + 4, 810 + 4).contains(ink));
        QCOMPARE(maxRed(image, ink), 255);
        int darkest = 255;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            for (int x = ink.left(); x <= ink.right(); ++x) darkest = std::min(darkest, qRed(image.pixel(x, y)));
        QVERIFY(darkest < 40);  // the black shadow copy
        // Centred both ways in the box.
        QVERIFY(qAbs((ink.top() - 135) - (945 - ink.bottom())) <= 12);
        // The left margin is compared with the right one, 1824 being 96 + 1728, as 945 above is
        // 135 + 810. Ink is measured, not text lines, and the shadow falls to one side, so the
        // margins may differ by up to 12 pixels.
        QVERIFY(qAbs((ink.left() - 96) - (1824 - ink.right())) <= 12);
    }

    void hallCaptionRules_data() {
        QTest::addColumn<bool>("subtitleLayer");
        QTest::addColumn<bool>("show");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("scene without subtitle layer shows the caption") << false << true << "Aleluya" << true;
        QTest::newRow("hidden subtitle layer still suppresses the box") << true << true << "Aleluya" << false;
        QTest::newRow("captions switched off show nothing") << false << false << "Aleluya" << false;
        QTest::newRow("no caption shows nothing") << false << true << "" << false;
    }
    void hallCaptionRules() {
        QFETCH(bool, subtitleLayer);
        QFETCH(bool, show);
        QFETCH(QString, text);
        QFETCH(bool, drawn);
        SceneDef scene;
        if (subtitleLayer) {
            scene.layers.push_back(layerOf(Layer::Subtitle, QRectF(0, 0, 1, 1)));
            // An invisible layer paints nothing itself, so any ink would have to be the hall box.
            // Its mere presence in the scene must keep the box away.
            scene.layers.back().visible = false;
        }
        // The phrase list always has one entry, so in the row without a caption it holds one empty
        // phrase rather than being empty.
        const Composition c{960, 540, {}, false, true, false, nullptr, Captions{text, {text}, show, " "}};
        QCOMPARE(!inkBox(compositor.compose(scene, c), Qt::black).isNull(), drawn);
    }

    void layerOpacityIsApplied() {
        Layer white = layerOf(Layer::Color, QRectF(0, 0, 0.5, 1));
        white.fill = Qt::white;
        white.opacity = 0.5;
        Layer hidden = layerOf(Layer::Color, QRectF(0.5, 0, 0.5, 1));
        hidden.fill = Qt::white;
        hidden.opacity = 0;
        const QImage image = compositor.compose(SceneDef{"s", {white, hidden}}, at(100, 50));
        // Half of white over black is 127.5, so both 127 and 128 are right. The pixel at x = 10
        // lies in the left layer, which covers columns 0 to 49; x = 80 below lies in the one with
        // opacity 0.
        QVERIFY(qAbs(qRed(image.pixel(10, 10)) - 128) <= 1);
        QCOMPARE(image.pixelColor(80, 10), QColor(Qt::black));
    }

    // Each row is a scene the caches and shortcuts must paint exactly as the
    // plain painting does (text edges may round by a level or two).
    // Rows with a delivered format paint the camera from the pixels a source
    // delivers in that format, and compare with the plain painting of the
    // same picture as an RGBA frame.
    void picturesMatchPlainPainting_data() {
        // The variant picks a case of the switch in picturesMatchPlainPainting(). Several rows
        // reuse a variant with another delivered format, so a new case needs a row here and a
        // changed case affects all its rows.
        QTest::addColumn<int>("variant");
        QTest::addColumn<orvessa::Frame::Format>("delivered");
        const auto rgba = orvessa::Frame::Format::Rgba, rgb32 = orvessa::Frame::Format::Rgb32,
                   argb32 = orvessa::Frame::Format::Argb32;
        QTest::newRow("full-frame camera under picture, texts and band") << 0 << rgba;
        QTest::newRow("camera scaled from 1280 x 720 with cover picture") << 1 << rgba;
        QTest::newRow("translucent text, verse and subtitle pair") << 2 << rgba;
        QTest::newRow("camera with transparent pixels over a colour") << 3 << rgba;
        QTest::newRow("hall scene with captions") << 4 << rgba;
        QTest::newRow("layers hidden under an opaque full-frame photo") << 5 << rgba;
        QTest::newRow("camera and placeholders far off the frame") << 6 << rgba;
        QTest::newRow("opaque delivered camera, full frame") << 0 << rgb32;
        QTest::newRow("opaque delivered camera, scaled, cover picture") << 1 << rgb32;
        QTest::newRow("opaque delivered camera under translucent texts") << 2 << rgb32;
        QTest::newRow("opaque delivered camera under a full-frame photo") << 5 << rgb32;
        QTest::newRow("delivered camera with alpha over a colour") << 3 << argb32;
        QTest::newRow("delivered camera with alpha, full frame") << 0 << argb32;
        QTest::newRow("delivered camera with alpha, scaled") << 1 << argb32;
        QTest::newRow("camera at its fitted size, centred in a taller box") << 7 << rgba;
        QTest::newRow("opaque delivered camera at its fitted size, centred") << 7 << rgb32;
        QTest::newRow("opaque delivered camera fitted into a box twice as wide") << 8 << rgb32;
    }
    void picturesMatchPlainPainting() {
        QFETCH(int, variant);
        QFETCH(orvessa::Frame::Format, delivered);
        // The colours depend on the position, so a misplaced picture cannot pass: a shift of a
        // single column turns 255 into 0 where the pattern wraps, far beyond the three levels
        // allowed.
        const auto full = frameOf(1920, 1080, [](int x, int y) { return QColor(x % 256, y % 256, (x + y) % 256); });
        const auto small = frameOf(1280, 720, [](int x, int y) { return QColor(y % 256, x % 256, 90); });
        // The left half is fully transparent and the right half is red at alpha 128. Over the blue
        // layer of case 3 the left must stay blue and the right become about (128, 0, 127).
        const auto holes = frameOf(1920, 1080, [](int x, int) { return QColor(255, 0, 0, x < 960 ? 0 : 128); });
        const auto fitted = frameOf(960, 540, [](int x, int y) { return QColor(x % 256, 200, y % 256); });
        const auto logo = frameOf(300, 200, [](int x, int y) { return QColor(x % 256, 40, y % 256, (x * y) % 256); });
        SceneDef scene;
        Composition c{1920, 1080, "Pastor Juan Pérez", true, false, false, full.get(), threePhrases("\n")};
        Layer camera = layerOf(Layer::Camera, QRectF(0, 0, 1, 1));
        Layer picture = layerOf(Layer::Image, QRectF(0.7, 0.05, 0.25, 0.3));
        picture.image = logo;
        Layer text = layerOf(Layer::Text, QRectF(0.05, 0.05, 0.6, 0.2));
        text.text = "Bienvenidos al culto";
        Layer verse = layerOf(Layer::Verse, QRectF(0.1, 0.3, 0.8, 0.3));
        verse.text = "Porque de tal manera amó Dios al mundo";
        verse.reference = "Juan 3:16";
        Layer subtitle = layerOf(Layer::Subtitle, QRectF(0.05, 0.62, 0.9, 0.3));
        switch (variant) {
        case 0:
            scene.layers = {camera, picture, text, subtitle};
            break;
        case 1:
            c.camera = small.get();
            picture.cover = true;
            // The box is 1536 x 864 pixels, the camera's own aspect, so the 1280 x 720 frame is
            // enlarged 1.2 times both ways.
            camera.rect = QRectF(0.1, 0.1, 0.8, 0.8);
            scene.layers = {camera, picture};
            break;
        case 2:
            text.opacity = 0.6;
            subtitle.opacity = 0.8;
            scene.layers = {camera, text, verse, subtitle};
            break;
        case 3: {
            Layer colour = layerOf(Layer::Color, QRectF(0, 0, 1, 1));
            colour.fill = Qt::blue;
            c.camera = holes.get();
            scene.layers = {colour, camera};
            // Without band and title, the blend of camera and colour stays visible over the whole
            // picture.
            c.band = false;
            c.title.clear();
            break;
        }
        case 4:
            scene = defaultScene(1);
            c.hall = true;
            break;
        case 5: {
            // A photo of the output's aspect, fitted: it covers every pixel.
            Layer photo = layerOf(Layer::Image, QRectF(0, 0, 1, 1));
            photo.image = frameOf(480, 270, [](int x, int y) { return QColor(x % 256, y % 256, 30); });
            Layer veil = layerOf(Layer::Color, QRectF(0, 0, 1, 1));
            veil.fill = QColor(0, 0, 255, 90);
            // Camera, text and picture lie below the photo and cannot show, while the translucent
            // veil and the verse come after it and must. Moving the photo in this list changes
            // what the case tests.
            scene.layers = {camera, text, picture, photo, veil, verse};
            break;
        }
        case 6: {
            Layer ground = layerOf(Layer::Color, QRectF(0, 0, 1, 1));
            ground.fill = Qt::darkGreen;
            // These positions do not fit a 32-bit int once turned into pixels: 3e7 x 1920 is
            // 5.76e10, against a limit of 2147483647. Nothing of the far layers may show on the
            // green ground.
            Layer far = layerOf(Layer::Camera, QRectF(3e7, 0, 1, 1));
            Layer video = layerOf(Layer::Video, QRectF(-3e7, 2e9, 1, 1));
            Layer screen = layerOf(Layer::Screen, QRectF(1e300, -1e300, 1e300, 1));
            Layer farText = layerOf(Layer::Text, QRectF(5e8, 0.1, 0.5, 0.5));
            farText.text = "lejos";
            scene.layers = {ground, far, video, screen, farText};
            break;
        }
        case 7: {
            // Delivered at the size the box fits it to: 960 x 540 in a
            // 960 x 810 box lands 135 rows down, 1:1.
            Layer ground = layerOf(Layer::Color, QRectF(0, 0, 1, 1));
            ground.fill = Qt::darkGreen;
            c.camera = fitted.get();
            // The box starts at (240, 135), so the picture fills rows 270 to 809 with ground
            // showing above and below it inside the box.
            camera.rect = QRectF(0.125, 0.125, 0.5, 0.75);
            scene.layers = {ground, camera};
            break;
        }
        case 8:
            // Fitted into a box twice the picture's width and centred on it:
            // the frame lands on the whole picture, 1:1.
            camera.rect = QRectF(-0.5, 0, 2, 1);
            // In pixels the box runs from -960 to 2880. Its height limits the fit to a scale of 1,
            // and centring puts the picture's left edge at -960 + 960 = 0.
            scene.layers = {camera};
            c.band = false;
            c.title.clear();
            break;
        }
        Composition fastRules = c;
        // The composition keeps only a pointer to its camera, so this frame has to stay alive
        // until the last tick. The plain painting goes on using c with the RGBA frame.
        const orvessa::Frame deliveredCamera = c.camera ? deliveredAs(*c.camera, delivered) : orvessa::Frame();
        if (delivered != orvessa::Frame::Format::Rgba) fastRules.camera = &deliveredCamera;
        // The first tick paints every layer; the second flattens the
        // unchanged ones; the third reuses what the second made.
        QImage fast;
        for (int tick = 0; tick < 3; ++tick) {
            compositor.beginTick();
            const QImage picture = compositor.compose(scene, fastRules);
            QCOMPARE(picture.size(), QSize(1920, 1080));
            // Only the third tick is held to the exact bytes of the one before. The second may
            // round differently from the first, because it is where flattening starts.
            if (tick == 2) QCOMPARE(picture, fast);  // cached pictures repaint the same
            fast = picture;
            const auto [worst, many] = difference(fast, withBandOf(plainComposition(scene, c), fast, c));
            // Translucent pixels are stored premultiplied once more in a cached
            // picture: a level or three of rounding, never a misplaced layer.
            QVERIFY2(worst <= 3,
                     qPrintable(QString("tick %1: worst %2, %3 pixels beyond 2").arg(tick).arg(worst).arg(many)));
        }
    }

    // Preview and a Program showing the same unchanged layers at the same
    // size share one picture; painting on what was handed out (the fade does)
    // leaves the next frame untouched.
    void previewAndProgramShareOnePicture() {
        Layer ground = layerOf(Layer::Color, QRectF(0, 0, 1, 1));
        ground.fill = QColor(30, 60, 90);
        Layer text = layerOf(Layer::Text, QRectF(0.05, 0.05, 0.6, 0.2));
        text.text = "Bienvenidos";
        const SceneDef scene{"s", {ground, text}};
        Composition program{640, 360, "Título", true, false, false, nullptr, Captions{}};
        Composition preview = program;
        preview.preview = true;
        // A local compositor hides the shared member, so that no picture cached by an earlier slot
        // takes part.
        Compositor compositor;
        QImage previewImage, programImage;
        for (int tick = 0; tick < 3; ++tick) {
            compositor.beginTick();
            compositor.compose(previewImage, scene, preview);
            compositor.compose(programImage, scene, program);
        }
        // Equal addresses mean one picture in memory, not two that look alike. constBits() is
        // needed because the non-const bits() would detach a shared QImage and so spoil the check.
        QCOMPARE(previewImage.constBits(), programImage.constBits());
        QCOMPARE(programImage, Compositor(false).compose(scene, program));
        // copy() makes a deep copy, so the reference shares no memory with the pictures painted on
        // next.
        const QImage before = programImage.copy();
        {
            // The inner block ends the painter before the image is composed into again. Starting
            // to paint detaches the image from the shared data, so Preview's copy and the cached
            // picture must keep their pixels.
            QPainter fade(&programImage);
            fade.fillRect(programImage.rect(), Qt::red);
        }
        compositor.beginTick();
        compositor.compose(programImage, scene, program);
        QCOMPARE(programImage, before);
        QCOMPARE(previewImage, before);
        // Under a live camera too, within one tick.
        auto frame = solidFrame(640, 360, Qt::red);
        program.camera = preview.camera = frame.get();
        const SceneDef live{"s", {layerOf(Layer::Camera, QRectF(0, 0, 1, 1)), text}};
        for (int tick = 0; tick < 3; ++tick) {
            // One red byte of another pixel flips its lowest bit each tick, 255 to 254, while the
            // frame object stays the same. Both pictures are composed after the change, so within
            // the tick they can still share.
            frame->data[size_t(tick) * 4] ^= 1;
            compositor.beginTick();
            compositor.compose(previewImage, live, preview);
            compositor.compose(programImage, live, program);
            QCOMPARE(previewImage.constBits(), programImage.constBits());
            QVERIFY(difference(programImage, Compositor(false).compose(live, program)).first <= 3);
        }
    }

    // A video whose source shows no new picture is flattened with the
    // layers around it like any unchanged layer; the tick after its source
    // delivers again it is painted live.
    void pausedVideoIsStaticUntilItPlaysAgain() {
        const auto media = std::make_shared<Media>(320, 180, nullptr, "", true, false);
        // Polls the source until its frame count grows and gives up after ten seconds. Nothing
        // else in this slot polls the media, so not calling this is what pauses the video.
        const auto next = [&media] {
            const int frames = media->frames;
            return QTest::qWaitFor([&] { return (media->poll(), media->frames > frames); }, 10000);
        };
        Layer ground = layerOf(Layer::Color, QRectF(0, 0, 1, 1));
        ground.fill = QColor(30, 60, 90);
        Layer video = layerOf(Layer::Video, QRectF(0.1, 0.1, 0.6, 0.6));
        video.media = media;
        Layer text = layerOf(Layer::Text, QRectF(0.05, 0.5, 0.9, 0.4));
        text.text = "Bienvenidos";
        const SceneDef scene{"s", {ground, video, text}};
        Compositor flat, plain(false);
        // Composes the scene once with both compositors in a new tick and returns the flattening
        // one's picture with its worst difference from the plain one.
        const auto tick = [&] {
            flat.beginTick();
            plain.beginTick();
            const QImage got = flat.compose(scene, at(320, 180)), expected = plain.compose(scene, at(320, 180));
            return std::pair{got, difference(got, expected).first};
        };
        for (int playing = 0; playing < 3; ++playing) {
            QVERIFY(next());
            QVERIFY(tick().second <= 3);
        }
        // Paused: after a tick to settle, the whole picture is the cached one.
        tick();
        const auto [still, stillWorst] = tick();
        // With nothing live left in the scene there is no run to blend over a moving picture, so
        // not even one level of rounding is allowed.
        QCOMPARE(stillWorst, 0);
        const auto [again, againWorst] = tick();
        // The same address shows that the picture was handed out again and not repainted with
        // equal pixels.
        QCOMPARE(again.constBits(), still.constBits());
        QVERIFY(next());
        const auto [resumed, resumedWorst] = tick();
        // The still picture is held all along, so its memory cannot have been freed and given to
        // the new one; a different address therefore means a different picture.
        QVERIFY(resumed.constBits() != still.constBits());
        QVERIFY(resumedWorst <= 3);
    }

    void changesShowOnTheNextPicture() {
        auto frame = solidFrame(1280, 720, Qt::red);
        Layer camera = layerOf(Layer::Camera, QRectF(0, 0, 1, 1));
        Layer text = layerOf(Layer::Text, QRectF(0, 0, 0.5, 0.5));
        text.background = QColor(0, 0, 0, 0);
        text.text = "A";
        Layer picture = layerOf(Layer::Image, QRectF(0.5, 0.5, 0.5, 0.5));
        picture.image = solidFrame(10, 10, Qt::green);
        SceneDef scene{"s", {camera, text, picture}};
        const Composition c{1920, 1080, {}, false, false, false, frame.get(), Captions{}};
        compositor.beginTick();
        const QImage first = compositor.compose(scene, c);
        QCOMPARE(first.pixelColor(1900, 10), QColor(Qt::red));
        // The source rewrites its frame in place between ticks.
        std::fill(frame->data.begin(), frame->data.end(), uint8_t(255));
        scene.layers[1].text = "B";
        scene.layers[2].image = solidFrame(10, 10, Qt::blue);
        compositor.beginTick();
        const QImage second = compositor.compose(scene, c);
        // This pixel lies right of the text box and above the picture, so the camera alone decides
        // its colour.
        QCOMPARE(second.pixelColor(1900, 10), QColor(Qt::white));
        // The centre of the picture's box. The square image fitted into 960 x 540 covers 540 x 540
        // in the middle, columns 1170 to 1709, so this pixel is inside it.
        QCOMPARE(second.pixelColor(1440, 810), QColor(Qt::blue));
        QVERIFY(second.copy(0, 0, 960, 540) != first.copy(0, 0, 960, 540));
    }

    void heldPicturesAreNeverRepainted() {
        Layer colour = layerOf(Layer::Color, QRectF(0, 0, 1, 1));
        colour.fill = Qt::red;
        SceneDef scene{"s", {colour}};
        QImage target;
        compositor.compose(target, scene, at(320, 180));
        // Copying a QImage shares its pixels, so from here on target and shown are one block of
        // memory until one of them is given another.
        const QImage shown = target;  // a monitor keeps showing it
        scene.layers[0].fill = Qt::green;
        for (int i = 0; i < 4; ++i) {
            compositor.compose(target, scene, at(320, 180));
            QCOMPARE(target.pixelColor(5, 5), QColor(Qt::green));
            QCOMPARE(shown.pixelColor(5, 5), QColor(Qt::red));
        }
        // After the loop target no longer shares its pixels with shown, which still holds the red
        // picture.
        const uchar* bits = target.constBits();
        compositor.compose(target, scene, at(320, 180));
        QCOMPARE(target.constBits(), bits);  // a target nobody shares is painted in place
    }

    void rgbaBytesForTheOutputs() {
        Layer colour = layerOf(Layer::Color, QRectF(0, 0, 0.5, 1));
        colour.fill = QColor(10, 20, 30);
        const QImage image = compositor.compose(SceneDef{"s", {colour}}, at(7, 3));
        orvessa::Frame frame;
        copyToFrame(image, frame);
        QCOMPARE(frame.width, 7);
        QCOMPARE(frame.height, 3);
        // The first four bytes are the top left pixel in the order red, green, blue, alpha.
        const std::vector<uint8_t> first(frame.data.begin(), frame.data.begin() + 4);
        QCOMPARE(first, (std::vector<uint8_t>{10, 20, 30, 255}));
        // The last four bytes are the bottom right pixel, which the half-width layer does not
        // reach: black, yet with full alpha.
        const std::vector<uint8_t> last(frame.data.end() - 4, frame.data.end());
        QCOMPARE(last, (std::vector<uint8_t>{0, 0, 0, 255}));
        QImage rgba(2, 1, QImage::Format_RGBA8888);
        rgba.fill(QColor(1, 2, 3));
        // The frame still holds the 7 x 3 picture, 84 bytes. Comparing the whole vector shows that
        // it shrinks to the 2 x 1 x 4 = 8 bytes of the new one, with nothing left over.
        copyToFrame(rgba, frame);
        QCOMPARE(frame.data, (std::vector<uint8_t>{1, 2, 3, 255, 1, 2, 3, 255}));
    }
};

// The class is declared in a source file, so the moc output is included below, after the full
// declaration it depends on.
SORVANTA_TEST_MAIN(ComposeTest, Offscreen)
#include "tst_compose.moc"
