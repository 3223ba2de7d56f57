// The "Escena y fuentes" tab driven like an operator would: scene commands
// through their dialogs, the source list's rows and check boxes, ordering
// and deletion, every "+ Fuente" entry, picture placement, and one whole
// session from an empty scene to the same picture on Program.
#include "media/Media.h"
#include "scene/Overlay.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "ui/Picture.h"
#include "ui/Placement.h"
#include "window/EditingFixture.h"

#include <QDoubleSpinBox>
#include <QListWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>

using namespace sorvanta_test;

// Drives a real window with simulated mouse and key events, then checks that the scene model, the
// combo box, the source list and the canvas agree afterwards. Many tests write scenes or layers
// straight into the window and must then call refreshSceneList before touching the widgets that
// show them. Helpers that answer a dialog are built before the click that opens it, and their
// record of what was shown is read after. Layers are stored back to front while the source list
// runs front to back, so the same layer has different positions in the two. The metatype
// declaration below lets Layer::Kind be a column of test data.
Q_DECLARE_METATYPE(Layer::Kind)

namespace {

// The default is one colour layer called "fondo", so a scene made from a name alone still has
// something in it.
SceneDef sceneNamed(const QString& name, std::vector<Layer> layers = {named(Layer::Color, "fondo")}) {
    SceneDef s;
    s.name = name;
    s.layers = std::move(layers);
    return s;
}

// Names come out in storage order, back to front, which is the reverse of the rows in the source
// list.
QStringList layerNames(const SceneDef& s) {
    QStringList names;
    for (const Layer& l : s.layers) names << l.name;
    return names;
}

QStringList comboTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

// Reduces a scene to the kinds of its layers, in order, so two scenes can be compared without
// their names or styles mattering.
QList<Layer::Kind> kinds(const SceneDef& s) {
    QList<Layer::Kind> list;
    for (const Layer& l : s.layers) list << l.kind;
    return list;
}

// Centre of the check box of `row`, where the item delegate looks for it.
QPoint checkBoxOf(QListWidget* list, int row) {
    QStyleOptionViewItem option;
    // Takes palette, font and state from the viewport, because the style works out the indicator's
    // place from them.
    option.initFrom(list->viewport());
    // The item's rectangle is in viewport coordinates, so the returned point is too and can be
    // clicked on the viewport directly.
    option.rect = list->visualItemRect(list->item(row));
    // Without the check-indicator feature the style reserves no room for a box; the text and
    // display flag make the layout match a row that has a label beside it.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = list->item(row)->text();
    return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
}

}  // namespace

