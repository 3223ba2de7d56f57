#include "i18n/Text.h"
#include "project/ProjectFile.h"
#include "support/LayerFixtures.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestMain.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

// Sets only kind and name. Everything else stays at the defaults of Layer, which is what tests
// rely on when they leave a field alone.
Layer makeLayer(Layer::Kind kind, const QString& name) {
    Layer layer;
    layer.kind = kind;
    layer.name = name;
    return layer;
}

// One layer of every kind with values away from the defaults, so that a
// field lost on the way out or in shows up.
SceneDef everyKindScene() {
    SceneDef scene{"Culto ñ", {}};
    Layer camera = makeLayer(Layer::Camera, "Cámara 2");
    camera.cover = true;
    camera.visible = false;
    camera.opacity = 0.25;
    // Reaches outside the frame on purpose, from -0.1 to 1.2 across, so a reader that clamped
    // positions would be noticed.
    camera.rect = QRectF(-0.1, 0.2, 1.3, 0.5);
    scene.layers.push_back(camera);
    Layer image = makeLayer(Layer::Image, "Logo");
    image.path = "/media/iglesia/logo final.png";
    image.cover = true;
    scene.layers.push_back(image);
    Layer text = sorvanta_test::everyFieldLayer(Layer::Text, "Anuncio");
    text.visible = true;
    text.font = "DejaVu Serif";
    scene.layers.push_back(text);
    Layer video = makeLayer(Layer::Video, "Himno");
    // The port and the query must come back unchanged.
    video.uri = "rtsp://127.0.0.1:8554/himno?x=1";
    video.sound = false;
    scene.layers.push_back(video);
    scene.layers.push_back(makeLayer(Layer::Screen, "Pantalla"));
    Layer color = makeLayer(Layer::Color, "Fondo");
    // Four different values, with an alpha that is neither 0 nor 255, reveal swapped channels or a
    // lost transparency.
    color.fill = QColor(1, 2, 3, 4);
    scene.layers.push_back(color);
    Layer verse = makeLayer(Layer::Verse, "Versículo");
    verse.text = "Porque de tal manera amó Dios al mundo";
    verse.reference = "Juan 3:16";
    scene.layers.push_back(verse);
    Layer subtitle = makeLayer(Layer::Subtitle, "Subtítulos (IA)");
    subtitle.size = 8;
    subtitle.align = 1;
    scene.layers.push_back(subtitle);
    return scene;
}

// The JSON form is what gets compared, so a field that toJson leaves out goes unnoticed here. Such
// fields need a check of their own, like those on path and font below.
QJsonArray scenesJson(const std::vector<SceneDef>& scenes) {
    QJsonArray array;
    for (const SceneDef& scene : scenes) array.append(scene.toJson());
    return array;
}

// A failed check leaves this helper, not the calling test. The failure is still recorded against
// that test.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An empty result means that the call did not throw. Exceptions of other types pass through to the
// test.
QString failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson();
}

// The width of 16 is checked again once the picture has been loaded through a project.
void writePicture(const QString& path) {
    QImage picture(16, 9, QImage::Format_RGBA8888);
    picture.fill(QColor(200, 30, 30));
    QVERIFY(picture.save(path, "PNG"));
}

}  // namespace

class ProjectFileTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and every data row, while the folder itself is made once for the
    // whole object. Files from earlier tests are therefore still there.
    void init() { QVERIFY(dir_.isValid()); }

    void savedProjectReopensWithEveryStoredField() {
        ProjectFile saved;
        saved.vertical = true;
        // Three stream scenes and two hall scenes, so that the selected indexes below, 2 and 1,
        // are in range and differ from the default 0.
        saved.scenes = {everyKindScene(), SceneDef{"Vacía", {}}, defaultScene(0)};
        saved.hall = {defaultScene(1), SceneDef{"Sala 2", {makeLayer(Layer::Verse, "Pasaje")}}};
        saved.current = 2;
        saved.currentHall = 1;
        saved.band = true;
        saved.title = QString::fromUtf8("Culto dominical · Juan 3:16 «amor»");
        // Neither the 100 used elsewhere nor a limit of the range 0 to 200, so a gain that was
        // replaced or clamped would show.
        saved.gain = 175;
        const QString path = dir_.filePath("culto.orvessa");
        saved.save(path);

        const ProjectFile opened = ProjectFile::read(path);
        QCOMPARE(scenesJson(opened.scenes), scenesJson(saved.scenes));
        QCOMPARE(scenesJson(opened.hall), scenesJson(saved.hall));
        QCOMPARE(opened.scenes[0].layers[1].path, QString("/media/iglesia/logo final.png"));
        QCOMPARE(opened.scenes[0].layers[2].font, QString("DejaVu Serif"));
        QCOMPARE(opened.vertical, true);
        QCOMPARE(opened.current, 2);
        QCOMPARE(opened.currentHall, 1);
        QCOMPARE(opened.band, true);
        QCOMPARE(opened.title, saved.title);
        QCOMPARE(opened.gain, 175);

        // Reads the raw file to pin the stored format. QJsonObject returns its keys sorted, so the
        // expected list is alphabetical, and a new key must be added in its place.
        const QJsonObject root = QJsonDocument::fromJson(fileBytes(path)).object();
        QCOMPARE(root.keys(), QStringList({"band", "current", "currentHall", "gain", "hall", "scenes", "title",
                                           "version", "vertical"}));
        // Saving writes version 3, the highest that the reader accepts.
        QCOMPARE(root.value("version").toInt(), 3);
    }

    // Rows with an empty failure must open. The others must stop with exactly the given message.
    void badVersionOrOptionsAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        const QString version = QString::fromUtf8("Versión de proyecto inválida");
        const QString options = QString::fromUtf8("Opciones de proyecto inválidas");
        QTest::newRow("version 4 refused") << json({{"version", 4}, {"gain", 100}}) << version;
        QTest::newRow("version 0 refused") << json({{"version", 0}, {"gain", 100}}) << version;
        QTest::newRow("missing version refused") << json({{"gain", 100}}) << version;
        // An array has no top-level object, so no version is found and the message is the one for
        // a missing version.
        QTest::newRow("root array refused") << QByteArray(R"([{"version":3,"gain":100}])") << version;
        // The closing brace is missing. Text that does not parse is reported as a bad version too,
        // not with a message of its own.
        QTest::newRow("unparsable text refused") << QByteArray(R"({"version":3,"gain":100)") << version;
        // This one has no gain either, yet the version is what gets reported, so the version has
        // to be checked before the options.
        QTest::newRow("bad version wins over bad gain") << json({{"version", 9}}) << version;
        QTest::newRow("version 3 without gain refused") << json({{"version", 3}}) << options;
        QTest::newRow("gain 201 refused") << json({{"version", 3}, {"gain", 201}}) << options;
        QTest::newRow("gain -1 refused") << json({{"version", 2}, {"gain", -1}}) << options;
        // A fraction is refused, not rounded to 100.
        QTest::newRow("gain 100.5 refused") << json({{"version", 3}, {"gain", 100.5}}) << options;
        QTest::newRow("gain as text refused") << json({{"version", 3}, {"gain", "100"}}) << options;
        QTest::newRow("gain 200 opens") << json({{"version", 3}, {"gain", 200}}) << QString();
        // Both ends of the range are allowed, and version 1 is still accepted.
        QTest::newRow("gain 0 opens") << json({{"version", 1}, {"gain", 0}}) << QString();
    }
    void badVersionOrOptionsAreRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        const QString path = dir_.filePath("p.orvessa");
        writeBytes(path, bytes);
        QCOMPARE(failureOf([&] { ProjectFile::read(path); }), failure);
    }

    void sizeBoundIsCheckedBeforeParsing_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("failure");
        // The limit is 4 * 1024 * 1024 bytes and is itself allowed. One byte more is refused.
        QTest::newRow("exactly 4194304 bytes parsed") << qint64(4194304) << QString();
        QTest::newRow("4194305 bytes refused") << qint64(4194305) << QString::fromUtf8("Proyecto inválido");
    }
    void sizeBoundIsCheckedBeforeParsing() {
        QFETCH(qint64, size);
        QFETCH(QString, failure);
        // A valid project padded with blanks inside the object, so only the
        // size can refuse it.
        QByteArray bytes = R"({"version":3,"gain":100,"title":"relleno")";
        // The text so far is 41 bytes and lacks its closing brace. For 4194304 that means 4194262
        // blanks plus the brace, which gives exactly the size asked for.
        bytes += QByteArray(size - bytes.size() - 1, ' ') + "}";
        QCOMPARE(bytes.size(), size);
        const QString path = dir_.filePath("big.orvessa");
        writeBytes(path, bytes);
        ProjectFile opened;
        QCOMPARE(failureOf([&] { opened = ProjectFile::read(path); }), failure);
        // Finding the title shows that the large file was really parsed, not just let through.
        if (failure.isEmpty()) QCOMPARE(opened.title, QString("relleno"));
    }

    void unopenableFileIsAnInvalidProject_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << "ninguno.orvessa";
        // The name "." leads to the temporary folder itself, which exists but is no file. It must
        // give the same message as a missing one.
        QTest::newRow("a folder") << ".";
    }
    void unopenableFileIsAnInvalidProject() {
        QFETCH(QString, name);
        QCOMPARE(failureOf([&] { ProjectFile::read(dir_.filePath(name)); }), QString::fromUtf8("Proyecto inválido"));
    }

    void currentIndexesAreClamped_data() {
        QTest::addColumn<QJsonValue>("current");
        QTest::addColumn<QJsonValue>("currentHall");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("expectedHall");
        // With three scenes, 99 becomes 2. No hall list is given, so the hall holds just its
        // default scene and its index can only be 0.
        QTest::newRow("99 selects the last of three") << QJsonValue(99) << QJsonValue(99) << 2 << 0;
        QTest::newRow("-5 selects the first") << QJsonValue(-5) << QJsonValue(-5) << 0 << 0;
        QTest::newRow("in range is kept") << QJsonValue(1) << QJsonValue(0) << 1 << 0;
        QTest::newRow("missing selects the first")
            << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined) << 0 << 0;
    }
    void currentIndexesAreClamped() {
        QFETCH(QJsonValue, current);
        QFETCH(QJsonValue, currentHall);
        QFETCH(int, expected);
        QFETCH(int, expectedHall);
        QJsonObject root{{"version", 3}, {"gain", 100}};
        root["scenes"] = scenesJson({SceneDef{"A", {}}, SceneDef{"B", {}}, SceneDef{"C", {}}});
        // An undefined value stands for a key that is absent, so the key is not written at all.
        if (!current.isUndefined()) root["current"] = current;
        if (!currentHall.isUndefined()) root["currentHall"] = currentHall;
        const ProjectFile file = ProjectFile::fromJson(root);
        QCOMPARE(file.current, expected);
        QCOMPARE(file.currentHall, expectedHall);
    }

    void emptiedListsReceiveTheirDefaultScene_data() {
        QTest::addColumn<QJsonObject>("root");
        QTest::addColumn<int>("streamScenes");
        QJsonObject noHall{{"version", 2}, {"gain", 100}};
        noHall["scenes"] = scenesJson({SceneDef{"A", {}}, SceneDef{"B", {}}});
        QTest::newRow("version 2 without hall gets the default hall scene") << noHall << 2;
        QJsonObject empty{{"version", 3}, {"gain", 100}, {"scenes", QJsonArray()}, {"hall", QJsonArray()}};
        // Zero tells the test to expect the default stream scene instead of a number of given
        // scenes.
        QTest::newRow("empty lists get both default scenes") << empty << 0;
    }
    void emptiedListsReceiveTheirDefaultScene() {
        QFETCH(QJsonObject, root);
        QFETCH(int, streamScenes);
        const ProjectFile file = ProjectFile::fromJson(root);
        // Argument 1 makes the hall's default scene and 0 the stream's. The hall is empty or
        // absent in both rows, so this check applies to each.
        QCOMPARE(scenesJson(file.hall), scenesJson({defaultScene(1)}));
        if (streamScenes == 0)
            QCOMPARE(scenesJson(file.scenes), scenesJson({defaultScene(0)}));
        else
            QCOMPARE(int(file.scenes.size()), streamScenes);
    }

    void nonObjectScenesReadAsEmptyScenes() {
        // The number and the text keep their places as empty scenes. Dropping them would move "B"
        // from index 2 to 0, and a stored current index would then point at another scene.
        QJsonObject root{{"version", 3}, {"gain", 100}, {"scenes", QJsonArray{7, "x", QJsonObject{{"name", "B"}}}}};
        const ProjectFile file = ProjectFile::fromJson(root);
        QCOMPARE(int(file.scenes.size()), 3);
        QVERIFY(file.scenes[0].name.isEmpty() && file.scenes[0].layers.empty());
        QCOMPARE(file.scenes[2].name, QString("B"));
    }

    void optionsAreReadWithTheirDefaults() {
        // This letter is one UTF-16 unit, so left(500) cuts between whole characters.
        const QString longTitle(600, QChar(u'á'));
        ProjectFile file = ProjectFile::fromJson({{"version", 3}, {"gain", 0}, {"title", longTitle}});
        QCOMPARE(file.title, longTitle.left(500));
        QCOMPARE(file.vertical, false);
        QCOMPARE(file.band, false);
        // Zero is a valid gain and must not be mistaken for a missing one.
        QCOMPARE(file.gain, 0);
        file = ProjectFile::fromJson({{"version", 3}, {"gain", 100}, {"vertical", true}, {"band", true}});
        QCOMPARE(file.vertical, true);
        QCOMPARE(file.band, true);
        QVERIFY(file.title.isEmpty());
    }

    void titleIsCutAtAWholeCharacter_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("kept");
        const QString pray = QString::fromUtf8("🙏");  // two UTF-16 units
        // The pair would take units 500 and 501. The limit of 500 falls between its halves, so
        // both go and 499 units remain.
        QTest::newRow("pair across the limit left out whole") << QString(499, u'a') + pray << QString(499, u'a');
        // Here the pair takes units 499 and 500 and fits exactly. Only the "b" after it is cut.
        QTest::newRow("pair ending at the limit kept") << QString(498, u'a') + pray + "b" << QString(498, u'a') + pray;
        QTest::newRow("500 units kept as they are") << QString(500, u'a') << QString(500, u'a');
    }
    void titleIsCutAtAWholeCharacter() {
        QFETCH(QString, title);
        QFETCH(QString, kept);
        const ProjectFile file = ProjectFile::fromJson({{"version", 3}, {"gain", 100}, {"title", title}});
        QCOMPARE(file.title, kept);
        // Saved and read again, nothing turns into U+FFFD.
        const QString path = dir_.filePath("titulo.orvessa");
        // Half a pair cannot be written as UTF-8 and would come back as the replacement character,
        // so the trip through a file proves that the cut was clean.
        file.save(path);
        QCOMPARE(ProjectFile::read(path).title, kept);
    }

    void runawayListsKeepTheir200FirstScenesAndSaySo() {
        QJsonArray many;
        // Each scene is named after its index, so the name of the last one kept tells where the
        // list was cut.
        for (int i = 0; i < 250; ++i) many.append(QJsonObject{{"name", QString::number(i)}});
        QJsonArray crowded;
        for (int i = 0; i < 1000; ++i) crowded.append(QJsonObject());
        const ProjectFile file =
            ProjectFile::fromJson({{"version", 3},
                                   {"gain", 100},
                                   {"current", 240},
                                   {"scenes", many},
                                   {"hall", QJsonArray{QJsonObject{{"name", "Sala"}, {"layers", crowded}}}}});
        QCOMPARE(file.scenes.size(), ProjectFile::maxScenes);
        QCOMPARE(file.scenes.back().name, QString("199"));
        // The stored index 240 was valid for the 250 scenes in the file. It has to be limited
        // after the cut, or it would point past the end of the 200 left.
        QCOMPARE(file.current, 199);
        QCOMPARE(file.hall[0].layers.size(), SceneDef::maxLayers);
        // What was dropped is counted: 250 - 200 = 50 scenes and 1000 - 200 = 800 layers. The
        // warning about the list comes before the one about a scene's layers.
        QCOMPARE(
            file.warnings,
            QStringList({QString::fromUtf8("Redes: se omitieron 50 escenas (como máximo 200 por lista)"),
                         QString::fromUtf8("Escena \"Sala\": se omitieron 800 capas (como máximo 200 por escena)")}));
    }

    // Version 1 fixtures, built here in the single-scene form older projects
    // had: "scene" picks the layout, "image" and "media" add layers. (No raw
    // string literals holding "//": moc reads them as comments.)
    void versionOneBuildsOneScene_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("layers");  // kind:name
        QTest::addColumn<QRectF>("imageRect");
        // Left, top, width and height as parts of the frame. The logo ends at 0.8 + 0.17 = 0.97,
        // which leaves the same 0.03 on the right as at the top.
        const QRectF corner(0.8, 0.03, 0.17, 0.17);
        const QRectF full(0, 0, 1, 1);
        // The number before the colon is the value of Layer::Kind, so reordering that enum breaks
        // these rows. The picture's layer is named after its file, without the folder.
        QTest::newRow("scene 0: camera and corner logo")
            << json({{"version", 1}, {"gain", 100}, {"scene", 0}, {"image", "/home/iglesia/Imágenes/logo.png"}})
            << QStringList({"0:Cámara", "1:logo.png"}) << corner;
        QTest::newRow("scene 2: full-frame picture, no camera")
            << json({{"version", 1}, {"gain", 100}, {"scene", 2}, {"image", "/home/iglesia/logo.png"}})
            << QStringList({"1:logo.png"}) << full;
        // Without a "scene" key the result is the layout of scene 0, camera and corner logo, and
        // the media address adds a video layer on the end.
        QTest::newRow("scene missing: camera, logo and video")
            << json({{"version", 1}, {"gain", 100}, {"image", "logo.png"}, {"media", "file:///v/himno.mp4"}})
            << QStringList({"0:Cámara", "1:logo.png", "3:Video"}) << corner;
        // An empty path adds no picture layer, and this layout has no camera, so the scene stays
        // empty.
        QTest::newRow("scene 1 without picture: no layers")
            << json({{"version", 1}, {"gain", 100}, {"scene", 1}, {"image", ""}}) << QStringList() << QRectF();
        // The scene lists belong to later versions. Neither "X" nor "Y" may show up in the result.
        QTest::newRow("version 1 ignores scene lists") << json({{"version", 1},
                                                                {"gain", 100},
                                                                {"scenes", QJsonArray{QJsonObject{{"name", "X"}}}},
                                                                {"hall", QJsonArray{QJsonObject{{"name", "Y"}}}}})
                                                       << QStringList({"0:Cámara"}) << QRectF();
    }
    void versionOneBuildsOneScene() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, layers);
        QFETCH(QRectF, imageRect);
        const QString path = dir_.filePath("v1.orvessa");
        writeBytes(path, bytes);
        const ProjectFile file = ProjectFile::read(path);
        QCOMPARE(int(file.scenes.size()), 1);
        QCOMPARE(file.scenes[0].name, QString("Escena 1"));
        QStringList got;
        for (const Layer& layer : file.scenes[0].layers) {
            got << QString::number(layer.kind) + ":" + layer.name;
            // Only rows with a picture reach this comparison. The others pass an empty rectangle
            // that is never looked at.
            if (layer.kind == Layer::Image) QCOMPARE(layer.rect, imageRect);
            if (layer.kind == Layer::Video) QCOMPARE(layer.uri, QString("file:///v/himno.mp4"));
            // Camera and video fill the whole frame in every layout.
            if (layer.kind != Layer::Image) QCOMPARE(layer.rect, QRectF(0, 0, 1, 1));
        }
        QCOMPARE(got, layers);
        QCOMPARE(scenesJson(file.hall), scenesJson({defaultScene(1)}));
    }

    void deletedPictureIsListedAndKeepsThePlaceholder() {
        const QString kept = dir_.filePath("fondo.png");
        const QString deleted = dir_.filePath("logo.png");
        writePicture(kept);
        writePicture(deleted);
        Layer logo = makeLayer(Layer::Image, "Logo");
        logo.path = deleted;
        Layer background = makeLayer(Layer::Image, "Fondo foto");
        background.path = kept;
        ProjectFile saved;
        saved.scenes = {SceneDef{"A", {logo}}};
        saved.hall = {SceneDef{"B", {background}}};
        const QString path = dir_.filePath("fotos.orvessa");
        saved.save(path);
        // Removed only after saving, so the project still names a file that is no longer there.
        QVERIFY(QFile::remove(deleted));

        ProjectFile opened = ProjectFile::read(path);
        // Openers left at their defaults load pictures from disk. The picture that still exists
        // must load although the other one fails.
        const QStringList problems = opened.openLayers(LayerOpeners());
        QCOMPARE(problems, QStringList({"Logo: Imagen inválida o demasiado grande"}));
        QVERIFY(!opened.scenes[0].layers[0].image);
        // The path stays with the layer even though nothing was loaded, so saving the project
        // again would not lose it.
        QCOMPARE(opened.scenes[0].layers[0].path, deleted);
        QVERIFY(opened.hall[0].layers[0].image);
        QCOMPARE(opened.hall[0].layers[0].image->width, 16);
    }

    void sourcesReopenLayerByLayerInOrder() {
        Layer himno = makeLayer(Layer::Video, "Himno");
        himno.uri = "file:///v/himno.webm";
        Layer broken = makeLayer(Layer::Video, "Cámara IP");
        broken.uri = "rtsp://127.0.0.1:1/x";
        ProjectFile file;
        // The broken source comes first, so the test shows that its failure does not stop the
        // layers after it. The layers without an address or a file must be passed over without
        // calling an opener.
        file.scenes = {SceneDef{"A", {broken, makeLayer(Layer::Video, "Sin dirección"), himno}}};
        file.hall = {SceneDef{"B", {makeLayer(Layer::Image, "Sin archivo"), makeLayer(Layer::Screen, "Pantalla")}}};

        // The openers never dereference the source; an aliasing pointer to a
        // tag stands for "some running source" without building a pipeline.
        auto owner = std::make_shared<int>(0);
        const std::shared_ptr<Media> source(owner, reinterpret_cast<Media*>(owner.get()));
        QStringList calls;
        LayerOpeners openers;
        // Records its call like the others. The only picture layer here has no path, so an "image"
        // entry in the list would be an error.
        openers.image = [&](const QString& p) -> std::shared_ptr<orvessa::Frame> {
            calls << "image " + p;
            return nullptr;
        };
        openers.video = [&](const QString& uri) {
            calls << "video " + uri;
            // The call is noted before the throw, so the failed attempt still appears in the
            // expected order.
            if (uri.startsWith("rtsp")) throw std::runtime_error("Fuente sin señal: connection refused");
            return source;
        };
        openers.screen = [&] {
            calls << "screen";
            return source;
        };
        // The language is shared by the whole program. It is set back to Spanish before the first
        // check, because a failing check returns at once and would leave English on for the tests
        // that follow.
        orvessa_i18n::language() = "en";
        const QStringList problems = file.openLayers(openers);
        orvessa_i18n::language() = "es";

        // Stream scenes come before hall scenes, and within a scene the layers go in their stored
        // order.
        QCOMPARE(calls, QStringList({"video rtsp://127.0.0.1:1/x", "video file:///v/himno.webm", "screen"}));
        // Only the known Spanish part is translated. The layer's name in front and the detail
        // after the colon stay as they were.
        QCOMPARE(problems, QStringList({QString::fromUtf8("Cámara IP: Source lost signal: connection refused")}));
        // The failed layer is left without a source, while both working ones hold the very pointer
        // that their opener returned.
        QVERIFY(!file.scenes[0].layers[0].media);
        QCOMPARE(file.scenes[0].layers[2].media, source);
        QCOMPARE(file.hall[0].layers[1].media, source);
    }

    void saveIntoReadOnlyFolderFailsAndKeepsTheOldFile() {
        const QString folder = dir_.filePath("solo-lectura");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/culto.orvessa";
        ProjectFile first;
        first.title = "primero";
        first.save(path);
        const QByteArray before = fileBytes(path);

        ReadOnlyFolder locked(folder);
        // Where the lock has no effect the save would succeed, and the checks below would say
        // nothing about a refused write.
        if (!locked.effective()) QSKIP("this file system cannot make a folder read-only");
        ProjectFile second;
        second.title = "segundo";
        QCOMPARE(failureOf([&] { second.save(path); }), QString("No se pudo guardar proyecto"));
        // Byte for byte the first project: a failed save must not shorten or replace the file
        // already there.
        QCOMPARE(fileBytes(path), before);
        // Hidden files are listed as well, so a temporary file left behind by the failed save
        // would be seen.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"culto.orvessa"}));
    }

    void saveIntoMissingFolderFails() {
        // Saving does not create the folders in the path. It fails with the same message as a
        // folder that cannot be written to.
        QCOMPARE(failureOf([&] { ProjectFile().save(dir_.filePath("no/existe/p.orvessa")); }),
                 QString("No se pudo guardar proyecto"));
    }

    void outputsRunningRefuseOpenAndSave() {
        // The argument says whether outputs are running. True must throw this message, and false
        // must return quietly.
        QCOMPARE(failureOf([] { ProjectFile::checkOutputsStopped(true); }),
                 QString::fromUtf8("Detén salidas antes de abrir/guardar proyecto"));
        QVERIFY(failureOf([] { ProjectFile::checkOutputsStopped(false); }).isEmpty());
    }

private:
    // Lives as long as the test object and removes its files when destroyed.
    QTemporaryDir dir_;
};

SORVANTA_TEST_MAIN(ProjectFileTest, Offscreen)
#include "tst_projectfile.moc"
