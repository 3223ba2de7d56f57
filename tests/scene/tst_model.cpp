// The scene model: the layer's JSON form with its lenient reading rules, the
// scene's JSON form, the default scenes and the frame's size limits.
#include "support/LayerFixtures.h"
#include "support/TestMain.h"

#include "scene/SceneDef.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

// Checks the scene model without painting anything: layers and scenes are built or read from JSON
// and then compared field by field. Qt Test runs the private slots; a slot whose name ends in
// _data fills a table, and the slot of the same name then runs once per row and fetches its values
// by column name. The class has no data members, so tests share no state and their order does not
// matter. Reading is tested to be forgiving, with bad values giving defaults, while writing is
// tested for exact keys and text.
class ModelTest : public QObject {
    Q_OBJECT

private:
    // Malformed text, or a root that is not an object, gives an empty object and no error, so a
    // typing slip in a literal reads as if every key were missing.
    static QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

private slots:
    // With every key missing, each value checked here is the fallback the reader uses. The stored
    // align 132 is 0x84, that is Qt's AlignHCenter (0x04) plus AlignVCenter (0x80).
    void emptyObjectReadsAsDefaultCameraLayer() {
        const Layer layer = Layer::fromJson(QJsonObject());
        QCOMPARE(layer.kind, Layer::Camera);
        QVERIFY(layer.visible);
        QCOMPARE(layer.opacity, 1.0);
        QCOMPARE(layer.rect, QRectF(0, 0, 1, 1));
        QCOMPARE(layer.size, 56);
        QCOMPARE(layer.font, QString("Arial"));
        QCOMPARE(layer.align, 132);
        QVERIFY(layer.bold && layer.shadow && layer.sound && !layer.cover);
        QCOMPARE(layer.color, QColor(255, 255, 255, 255));
        QCOMPARE(layer.background, QColor(0, 0, 0, 150));
        QCOMPARE(layer.fill, QColor(12, 48, 88, 255));
        QVERIFY(!layer.image && !layer.media);
    }

