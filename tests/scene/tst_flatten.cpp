// Flattened runs of unchanged layers: tick after tick they give what painting
// every layer every frame gives, and what the reference painter gives, with
// pictures reused as the window reuses them.
#include "support/TestMain.h"

#include "Comparisons.h"
#include "Pictures.h"
#include "PlainComposition.h"
#include "scene/Compositor.h"

using namespace scene_test;

class FlattenTest : public QObject {
    Q_OBJECT

private slots:
    // Scenes composed tick after tick by a flattening compositor, by one that
    // paints every layer every frame and by the reference painter, while the
    // camera's frame changes every tick; the change of the row is made on the
    // fourth tick. Where nothing is live (the first tick paints every layer,
    // a static scene is one cached picture) the bytes are the same; runs
    // flattened above a live layer blend as one picture: a level or three of
    // rounding, never a misplaced layer.
    void flattenedRunsPaintWhatTheLayersPaint_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("change");
        const std::pair<const char*, const char*> rows[] = {
            {"static", "none"},        {"static", "text"},      {"bottom", "none"},       {"bottom", "move"},
            {"bottom", "hide"},        {"middle", "none"},      {"middle", "colour"},     {"top", "none"},
            {"top", "move"},           {"two", "text"},         {"hall", "captions"},     {"bands", "none"},
            {"bands", "text"},         {"faint texts", "none"}, {"veils", "none"},        {"veils", "colour"},
            {"alpha picture", "move"}, {"sixteen", "none"},     {"camera alone", "none"}, {"top", "pip"},
            {"middle", "pip"},
        };
        for (const auto& [layout, change] : rows)
            QTest::addRow("%s, change %s", layout, change) << QString(layout) << QString(change);
    }
    void flattenedRunsPaintWhatTheLayersPaint() {
        QFETCH(QString, layout);
        QFETCH(QString, change);
        auto camera = frameOf(1280, 720, [](int x, int y) { return QColor(x % 256, y % 256, (x * y) % 256); });
        const auto logo = frameOf(300, 200, [](int x, int y) { return QColor(x % 256, 40, y % 256, (x * y) % 256); });
        const auto photo = frameOf(160, 90, [](int x, int y) { return QColor(200, x % 256, y % 256); });
        Layer full = layerOf(Layer::Camera, QRectF(0, 0, 1, 1));
        Layer pip = layerOf(Layer::Camera, QRectF(0.55, 0.5, 0.4, 0.4));
        Layer ground = layerOf(Layer::Color, QRectF(0, 0, 1, 1));
        ground.fill = QColor(30, 60, 90);
        Layer veil = layerOf(Layer::Color, QRectF(0.1, 0.1, 0.6, 0.5));
        veil.fill = QColor(200, 20, 20, 120);
        Layer cover = layerOf(Layer::Color, QRectF(0.3, 0.2, 0.2, 0.3));
        cover.fill = QColor(10, 200, 10);
        Layer picture = layerOf(Layer::Image, QRectF(0.62, 0.05, 0.3, 0.3));
        picture.image = logo;
        Layer still = layerOf(Layer::Image, QRectF(0.05, 0.6, 0.3, 0.3));
        still.image = photo;
        still.opacity = 0.7;
        Layer text = layerOf(Layer::Text, QRectF(0.05, 0.05, 0.6, 0.2));
        text.text = "Bienvenidos al culto";
        Layer verse = layerOf(Layer::Verse, QRectF(0.2, 0.3, 0.7, 0.35));
        verse.text = "Porque de tal manera amó Dios al mundo";
        verse.reference = "Juan 3:16";
        Layer faint = layerOf(Layer::Text, QRectF(0.4, 0.7, 0.5, 0.2));
        faint.text = "Ofrenda";
        faint.opacity = 0.6;
        Layer subtitle = layerOf(Layer::Subtitle, QRectF(0.05, 0.62, 0.9, 0.3));
        // Band-like boxes behind outlined text, overlapping one another.
        Layer band = layerOf(Layer::Text, QRectF(0.0, 0.7, 1.0, 0.2));
        band.text = "Pastor Juan Pérez";
        band.background = QColor(12, 48, 88, 204);  // 80 %
        Layer box = layerOf(Layer::Verse, QRectF(0.1, 0.55, 0.8, 0.3));
        box.text = "Porque de tal manera amó Dios al mundo";
        box.reference = "Juan 3:16";
        box.background = QColor(0, 0, 0, 128);  // 50 %
        box.opacity = 0.9;
        Layer corner = layerOf(Layer::Text, QRectF(0.55, 0.6, 0.4, 0.35));
        corner.text = "Anuncios";
        corner.background = QColor(200, 180, 20, 166);  // 65 %
        corner.color = QColor(250, 250, 200, 220);
        SceneDef scene;
        Composition c{1920, 1080, "Pastor Juan Pérez", true, false, false, camera.get(), threePhrases("\n")};
        if (layout == "static") scene.layers = {ground, veil, picture, text, cover, verse, still, subtitle};
        if (layout == "bottom") scene.layers = {full, veil, text, picture, cover, verse, still, faint, subtitle};
        if (layout == "middle") scene.layers = {ground, picture, text, veil, pip, verse, cover, subtitle};
        if (layout == "top") scene.layers = {ground, veil, text, picture, verse, still, pip};
        if (layout == "two") scene.layers = {full, veil, text, verse, pip, still, faint, cover, subtitle};
        if (layout == "hall") {
            scene = defaultScene(1);
            scene.layers.insert(scene.layers.begin() + 1, pip);
            c.hall = true;
        }
        if (layout == "bands") scene.layers = {full, box, band, corner, subtitle};
        if (layout == "faint texts") {
            Layer faintVerse = verse, faintBand = band, faintBox = corner;
            faintVerse.opacity = 0.5;
            faintBand.opacity = 0.75;
            faintBox.opacity = 0.35;
            scene.layers = {full, faintVerse, faint, faintBand, faintBox};
        }
        if (layout == "veils") {
            Layer second = veil, third = veil;
            second.rect.translate(0.2, 0.2);
            second.fill = QColor(20, 200, 220, 90);
            third.rect.translate(0.1, 0.3);
            third.fill = QColor(250, 250, 250, 200);
            third.opacity = 0.5;
            scene.layers = {full, veil, second, third, text};
        }
        if (layout == "alpha picture") {
            Layer scaled = picture;
            scaled.rect = QRectF(0.2, 0.3, 0.45, 0.5);
            scaled.opacity = 0.8;
            scene.layers = {full, box, picture, scaled, still, veil};
        }
        if (layout == "camera alone") scene.layers = {full};  // and the band with its title
        if (layout == "sixteen") {
            // Sixteen translucent layers over the same pixels: the rounding
            // of the blends adds up most here.
            scene.layers = {full};
            for (int i = 0; i < 16; ++i) {
                Layer layer = i % 4 == 0 ? veil : i % 4 == 1 ? box : i % 4 == 2 ? band : still;
                layer.rect.translate(0.01 * i, 0.005 * i);
                if (i % 4 == 0) layer.fill = QColor(20 * i, 250 - 10 * i, 100, 60 + 10 * i);
                scene.layers.push_back(layer);
            }
        }
        if (layout == "bands" || layout == "sixteen" || layout == "camera alone") {
            // A camera of the output's size: its frame and the run above it
            // are blended in one pass.
            camera = frameOf(1920, 1080, [](int x, int y) { return QColor(y % 256, (x * y) % 256, x % 256); });
            c.camera = camera.get();
        }
        Compositor flat, plain(false);
        // As in the window: one picture composed into again and again, and
        // the monitor still holding the last one, so that pictures are
        // reused from the spares with what they held.
        QImage got, shown;
        for (int tick = 0; tick < 7; ++tick) {
            if (tick == 3) {
                Layer& changed = scene.layers[std::min<size_t>(2, scene.layers.size() - 1)];
                if (change == "text") scene.layers[layout == "static" ? 3 : 2].text = "Otro texto, otra línea";
                if (change == "move") changed.rect.translate(0.013, 0.021);
                if (change == "hide") changed.visible = false;
                if (change == "colour") scene.layers[3].fill = QColor(20, 20, 200, 90);
                if (change == "captions") c.captions = threePhrases("\n\n");
                // The picture-in-picture leaves its place: nothing of it may
                // stay behind on the unchanged layers.
                if (change == "pip")
                    for (Layer& layer : scene.layers)
                        if (layer.kind == Layer::Camera) layer.rect = QRectF(0.05, 0.08, 0.3, 0.3);
            }
            // The source rewrites its frame in place between ticks.
            for (size_t i = 0; i < camera->data.size(); i += 4) camera->data[i] += uint8_t(37);
            flat.beginTick();
            plain.beginTick();
            const QImage expected = plain.compose(scene, c);
            flat.compose(got, scene, c);
            if (tick == 0 || (layout == "static" && tick != 3)) {
                QVERIFY2(
                    got == expected,
                    qPrintable(QString("tick %1: %2 pixels differ").arg(tick).arg(differingPixels(got, expected))));
                continue;
            }
            const auto [worst, many] = difference(got, expected);
            QVERIFY2(worst <= 3, qPrintable(QString("tick %1: worst %2, %3 pixels beyond 2 against painting one by one")
                                                .arg(tick)
                                                .arg(worst)
                                                .arg(many)));
            // Scaled pictures with alpha are smoothed from their premultiplied
            // copy, which alone may round a level beyond the reference's.
            const QImage reference = withBandOf(plainComposition(scene, c), got, c);
            const int allowed = std::max(3, difference(expected, reference).first);
            const auto [off, offMany] = difference(got, reference);
            QVERIFY2(off <= allowed, qPrintable(QString("tick %1: worst %2 (%3 allowed), %4 pixels beyond 2 against "
                                                        "the reference")
                                                    .arg(tick)
                                                    .arg(off)
                                                    .arg(allowed)
                                                    .arg(offMany)));
            shown = got;
        }
    }
};

SORVANTA_TEST_MAIN(FlattenTest, Offscreen)
#include "tst_flatten.moc"