// Each slot with a _data twin runs once per row of that twin, and each run builds its own
// ShownWindow, so no row depends on the edits of another. The class is defined in a .cpp, which is
// why the moc output is included at the end.
class SceneTabTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests and sends the standard writable paths to test locations, so a run
    // leaves the user's own settings and data alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before every test row. The expected titles, names and messages are Spanish literals, so
    // another language would break the comparisons.
    void init() { orvessa_i18n::language() = "es"; }

    void newSceneAddsTheProgramsDefaultScene_data() {
        QTest::addColumn<int>("program");
        QTest::newRow("stream Program: one full-frame camera") << 0;
        QTest::newRow("hall screens: background colour and subtitles") << 1;
    }
    void newSceneAddsTheProgramsDefaultScene() {
        QFETCH(int, program);
        ShownWindow w;
        // The window starts on program 0; this button switches editing to program 1, and the scene
        // commands then act on that program's list.
        if (program == 1) QTest::mouseClick(w->editHallButton, Qt::LeftButton);
        // No text is given here, so the offered name "Escena 2" stays in the dialog and becomes
        // the scene's name below.
        TextAnswer answer(*w.window, std::nullopt);
        QTest::mouseClick(w->newSceneButton, Qt::LeftButton);
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QString("Nueva escena"));
        QCOMPARE(answer.label, QString("Nombre"));
        QCOMPARE(answer.offered, QString("Escena 2"));
        QCOMPARE(int(w->scenes[program].size()), 2);
        QCOMPARE(w->current[program], 1);
        // A freshly built default scene is the reference: the kinds must match in order, and the
        // back layer must have the same rectangle.
        const SceneDef expected = defaultScene(program);
        QCOMPARE(kinds(w->scenes[program][1]), kinds(expected));
        QCOMPARE(w->scenes[program][1].layers.front().rect, expected.layers.front().rect);
        QCOMPARE(w->scenes[program][1].name, QString("Escena 2"));
        QCOMPARE(comboTexts(w->sceneBox), QStringList({"Escena 1", "Escena 2"}));
        QCOMPARE(w->sceneBox->currentIndex(), 1);
        // Compares addresses: the canvas points at a scene inside the window's container, so
        // adding one must leave it pointing at the new current scene.
        QCOMPARE(w->canvas->scene, w->scene());
        // With programs numbered 0 and 1, 1 - program is the other one, which must still have its
        // single scene.
        QCOMPARE(int(w->scenes[1 - program].size()), 1);
    }

    // The names column is the complete scene list expected afterwards, so the rows that change
    // nothing also show that no stray scene appeared.
    void sceneNameDialogs_data() {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("+ Escena trims the typed name")
            << false << "  Culto  " << true << QStringList{"Escena 1", "Culto"};
        // Three spaces trim down to nothing, so accepting the dialog has the same result as
        // cancelling it.
        QTest::newRow("+ Escena with a blank name adds nothing") << false << "   " << true << QStringList{"Escena 1"};
        QTest::newRow("+ Escena cancelled adds nothing") << false << "Otra" << false << QStringList{"Escena 1"};
        QTest::newRow("Renombrar trims the typed name") << true << " Alabanza " << true << QStringList{"Alabanza"};
        QTest::newRow("Renombrar with a blank name keeps the old one") << true << "" << true << QStringList{"Escena 1"};
        QTest::newRow("Renombrar cancelled keeps the old one") << true << "Otra" << false << QStringList{"Escena 1"};
    }
    void sceneNameDialogs() {
        QFETCH(bool, rename);
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(QStringList, names);
        ShownWindow w;
        TextAnswer answer(*w.window, typed, accept);
        QTest::mouseClick(rename ? w->renameSceneButton : w->newSceneButton, Qt::LeftButton);
        QVERIFY(answer.seen);
        // Renaming offers the present name for editing, while a new scene gets a generated one.
        if (rename) {
            QCOMPARE(answer.title, QString("Renombrar"));
            QCOMPARE(answer.offered, QString("Escena 1"));
        }
        // The model and the combo box are compared separately with the same list, so a change that
        // reaches just one of them fails.
        QStringList actual;
        for (const SceneDef& s : w->scenes[0]) actual << s.name;
        QCOMPARE(actual, names);
        QCOMPARE(comboTexts(w->sceneBox), names);
    }

    void duplicateInsertsASharingCopyAfterTheCurrentScene() {
        ShownWindow w;
        // One shared source goes into the video layer; the pointer kept here is what the copy's
        // layer is compared with later.
        auto bars = std::make_shared<Media>(160, 120, nullptr, "", true, false);
        Layer video = named(Layer::Video, "culto");
        video.media = bars;
        Layer picture = named(Layer::Image, "logo");
        picture.image = std::make_shared<orvessa::Frame>(4, 4);
        // "Final" stands after the scene being duplicated, so the test can tell insertion next to
        // the current scene from appending at the end.
        w->scenes[0] = {sceneNamed("Escena 1", {video, picture}), sceneNamed("Final")};
        w->refreshSceneList();

        QTest::mouseClick(w->duplicateSceneButton, Qt::LeftButton);
        QCOMPARE(comboTexts(w->sceneBox), QStringList({"Escena 1", "Escena 1 copia", "Final"}));
        QCOMPARE(w->current[0], 1);
        QCOMPARE(w->sceneBox->currentIndex(), 1);
        const SceneDef& copy = w->scenes[0][1];
        // Equal pointers prove that the copy shares the running source and does not open a second
        // one; the next check does the same for the picture's pixels.
        QCOMPARE(copy.layers[0].media.get(), bars.get());
        QCOMPARE(copy.layers[1].image.get(), w->scenes[0][0].layers[1].image.get());
        QCOMPARE(w->canvas->scene, &w->scenes[0][1]);
    }

    void deleteSceneAsksAndRetiresItsSources_data() {
        QTest::addColumn<int>("currentIndex");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("shown");
        // With A, B, C and index 0 deleted, B slides into index 0 and becomes current.
        QTest::newRow("deleting scene 0 of three keeps index 0 current")
            << 0 << QMessageBox::Yes << QStringList{"B", "C"} << "B";
        // Index 2 no longer exists once C is gone, so the current index falls back to 1, which is
        // B.
        QTest::newRow("deleting the last of three shows the one before")
            << 2 << QMessageBox::Yes << QStringList{"A", "B"} << "B";
        QTest::newRow("answering No keeps all three") << 1 << QMessageBox::No << QStringList{"A", "B", "C"} << "B";
    }
    void deleteSceneAsksAndRetiresItsSources() {
        QFETCH(int, currentIndex);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QStringList, names);
        QFETCH(QString, shown);
        ShownWindow w;
        w->scenes[0] = {sceneNamed("A"), sceneNamed("B"), sceneNamed("C")};
        Layer video = named(Layer::Video, "culto");
        video.media = std::make_shared<Media>(160, 120, nullptr, "", true, false);
        // A weak reference watches the source without keeping it alive. The layer is moved into
        // the scene next, so the test holds no strong reference that would stop the source from
        // expiring.
        std::weak_ptr<Media> source = video.media;
        w->scenes[0][size_t(currentIndex)].layers.push_back(std::move(video));
        // The current index is set directly, so the refresh has to follow before the combo box and
        // canvas reflect it.
        w->current[0] = currentIndex;
        w->refreshSceneList();
        // The name is copied before the click, because afterwards scene() gives a different scene.
        const QString doomed = w->scene()->name;

        BoxAnswerer box(*w.window, answer);
        QTest::mouseClick(w->deleteSceneButton, Qt::LeftButton);
        QVERIFY(box.seen);
        QCOMPARE(box.title, QString("Eliminar escena"));
        QCOMPARE(box.text, QString("¿Eliminar la escena \"%1\"?").arg(doomed));
        QStringList actual;
        for (const SceneDef& s : w->scenes[0]) actual << s.name;
        QCOMPARE(actual, names);
        QCOMPARE(comboTexts(w->sceneBox), names);
        QCOMPARE(w->scene()->name, shown);
        QCOMPARE(w->sceneBox->currentText(), shown);
        QCOMPARE(w->canvas->scene, w->scene());
        // Teardown happens away from the click, so expiry is polled for up to five seconds; a
        // direct check could run too early.
        if (answer == QMessageBox::Yes) {
            // Released at once on a teardown task (the undo history keeps
            // no running source; an undo opens it again).
            QTRY_VERIFY_WITH_TIMEOUT(source.expired(), 5000);
        } else {
            // After No the scene still owns the video layer, so its source must be alive.
            QVERIFY(!source.expired());
        }
    }

    void theLastSceneCannotBeDeleted() {
        ShownWindow w;
        // This box is a notice with Ok, not the Yes/No question, because the refusal comes before
        // any confirmation.
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        QTest::mouseClick(w->deleteSceneButton, Qt::LeftButton);
        QVERIFY(box.seen);
        QCOMPARE(box.title, QString("Sorvanta"));
        QCOMPARE(box.text, QString("Debe quedar al menos una escena"));
        QCOMPARE(w->status->text(), QString("Debe quedar al menos una escena"));
        QCOMPARE(int(w->scenes[0].size()), 1);
        // The scene must also keep its layer: emptying it in place of deleting it would pass the
        // count check above but fail here.
        QCOMPARE(w->scene()->layers.size(), size_t(1));
    }

    void choosingASceneInTheComboShowsItsSourcesUnselected() {
        ShownWindow w;
        w->scenes[0] = {sceneNamed("A", {named(Layer::Color, "a1")}),
                        sceneNamed("B", {named(Layer::Color, "b1"), named(Layer::Text, "b2")})};
        w->refreshSceneList();
        // Selects a layer in scene A first, so the -1 expected below shows that changing scene
        // clears the selection.
        w->canvas->select(0);
        w->sceneBox->setFocus();
        // One Down key moves the focused combo box from A to B through its own change handling, as
        // an operator's keyboard would.
        QTest::keyClick(w->sceneBox, Qt::Key_Down);
        QCOMPARE(w->current[0], 1);
        QCOMPARE(w->canvas->scene, &w->scenes[0][1]);
        QCOMPARE(w->canvas->selected, -1);
        QCOMPARE(w->sourceList->count(), 2);
        // "b2" is the last layer stored, hence the front one, so it takes row 0.
        QVERIFY(w->sourceList->item(0)->text().contains("b2"));
    }

    void sourceListShowsTheFrontLayerFirstAndItsBoxesHide() {
        ShownWindow w;
        // With three layers, row = 2 - index: "Lema" at index 2 is row 0 and "Fondo" at index 0 is
        // row 2. "Logo" is at 1 in both orders, which lets the clicks below use one number.
        w->scene()->layers = {named(Layer::Color, "Fondo"), named(Layer::Image, "Logo"), named(Layer::Text, "Lema")};
        w->refreshSceneList();
        QListWidget* list = w->sourceList;
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QString("👁  Lema   ·  Texto"));
        QCOMPARE(list->item(2)->text(), QString("👁  Fondo   ·  Color"));
        QCOMPARE(list->item(0)->toolTip(), QString("Marca para mostrar, desmarca para ocultar"));

        // Clicking a row selects that layer on the canvas; its box hides it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(w->canvas->selected, 1);
        // Clicks the box and not the row's middle, because the row's middle selects the layer
        // without hiding it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, checkBoxOf(list, 1));
        // Hiding is a flag on the layer; the layer itself stays in the scene.
        QCOMPARE(w->scene()->layers.size(), size_t(3));
        QVERIFY(!w->scene()->layers[1].visible);
        QCOMPARE(list->item(1)->text(), QString("🚫  Logo   ·  Imagen"));
        QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
        // The box position is worked out again, since the first click changed the row's text.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, checkBoxOf(list, 1));
        QVERIFY(w->scene()->layers[1].visible);
        QCOMPARE(list->item(1)->text(), QString("👁  Logo   ·  Imagen"));
        QCOMPARE(w->canvas->selected, 1);
    }

    void orderButtons_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QStringList>("order");  // back to front
        QTest::addColumn<int>("selectedAfter");
        // Raising index 0 of a, b, c swaps it with index 1, giving b, a, c; the selection follows
        // the moved layer to 1.
        QTest::newRow("▲ moves the back layer one step to the front") << 0 << true << QStringList{"b", "a", "c"} << 1;
        QTest::newRow("▲ on the front-most layer does nothing") << 2 << true << QStringList{"a", "b", "c"} << 2;
        // Lowering index 2 swaps c with b, giving a, c, b, with c still selected at 1.
        QTest::newRow("▼ moves the front layer one step back") << 2 << false << QStringList{"a", "c", "b"} << 1;
        QTest::newRow("▼ on the back-most layer does nothing") << 0 << false << QStringList{"a", "b", "c"} << 0;
        QTest::newRow("▲ with nothing selected does nothing") << -1 << true << QStringList{"a", "b", "c"} << -1;
    }
    void orderButtons() {
        QFETCH(int, selected);
        QFETCH(bool, up);
        QFETCH(QStringList, order);
        QFETCH(int, selectedAfter);
        ShownWindow w;
        w->scene()->layers = {named(Layer::Color, "a"), named(Layer::Color, "b"), named(Layer::Color, "c")};
        w->refreshSceneList();
        w->canvas->select(selected);
        QTest::mouseClick(up ? w->raiseLayerButton : w->lowerLayerButton, Qt::LeftButton);
        QCOMPARE(layerNames(*w->scene()), order);
        QCOMPARE(w->canvas->selected, selectedAfter);
        // The last name in the back-to-front order must be on row 0, so this catches a list that
        // was not rebuilt after the move.
        QCOMPARE(w->sourceList->item(0)->text(), QString("👁  %1   ·  Color").arg(order.last()));
        // The row carries its layer index under UserRole, so it can be compared with the canvas
        // selection without converting rows. With nothing selected there is no row to look up.
        if (selectedAfter >= 0) QCOMPARE(w->sourceList->currentItem()->data(Qt::UserRole).toInt(), selectedAfter);
    }

    void deleteSourceSelectsTheNextOneAndShowsIt_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("selectedAfter");
        // Removing b at index 1 lets c slide down to 1, so the selected number stays the same
        // while the layer behind it changes.
        QTest::newRow("the middle one: the layer now at its index is selected") << 1 << QStringList{"a", "c"} << 1;
        // Removing index 2 leaves indices 0 and 1, so the selection is pulled back to the new last
        // one.
        QTest::newRow("the front one: the new front one is selected") << 2 << QStringList{"a", "b"} << 1;
        QTest::newRow("nothing selected: nothing removed") << -1 << QStringList{"a", "b", "c"} << -1;
    }
    void deleteSourceSelectsTheNextOneAndShowsIt() {
        QFETCH(int, selected);
        QFETCH(QStringList, left);
        QFETCH(int, selectedAfter);
        ShownWindow w;
        w->scene()->layers = {named(Layer::Text, "a"), named(Layer::Text, "b"), named(Layer::Text, "c")};
        w->refreshSceneList();
        w->canvas->select(selected);
        QTest::mouseClick(w->deleteLayerButton, Qt::LeftButton);
        QCOMPARE(layerNames(*w->scene()), left);
        QCOMPARE(w->canvas->selected, selectedAfter);
        QCOMPARE(w->sourceList->count(), int(left.size()));
        if (selectedAfter < 0) return;
        // The form shows the layer that is selected now, not the deleted one
        // that used to live at the same place.
        auto* name = w->propsForm->findChild<QLineEdit*>();
        QVERIFY(name);
        // Relies on the name field being the first line edit that findChild meets in the form;
        // another one placed ahead of it would be compared instead.
        QCOMPARE(name->text(), left[selectedAfter]);
    }

    void deletingTheOnlySourceClearsTheSelection() {
        ShownWindow w;
        Layer video = named(Layer::Video, "culto");
        video.media = std::make_shared<Media>(160, 120, nullptr, "", true, false);
        // Taken before the layer is moved into the scene, so that deleting the layer drops the
        // last owner.
        std::weak_ptr<Media> source = video.media;
        w->scene()->layers = {std::move(video)};
        w->refreshSceneList();
        w->canvas->select(0);
        QTest::mouseClick(w->deleteLayerButton, Qt::LeftButton);
        QVERIFY(w->scene()->layers.empty());
        QCOMPARE(w->canvas->selected, -1);
        QCOMPARE(w->sourceList->count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(source.expired(), 5000);  // stopped at once; Ctrl+Z opens it again
        // With no selection the form must hold no line edits at all, so nothing can be typed into
        // a deleted layer.
        QVERIFY(w->propsForm->findChildren<QLineEdit*>().isEmpty());
    }

    void addSourceMenuEntries_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<Layer::Kind>("kind");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        // The scene already has its default camera, so the added one is number 2.
        QTest::newRow("a camera fills the frame")
            << "Cámara / capturadora" << Layer::Camera << QRectF(0, 0, 1, 1) << "Cámara 2" << 56 << "";
        // The bottom edge is 0.56 + 0.20 = 0.76, or 820.8 pixels on a 1080-pixel output; the test
        // checks that this is no lower than the top of the overlay band.
        QTest::newRow("the first text layer is Texto 1")
            << "Texto" << Layer::Text << QRectF(0.08, 0.56, 0.84, 0.20) << "Texto 1" << 56 << "Texto nuevo";
        // The scene already has a colour layer called "fondo", yet this one is "Color 1", so the
        // number is not a plain count of layers of that kind.
        QTest::newRow("a solid colour fills the frame")
            << "Color sólido" << Layer::Color << QRectF(0, 0, 1, 1) << "Color 1" << 56 << "";
        QTest::newRow("subtitles sit low with a darker box")
            << "Subtítulos (IA): posición y estilo" << Layer::Subtitle << QRectF(0.04, 0.78, 0.92, 0.16)
            << "Subtítulos (IA)" << 44 << "";
        QTest::newRow("a verse asks for its reference")
            << "Versículo bíblico" << Layer::Verse << QRectF(0.08, 0.62, 0.84, 0.30) << "Versículo 1" << 48
            << "Escribe la cita en Propiedades, p. ej. Juan 3:16";
    }
    void addSourceMenuEntries() {
        QFETCH(QString, entry);
        QFETCH(Layer::Kind, kind);
        QFETCH(QRectF, rect);
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, text);
        ShownWindow w;
        // The camera row starts from the default scene of one layer.
        if (kind != Layer::Camera) w->scene()->layers.push_back(named(Layer::Color, "fondo"));
        w->refreshSceneList();
        // Counted after the extra layer went in, so this is also the index the new layer will get.
        const size_t before = w->scene()->layers.size();
        QVERIFY(chooseMenuEntry(w->addSourceButton, entry));
        QCOMPARE(w->scene()->layers.size(), before + 1);
        // A new source is appended, which puts it in front of the others and on row 0 of the list.
        const Layer& added = w->scene()->layers.back();
        QCOMPARE(added.kind, kind);
        QVERIFY2(near(added.rect, rect), qPrintable(describe(added.rect)));
        QCOMPARE(added.name, name);
        QCOMPARE(added.size, size);
        QCOMPARE(added.text, text);
        if (kind == Layer::Subtitle) QCOMPARE(added.background, QColor(0, 0, 0, 190));
        if (kind == Layer::Color) QCOMPARE(added.fill, QColor(12, 48, 88));
        // A new text is not under the band, which is painted over the layers.
        if (kind == Layer::Text) QVERIFY(added.rect.bottom() * 1080 <= Overlay::bandRect(1920, 1080).top());
        // The added layer is selected at once, so the properties panel and the order buttons act
        // on it next.
        QCOMPARE(w->canvas->selected, int(before));
        QVERIFY(w->sourceList->item(0)->text().contains(name));
        QCOMPARE(w->sourceList->currentRow(), 0);
    }

    // The refusal must leave the layers untouched and give its reason on the status line.
    void aSecondSubtitleSourceIsRefused() {
        ShownWindow w;
        QTest::mouseClick(w->editHallButton, Qt::LeftButton);  // its default scene carries subtitles
        const size_t before = w->scene()->layers.size();
        QVERIFY(chooseMenuEntry(w->addSourceButton, "Subtítulos (IA): posición y estilo"));
        QCOMPARE(w->scene()->layers.size(), before);
        QCOMPARE(w->status->text(), QString("Esta escena ya tiene una fuente de subtítulos."));
    }

    void picturePlacement_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("output");
        QTest::addColumn<QRectF>("rect");
        // 40 % of 1920 is 768 pixels; a square is equally tall, and 768 / 1080 gives about 0.711.
        QTest::newRow("a square picture keeps its aspect at 40 % of the width")
            << QSize(1000, 1000) << QSize(1920, 1080) << QRectF(0.55, 0.05, 0.4, 768.0 / 1080.0);
        // At 40 % width this picture would be 3840 pixels tall. It is held at 0.9 × 1080 = 972
        // pixels, and its 0.2 aspect then gives 194.4 pixels, about 0.101 of the width.
        QTest::newRow("a tall picture is held at 90 % of the height")
            << QSize(400, 2000) << QSize(1920, 1080) << QRectF(0.55, 0.05, 0.2 * 0.9 * 1080 / 1920, 0.9);
        // 40 % of 1080 is 432 pixels wide; at 16:9 that is 243 pixels tall, about 0.127 of 1920.
        QTest::newRow("a wide picture on a portrait output is short")
            << QSize(1920, 1080) << QSize(1080, 1920) << QRectF(0.55, 0.05, 0.4, 432.0 / (16.0 / 9.0 * 1920));
        // A zero side leaves no usable aspect, so the size becomes 0.4 by 0.4 in place of a
        // division by zero.
        QTest::newRow("a picture without height takes the fallback box")
            << QSize(10, 0) << QSize(1920, 1080) << QRectF(0.55, 0.05, 0.4, 0.4);
        QTest::newRow("a picture without width takes the fallback box")
            << QSize(0, 10) << QSize(1920, 1080) << QRectF(0.55, 0.05, 0.4, 0.4);
    }
    void picturePlacement() {
        QFETCH(QSize, picture);
        QFETCH(QSize, output);
        QFETCH(QRectF, rect);
        // The leading :: is required: inside the class the plain name finds this test slot, which
        // takes no arguments, and hides the function being tested.
        const QRectF placed = ::picturePlacement(picture, output);
        QVERIFY2(near(placed, rect), qPrintable(describe(placed)));
    }

    void addingAPicture_data() {
        QTest::addColumn<QString>("file");  // "square", "wide", "garbage"
        QTest::addColumn<bool>("fromSourcesTab");
        QTest::addColumn<QRectF>("rect");
        QTest::newRow("+ Fuente · Imagen...: a 1000 × 1000 picture lands upper right")
            << "square" << false << QRectF(0.55, 0.05, 0.4, 0.711111);
        QTest::newRow("Cargar imagen: the same picture, same place")
            << "square" << true << QRectF(0.55, 0.05, 0.4, 0.711111);
        // An empty rectangle marks the rows where the file must be refused; the test branches on
        // it.
        QTest::newRow("+ Fuente · Imagen...: an unreadable file adds nothing") << "garbage" << false << QRectF();
        // The file is 8193 by 2 pixels, so one long side is enough for refusal even though the
        // pixel count is small.
        QTest::newRow("+ Fuente · Imagen...: an 8193-pixel picture adds nothing") << "wide" << false << QRectF();
        QTest::newRow("Cargar imagen: an unreadable file adds nothing and warns") << "garbage" << true << QRectF();
    }
    void addingAPicture() {
        QFETCH(QString, file);
        QFETCH(bool, fromSourcesTab);
        QFETCH(QRectF, rect);
        QTemporaryDir dir;
        QString path;
        if (file == "square") path = writePicture(dir, "cruz.png", {1000, 1000});
        if (file == "wide") path = writePicture(dir, "ancha.png", {8193, 2});
        if (file == "garbage") path = writeGarbage(dir, "rota.png");
        // Stops here if the file could not be written or the row names an unknown kind, before the
        // dialog is handed an empty path.
        QVERIFY(!path.isEmpty());
        ShownWindow w;
        const size_t before = w->scene()->layers.size();
        FileAnswer answer(*w.window, path);
        // Set up in every row, also where no warning is expected, so that box.seen can prove both
        // that one appeared and that none did.
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        if (fromSourcesTab) {
            // The load button sits on the tab at index 1, which has to be showing before the
            // button can be clicked.
            w->tabs->setCurrentIndex(1);
            QTest::mouseClick(w->loadImageButton, Qt::LeftButton);
        } else {
            QVERIFY(chooseMenuEntry(w->addSourceButton, "Imagen..."));
        }
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QString("Imagen"));
        QCOMPARE(answer.filters, QStringList{"Imágenes (*.png *.jpg *.jpeg *.bmp *.webp)"});
        if (rect.isNull()) {
            QCOMPARE(w->scene()->layers.size(), before);
            QCOMPARE(w->status->text(), QString("Imagen inválida o demasiado grande"));
            // The menu entry reports on the status line only; the button warns too.
            QCOMPARE(box.seen, fromSourcesTab);
            if (fromSourcesTab) QCOMPARE(box.text, QString("Imagen inválida o demasiado grande"));
            return;
        }
        QCOMPARE(w->scene()->layers.size(), before + 1);
        const Layer& added = w->scene()->layers.back();
        QCOMPARE(added.kind, Layer::Image);
        QCOMPARE(added.name, QString("cruz.png"));
        QCOMPARE(added.path, path);
        QVERIFY(added.image);
        QCOMPARE(added.image->width, 1000);
        // The expected height is 768 / 1080 rounded to six places, so the comparison needs this
        // wider tolerance.
        QVERIFY2(near(added.rect, rect, 1e-5), qPrintable(describe(added.rect)));
        QCOMPARE(w->canvas->selected, int(before));
        QVERIFY(!box.seen);
    }

    // An operator builds a scene of a picture, a text and a colour, arranges
    // it with the mouse and the properties panel, duplicates it and takes it
    // to Program: the Program monitor shows exactly what Preview showed.
    void aSceneBuiltByHandGoesToProgramAsPreviewedIt() {
        QTemporaryDir dir;
        const QString picture = writePicture(dir, "logo.png", {400, 300});
        ShownWindow w;
        QTest::mouseClick(w->fadeBox, Qt::LeftButton);  // cut, so the first frame on air is final
        QVERIFY(!w->fadeEnabled);
        // Starts from no layers at all, so the order checked below comes from the three menu
        // entries alone.
        w->scene()->layers.clear();
        w->refreshSceneList();

        QVERIFY(chooseMenuEntry(w->addSourceButton, "Color sólido"));
        {
            // Lives in its own block, so the dialog helper is gone before the next menu entry is
            // chosen.
            FileAnswer answer(*w.window, picture);
            QVERIFY(chooseMenuEntry(w->addSourceButton, "Imagen..."));
            QVERIFY(answer.seen);
        }
        QVERIFY(chooseMenuEntry(w->addSourceButton, "Texto"));
        QCOMPARE(layerNames(*w->scene()), QStringList({"Color 1", "logo.png", "Texto 1"}));

        // Text: "↖" in the alignment grid of its properties.
        QPushButton* topLeft = nullptr;
        // The button has no member to reach it by, so it is found by its label. The form shows the
        // text layer's properties because adding a source selects it.
        for (auto* b : w->propsForm->findChildren<QPushButton*>())
            if (b->text() == "↖") topLeft = b;
        QVERIFY(topLeft);
        QTest::mouseClick(topLeft, Qt::LeftButton);
        // Alignment moves the box to the corner and keeps its size of 0.84 by 0.2.
        QVERIFY(near(w->scene()->layers[2].rect, QRectF(0, 0, 0.84, 0.2)));

        // Picture: selected in the list, dragged on the canvas, then 30 % wide.
        QTest::mouseClick(w->sourceList->viewport(), Qt::LeftButton, {},
                          w->sourceList->visualItemRect(w->sourceList->item(1)).center());
        QCOMPARE(w->canvas->selected, 1);
        const QRectF before = w->scene()->layers[1].rect;
        // The output's area within the canvas widget is the scale for the drag, so the distance in
        // scene terms does not depend on the window size.
        const QRectF area = w->canvas->outputArea();
        const QPoint from = w->canvas->widgetRect(before).center().toPoint();
        // Moves 20 % of the output to the left and 10 % down, from about x 0.55, y 0.05 to about x
        // 0.35, y 0.15.
        const QPoint to = from + QPoint(-int(area.width() * 0.2), int(area.height() * 0.1));
        QTest::mousePress(w->canvas, Qt::LeftButton, {}, from);
        // A stop halfway makes this a drag with several moves, as from a hand, so each move has to
        // build correctly on the one before.
        QTest::mouseMove(w->canvas, (from + to) / 2);
        QTest::mouseMove(w->canvas, to);
        QTest::mouseRelease(w->canvas, Qt::LeftButton, {}, to);
        const QRectF moved = w->scene()->layers[1].rect;
        // The limits are 0.15 and 0.05 for a drag of 0.2 and 0.1, which leaves room for rounding
        // to whole pixels.
        QVERIFY2(moved.x() < before.x() - 0.15 && moved.y() > before.y() + 0.05, qPrintable(describe(moved)));
        // Box 2 holds the width in percent, so typing 30 has to store 0.3.
        QDoubleSpinBox* width = w->positionBoxes[2];
        QVERIFY(width);
        // Selects the present value so that the typed digits replace it and are not added to it.
        width->selectAll();
        QTest::keyClicks(width, "30");
        // Return commits the typed number; the layer is checked straight afterwards.
        QTest::keyClick(width, Qt::Key_Return);
        // 400 × 300 placed at h 0.533; 30 % wide keeps the aspect: h 0.4.
        QVERIFY2(std::abs(w->scene()->layers[1].rect.width() - 0.3) < 1e-9 &&
                     std::abs(w->scene()->layers[1].rect.height() - 0.4) < 1e-9,
                 qPrintable(describe(w->scene()->layers[1].rect)));

        // The copy becomes the current scene, so the take below puts the duplicate on air and not
        // the scene built by hand.
        QTest::mouseClick(w->duplicateSceneButton, Qt::LeftButton);
        QCOMPARE(w->scene()->name, QString("Escena 1 copia"));
        QTest::mouseClick(w->takeButton, Qt::LeftButton);
        w.step(40000);

        const QImage preview = w->canvas->image;
        const QImage program = w->programMonitor->image;
        QCOMPARE(program.size(), QSize(1920, 1080));
        // Compares the two pictures pixel for pixel. Two equally black frames would pass this,
        // which is why one pixel is checked afterwards.
        QVERIFY(preview == program);
        // Not black: the picture's red half is on air where it was dragged.
        const QRectF r = w->scene()->layers[1].rect;
        // A quarter of the way across and half way down is the centre of the picture's left half,
        // well away from scaled edges: 0.075 × 1920 = 144 pixels in and 0.2 × 1080 = 216 down from
        // its corner.
        const QPoint redPoint(int((r.x() + r.width() * 0.25) * 1920), int((r.y() + r.height() / 2) * 1080));
        QCOMPARE(QColor(program.pixel(redPoint)), QColor(Qt::red));
    }
};

SORVANTA_TEST_MAIN(SceneTabTest, X11)
#include "tst_scene_tab.moc"