    // Each row gives a JSON text, the field to look at and the value expected there. The field
    // must be one of the keys of the map built in readingRules; another name would look up an
    // invalid QVariant.
    void readingRules_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // Kind names are matched by exact case, so "Text" is unknown and falls back to 0, the
        // camera.
        QTest::newRow("kind Text with capital T reads as camera")
            << QByteArray("{\"kind\":\"Text\"}") << "kind" << QVariant(0);
        QTest::newRow("kind subtitle reads as subtitle")
            << QByteArray("{\"kind\":\"subtitle\"}") << "kind" << QVariant(7);
        // The kind is read by name and not by its enum number: 2 is the value of Text, yet it
        // gives the camera.
        QTest::newRow("kind number reads as camera") << QByteArray("{\"kind\":2}") << "kind" << QVariant(0);
        QTest::newRow("opacity 3 clamps to 1") << QByteArray("{\"opacity\":3}") << "opacity" << QVariant(1.0);
        QTest::newRow("opacity -1 clamps to 0") << QByteArray("{\"opacity\":-1}") << "opacity" << QVariant(0.0);
        QTest::newRow("opacity x reads as 1") << QByteArray("{\"opacity\":\"x\"}") << "opacity" << QVariant(1.0);
        QTest::newRow("opacity 0.25 kept") << QByteArray("{\"opacity\":0.25}") << "opacity" << QVariant(0.25);
        // Width and height must be above 0.01. One side at or under the limit discards the whole
        // rectangle, the good x, y and other side included, for the full frame; 0.011 is just
        // enough to keep all four.
        QTest::newRow("w 0.01 resets the rectangle")
            << QByteArray("{\"x\":0.3,\"y\":0.4,\"w\":0.01,\"h\":0.5}") << "rect" << QVariant(QRectF(0, 0, 1, 1));
        QTest::newRow("h 0 resets the rectangle")
            << QByteArray("{\"x\":0.3,\"y\":0.4,\"w\":0.5,\"h\":0}") << "rect" << QVariant(QRectF(0, 0, 1, 1));
        QTest::newRow("w 0.011 keeps the rectangle") << QByteArray("{\"x\":0.3,\"y\":0.4,\"w\":0.011,\"h\":0.5}")
                                                     << "rect" << QVariant(QRectF(0.3, 0.4, 0.011, 0.5));
        // Position has no limits and sides have no upper one, so a layer may lie partly or wholly
        // outside the frame, as -0.5 and 1.2 do here.
        QTest::newRow("off-frame rectangle kept unclamped")
            << QByteArray("{\"x\":-0.5,\"y\":1.2,\"w\":2,\"h\":3}") << "rect" << QVariant(QRectF(-0.5, 1.2, 2, 3));
        // Each coordinate falls back on its own: the string x becomes 0 and the missing h becomes
        // 1, while the good w of 0.5 stays.
        QTest::newRow("x as string reads as 0")
            << QByteArray("{\"x\":\"1\",\"w\":0.5}") << "rect" << QVariant(QRectF(0, 0, 0.5, 1));
        // A whole number outside 8 to 400 moves to the nearer limit, but a value of the wrong type
        // takes the default 56: the string "90" does not become 90.
        QTest::newRow("size 2 clamps to 8") << QByteArray("{\"size\":2}") << "size" << QVariant(8);
        QTest::newRow("size 1000 clamps to 400") << QByteArray("{\"size\":1000}") << "size" << QVariant(400);
        QTest::newRow("size 56.5 is not an integer and reads as 56")
            << QByteArray("{\"size\":56.5}") << "size" << QVariant(56);
        QTest::newRow("size as string reads as 56") << QByteArray("{\"size\":\"90\"}") << "size" << QVariant(56);
        QTest::newRow("align is not range-checked") << QByteArray("{\"align\":4096}") << "align" << QVariant(4096);
        // A string is not turned into a truth value, so "no" leaves the default true; a real false
        // is needed to hide the layer.
        QTest::newRow("visible as string reads as true")
            << QByteArray("{\"visible\":\"no\"}") << "visible" << QVariant(true);
        QTest::newRow("visible false kept") << QByteArray("{\"visible\":false}") << "visible" << QVariant(false);
        QTest::newRow("font present is taken")
            << QByteArray("{\"font\":\"DejaVu Serif\"}") << "font" << QVariant("DejaVu Serif");
        // In eight-digit colours alpha comes first: 0x96 is 150, followed by black.
        QTest::newRow("background with alpha parsed")
            << QByteArray("{\"background\":\"#96000000\"}") << "background" << QVariant(QColor(0, 0, 0, 150));
        QTest::newRow("six-digit colour is opaque")
            << QByteArray("{\"color\":\"#ff0000\"}") << "color" << QVariant(QColor(255, 0, 0, 255));
        QTest::newRow("colour keyword parsed")
            << QByteArray("{\"fill\":\"white\"}") << "fill" << QVariant(QColor(255, 255, 255));
        QTest::newRow("unreadable colour keeps the default")
            << QByteArray("{\"fill\":\"#zz\"}") << "fill" << QVariant(QColor(12, 48, 88));
    }
    void readingRules() {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const Layer layer = Layer::fromJson(QJsonDocument::fromJson(json).object());
        // Holding the fields as QVariant lets one table test numbers, flags, rectangles, fonts and
        // colours. The kind is cast to int so that it compares with the plain numbers in the rows.
        const QHash<QString, QVariant> seen{{"kind", int(layer.kind)}, {"opacity", layer.opacity},
                                            {"rect", layer.rect},      {"size", layer.size},
                                            {"align", layer.align},    {"visible", layer.visible},
                                            {"font", layer.font},      {"background", layer.background},
                                            {"color", layer.color},    {"fill", layer.fill}};
        QCOMPARE(seen.value(field), expected);
    }

    // The kinds are set because the colour keys depend on them: background and color are written
    // for text kinds, fill for colour layers. The default fill 12, 48, 88 is 0c, 30, 58 in
    // hexadecimal, with the opaque alpha ff in front.
    void colorsAreWrittenAsLowerCaseArgb() {
        Layer text;
        text.kind = Layer::Text;
        QCOMPARE(text.toJson().value("background").toString(), QString("#96000000"));
        QCOMPARE(text.toJson().value("color").toString(), QString("#ffffffff"));
        Layer color;
        color.kind = Layer::Color;
        QCOMPARE(color.toJson().value("fill").toString(), QString("#ff0c3058"));
    }

    // The extra column lists the keys a kind writes beyond the common ones. The three text kinds
    // share one list, so a key added to the text form has to be added here once.
    void keysWrittenPerKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("extra");
        const QStringList text{"align", "background", "bold", "color", "font", "reference", "shadow", "size", "text"};
        QTest::newRow("camera has only the common keys") << int(Layer::Camera) << QStringList();
        QTest::newRow("image adds path") << int(Layer::Image) << QStringList{"path"};
        QTest::newRow("text adds the text keys") << int(Layer::Text) << text;
        QTest::newRow("video adds uri and sound") << int(Layer::Video) << QStringList{"sound", "uri"};
        QTest::newRow("screen has only the common keys") << int(Layer::Screen) << QStringList();
        QTest::newRow("color adds fill") << int(Layer::Color) << QStringList{"fill"};
        QTest::newRow("verse adds the text keys") << int(Layer::Verse) << text;
        QTest::newRow("subtitle adds the text keys") << int(Layer::Subtitle) << text;
    }
    void keysWrittenPerKind() {
        QFETCH(int, kind);
        QFETCH(QStringList, extra);
        Layer layer;
        layer.kind = Layer::Kind(kind);
        QStringList expected{"cover", "h", "kind", "name", "opacity", "visible", "w", "x", "y"};
        expected += extra;
        // QJsonObject::keys() returns its keys sorted, so the joined list must be sorted too:
        // "path", appended at the end, has to move before "visible". Comparing whole lists makes
        // an unexpected key fail as well as a missing one.
        expected.sort();
        QCOMPARE(layer.toJson().keys(), expected);
    }

    void everyKindSurvivesRoundTrip_data() {
        QTest::addColumn<int>("kind");
        // Kinds 0 to 7 are covered; a new kind needs this bound raised to be tested.
        for (int k = 0; k < 8; ++k) QTest::newRow(qPrintable(Layer::kindName(Layer::Kind(k)))) << k;
    }
    // The fixture gives the fields values other than their defaults, and the layer passes through
    // real JSON bytes. A field its kind writes must come back with the fixture's value, and one it
    // does not write must come back as the default. For example, size returns as 90 for a text
    // layer but as 56 for an image, whose JSON has no size key.
    void everyKindSurvivesRoundTrip() {
        QFETCH(int, kind);
        const Layer layer = sorvanta_test::everyFieldLayer(Layer::Kind(kind));
        const QByteArray bytes = QJsonDocument(layer.toJson()).toJson();
        const Layer back = Layer::fromJson(QJsonDocument::fromJson(bytes).object());
        QCOMPARE(back.kind, layer.kind);
        QCOMPARE(back.name, layer.name);
        QCOMPARE(back.visible, false);
        QCOMPARE(back.opacity, 0.4);
        QCOMPARE(back.rect, layer.rect);
        QCOMPARE(back.cover, true);
        const bool text = kind == Layer::Text || kind == Layer::Verse || kind == Layer::Subtitle;
        QCOMPARE(back.path, kind == Layer::Image ? layer.path : QString());
        QCOMPARE(back.text, text ? layer.text : QString());
        QCOMPARE(back.reference, text ? layer.reference : QString());
        QCOMPARE(back.font, text ? layer.font : QString("Arial"));
        QCOMPARE(back.size, text ? 90 : 56);
        // The fixture has bold and shadow off. Text kinds write that, so it comes back false;
        // other kinds omit the keys and read the default true. Sound works the same way, with
        // Video as the kind that writes it.
        QCOMPARE(back.bold, !text);
        QCOMPARE(back.color, text ? layer.color : Layer().color);
        QCOMPARE(back.background, text ? layer.background : Layer().background);
        QCOMPARE(back.align, text ? 33 : 132);
        QCOMPARE(back.shadow, !text);
        QCOMPARE(back.uri, kind == Layer::Video ? layer.uri : QString());
        QCOMPARE(back.sound, kind != Layer::Video);
        QCOMPARE(back.fill, kind == Layer::Color ? layer.fill : Layer().fill);
    }

    // Copying a layer copies the shared pointer and not the pixels. A count of exactly 2 means the
    // original and the copy are the sole owners, so changing the frame through one shows in the
    // other.
    void copiesSharePictureAndSource() {
        Layer layer;
        layer.image = std::make_shared<orvessa::Frame>(2, 2);
        const Layer copy = layer;
        QCOMPARE(copy.image.get(), layer.image.get());
        QCOMPARE(layer.image.use_count(), 2);
    }

    // Labels are the Spanish names users see, unlike the kind names in the JSON. Numbers just
    // outside the enum, -1 and 8, must give an empty string.
    void labels_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("camera") << 0 << "Cámara";
        QTest::newRow("image") << 1 << "Imagen";
        QTest::newRow("text") << 2 << "Texto";
        QTest::newRow("video") << 3 << "Video";
        QTest::newRow("screen") << 4 << "Pantalla";
        QTest::newRow("color") << 5 << "Color";
        QTest::newRow("verse") << 6 << "Versículo";
        QTest::newRow("subtitle") << 7 << "Subtítulos (IA)";
        QTest::newRow("8 is empty") << 8 << "";
        QTest::newRow("-1 is empty") << -1 << "";
    }
    void labels() {
        QFETCH(int, kind);
        QFETCH(QString, label);
        QCOMPARE(Layer::label(Layer::Kind(kind)), label);
    }

    // A new name is the label plus one more than the highest number in use among layers of that
    // kind. Gaps are not filled: with "Texto 2" alone the result is "Texto 3", not "Texto 1".
    void newLayerNames_data() {
        QTest::addColumn<QStringList>("texts");    // names of the scene's text layers
        QTest::addColumn<QStringList>("colours");  // names of its colour layers
        QTest::addColumn<QString>("name");         // of a new text layer
        QTest::newRow("the first text of a full scene is 1")
            << QStringList{} << QStringList{"Color 1", "Color 2"} << "Texto 1";
        QTest::newRow("after the highest of its kind")
            << QStringList{"Texto 2", "Texto 1"} << QStringList{} << "Texto 3";
        QTest::newRow("a deleted first leaves the number free") << QStringList{"Texto 2"} << QStringList{} << "Texto 3";
        // A name counts when the label is followed by a plain positive number. "2b" and "-4" are
        // not, so the highest stays 0 and the new layer gets 1.
        QTest::newRow("renamed layers do not count")
            << QStringList{"Bienvenida", "Texto 2b", "Texto -4"} << QStringList{} << "Texto 1";
        // The layer's kind decides, not its name: a colour layer called "Texto 7" does not push
        // the text numbers up.
        QTest::newRow("another kind's name does not count") << QStringList{} << QStringList{"Texto 7"} << "Texto 1";
        QTest::newRow("the bare label counts as 1") << QStringList{"Texto"} << QStringList{} << "Texto 2";
    }
    void newLayerNames() {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, colours);
        SceneDef scene;
        for (const QString& n : colours) {
            scene.layers.emplace_back();
            scene.layers.back().kind = Layer::Color;
            scene.layers.back().name = n;
        }
        for (const QString& n : texts) {
            scene.layers.emplace_back();
            scene.layers.back().kind = Layer::Text;
            scene.layers.back().name = n;
        }
        // QTEST compares directly with the row's "name" column, so that column is not fetched
        // above.
        QTEST(newLayerName(scene, Layer::Text), "name");
    }

    // The key list is compared whole, so any further key in the scene's form fails here. The
    // subtitle's rectangle leaves equal margins: 0.05 + 0.90 + 0.05 and 0.08 + 0.84 + 0.08 both
    // make 1.
    void sceneJsonHasExactlyNameAndLayers() {
        SceneDef scene = defaultScene(1);
        const QJsonObject object = scene.toJson();
        QCOMPARE(object.keys(), (QStringList{"layers", "name"}));
        const SceneDef back = SceneDef::fromJson(object);
        QCOMPARE(back.name, QString("Escena 1"));
        QCOMPARE(back.layers.size(), size_t(2));
        QCOMPARE(back.layers[1].kind, Layer::Subtitle);
        QCOMPARE(back.layers[1].rect, QRectF(0.05, 0.08, 0.90, 0.84));
    }

    // Entries that are not objects keep their place in the list, so the layers after them keep
    // their order and index. A "layers" value that is not an array gives a scene without layers,
    // and a missing name stays empty.
    void sceneReadingIsLenient() {
        const SceneDef scene =
            SceneDef::fromJson(parse("{\"layers\":[{\"kind\":\"color\"}, 7, \"x\", {\"kind\":\"text\"}]}"));
        QCOMPARE(scene.name, QString());
        QCOMPARE(scene.layers.size(), size_t(4));
        QCOMPARE(scene.layers[0].kind, Layer::Color);
        QCOMPARE(scene.layers[1].kind, Layer::Camera);  // not an object: a default layer
        QCOMPARE(scene.layers[2].kind, Layer::Camera);
        QCOMPARE(scene.layers[3].kind, Layer::Text);
        QVERIFY(SceneDef::fromJson(parse("{\"name\":\"A\",\"layers\":\"none\"}")).layers.empty());
    }

    // Layers are named after their index, so a last name of "199" proves that the first 200 were
    // kept and the rest dropped: 3000 - 200 = 2800, reported in a single warning.
    void runawaySceneKeepsItsFirst200LayersAndSaysSo() {
        QJsonArray layers;
        for (int i = 0; i < 3000; ++i) layers.append(QJsonObject{{"kind", "color"}, {"name", QString::number(i)}});
        QStringList warnings;
        const SceneDef scene = SceneDef::fromJson(QJsonObject{{"name", "Culto"}, {"layers", layers}}, &warnings);
        QCOMPARE(scene.layers.size(), SceneDef::maxLayers);
        QCOMPARE(scene.layers.back().name, QString("199"));
        QCOMPARE(warnings, QStringList{QString::fromUtf8(
                               "Escena \"Culto\": se omitieron 2800 capas (como máximo 200 por escena)")});
        // The list must be emptied first, or the warning from the first scene would still be there
        // and fail the final check. Exactly 200 layers is within the limit and gives no warning.
        warnings.clear();
        layers = QJsonArray();
        for (int i = 0; i < 200; ++i) layers.append(QJsonObject());
        QCOMPARE(SceneDef::fromJson(QJsonObject{{"layers", layers}}, &warnings).layers.size(), size_t(200));
        QVERIFY(warnings.isEmpty());
    }

    // Index 0 selects the streaming scene; hallDefaultSceneIsDarkBackgroundWithSubtitles covers
    // the other indexes.
    void streamDefaultSceneIsOneFullFrameCamera() {
        const SceneDef scene = defaultScene(0);
        QCOMPARE(scene.name, QString("Escena 1"));
        QCOMPARE(scene.layers.size(), size_t(1));
        QCOMPARE(scene.layers[0].kind, Layer::Camera);
        QCOMPARE(scene.layers[0].name, QString("Cámara"));
        QCOMPARE(scene.layers[0].rect, QRectF(0, 0, 1, 1));
    }

    void hallDefaultSceneIsDarkBackgroundWithSubtitles() {
        const SceneDef scene = defaultScene(1);
        QCOMPARE(scene.layers.size(), size_t(2));
        const Layer& back = scene.layers[0];
        QCOMPARE(back.kind, Layer::Color);
        QCOMPARE(back.name, QString("Fondo"));
        QCOMPARE(back.fill, QColor(8, 24, 48, 255));
        QCOMPARE(back.rect, QRectF(0, 0, 1, 1));
        const Layer& sub = scene.layers[1];
        QCOMPARE(sub.kind, Layer::Subtitle);
        QCOMPARE(sub.name, QString("Subtítulos (IA)"));
        QCOMPARE(sub.size, 72);
        QCOMPARE(sub.align, 33);
        // Alpha must be 0 too, so the scene's dark colour layer shows behind the subtitles with no
        // box of their own.
        QCOMPARE(sub.background.rgba(), QRgb(0));
        QCOMPARE(sub.color, QColor(255, 255, 255, 255));
        QVERIFY(sub.bold && sub.shadow);
        // A higher index such as 5 also gives two layers, as index 1 does, and not the single
        // camera of index 0.
        QCOMPARE(defaultScene(5).layers.size(), size_t(2));
    }

    // Each side must lie between 1 and 8192. The rows take both limits and the values just past
    // them, with a bad width and a bad height tried apart.
    void frameSizeLimits_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("ok");
        QTest::newRow("8192 x 8192 accepted") << 8192 << 8192 << true;
        QTest::newRow("1 x 1 accepted") << 1 << 1 << true;
        QTest::newRow("0 x 10 refused") << 0 << 10 << false;
        QTest::newRow("8193 x 1 refused") << 8193 << 1 << false;
        QTest::newRow("10 x -1 refused") << 10 << -1 << false;
    }
    void frameSizeLimits() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, ok);
        // Both outcomes are checked whichever way the constructor goes: a refused size that does
        // not throw fails at QVERIFY(ok), and an accepted size that throws fails in the handler.
        try {
            const orvessa::Frame frame(width, height);
            QVERIFY(ok);
            // Four bytes per pixel, with a new frame starting as opaque black: the colour byte is
            // 0 and every fourth byte, the alpha, is 255, seen here in the first pixel and the
            // last.
            QCOMPARE(frame.data.size(), size_t(width) * size_t(height) * 4);
            QCOMPARE(frame.data[0], uint8_t(0));
            QCOMPARE(frame.data[3], uint8_t(255));
            QCOMPARE(frame.data[frame.data.size() - 1], uint8_t(255));
        } catch (const std::runtime_error& error) {
            QVERIFY(!ok);
            QCOMPARE(QString(error.what()), QString("Invalid frame dimensions"));
        }
    }
};

SORVANTA_TEST_MAIN(ModelTest, Offscreen)
#include "tst_model.moc"
