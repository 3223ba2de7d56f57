// The properties form of the selected layer, driven through its widgets:
// position boxes with the picture aspect, the alignment grid, the fit
// command, text, alignment and colour controls, the picture and video
// commands, the rows each kind offers, and a form that survives canvas drags.
#include "media/Media.h"
#include "media/MediaFixtures.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "ui/Placement.h"
#include "window/EditingFixture.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QUrl>

using namespace sorvanta_test;

// Tests put hand-made layers into the Preview scene, select one, work the form that the selection
// brings up with simulated keys and clicks, and then read the result back from both the scene's
// layer and the widgets. Widgets have to be looked up after the selection, because selecting
// another layer replaces the form and its boxes. Every test opens its own window, so rows share no
// scene; the interface language, set before each of them, is the common ground for finding buttons
// by their text. Dialog helpers are created before the click that opens the dialog. The
// declaration here lets a layer kind travel through QtTest's data columns.
Q_DECLARE_METATYPE(Layer::Kind)

namespace {

// The window with `layer` as the only layer of the Preview scene, selected.
void showOnly(ShownWindow& w, Layer layer) {
    // The order counts: the layers go in first, the list is refreshed from them, and only then is
    // index 0 selected, so the form that appears belongs to the new layer.
    w->scene()->layers = {std::move(layer)};
    w->refreshSceneList();
    w->canvas->select(0);
}

// Counts only matching buttons, because nth is decremented only after the text comparison
// succeeds. With nth = 1 the first "■" compares 1 with 0 and lowers nth to 0, and the second is
// returned. Gives null when there are too few matches.
QPushButton* formButton(StudioWindow* w, const QString& text, int nth = 0) {
    for (auto* b : w->propsForm->findChildren<QPushButton*>())
        if (b->text() == text && nth-- == 0) return b;
    return nullptr;
}

// Every text the form shows: labels, buttons and check boxes.
QStringList formTexts(StudioWindow* w) {
    // The contents of line edits, combo boxes and spin boxes are not collected, so a text typed by
    // the user or offered in a drop-down does not count as shown here.
    QStringList texts;
    for (auto* l : w->propsForm->findChildren<QLabel*>()) texts << l->text();
    for (auto* b : w->propsForm->findChildren<QAbstractButton*>()) texts << b->text();
    return texts;
}

// Selecting everything first makes the typed digits replace the old value instead of being
// inserted into it. Return ends the edit, so a form that waits for the end of editing sees the
// value as well.
void typeInto(QDoubleSpinBox* box, const QString& value) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, value);
    QTest::keyClick(box, Qt::Key_Return);
}

// Only the frame's dimensions matter to these tests, so no file is read and no pixels are drawn.
// The rect is in fractions of the output, and the default covers all of it. changeImage relies on
// the name given here.
Layer pictureLayer(QSize size, const QRectF& rect = {0, 0, 1, 1}) {
    Layer layer = named(Layer::Image, "foto.png");
    layer.image = std::make_shared<orvessa::Frame>(size.width(), size.height());
    layer.rect = rect;
    return layer;
}

}  // namespace

// QtTest runs each private slot as a test, except initTestCase, init and the slots ending in
// _data. A _data slot fills the table for the slot of the same name, which then runs once per row.
class PropertiesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all tests. Test mode sends QStandardPaths to separate locations, so
    // settings or files the window writes there do not mix with the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before each test and each data row. Buttons and messages are matched by their Spanish
    // texts, so with another language the lookups would find nothing.
    void init() { orvessa_i18n::language() = "es"; }

    void positionBoxes_data() {
        QTest::addColumn<Layer::Kind>("kind");
        QTest::addColumn<QRectF>("start");
        QTest::addColumn<int>("box");  // 0 X, 1 Y, 2 W, 3 H
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QRectF>("rect");
        // Rects are fractions of the output while the boxes take percent. Typing 150 sets the
        // width to 1.5, which is 3.75 times 0.4, so the height becomes 0.2 × 3.75 = 0.75. Sizes
        // above 100 % are allowed.
        QTest::newRow("W 150 on a 40 × 20 image gives 150 × 75")
            << Layer::Image << QRectF(0.1, 0.1, 0.4, 0.2) << 2 << "150" << QRectF(0.1, 0.1, 1.5, 0.75);
        QTest::newRow("H 40 on a 40 × 20 image doubles its width too")
            << Layer::Image << QRectF(0.1, 0.1, 0.4, 0.2) << 3 << "40" << QRectF(0.1, 0.1, 0.8, 0.4);
        QTest::newRow("H 50 on a text layer changes only H")
            << Layer::Text << QRectF(0.08, 0.72, 0.84, 0.2) << 3 << "50" << QRectF(0.08, 0.72, 0.84, 0.5);
        // The width grows by 0.6 / 0.4 = 1.5, so the height becomes about 1.0666667, which the H
        // box can only show as 106.7. The layer is compared with the unrounded number and the box
        // with the rounded one.
        QTest::newRow("W 60 on a placed picture is kept although its height is off the 0.1 % grid")
            << Layer::Image << QRectF(0.55, 0.05, 0.4, 0.7111111) << 2 << "60"
            << QRectF(0.55, 0.05, 0.6, 0.7111111 * 1.5);
        // Negative positions are valid: the layer then starts 0.2 of the width to the left of the
        // frame.
        QTest::newRow("X -20 moves a camera without resizing it")
            << Layer::Camera << QRectF(0, 0, 1, 1) << 0 << "-20" << QRectF(-0.2, 0, 1, 1);
    }
    void positionBoxes() {
        QFETCH(Layer::Kind, kind);
        QFETCH(QRectF, start);
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(QRectF, rect);
        ShownWindow w;
        Layer layer = named(kind, "capa");
        layer.rect = start;
        showOnly(w, std::move(layer));
        typeInto(w->positionBoxes[box], typed);
        const QRectF now = w->scene()->layers[0].rect;
        // The rect comes from multiplied and divided fractions, so it is compared with a tolerance
        // instead of bit by bit.
        QVERIFY2(near(now, rect), qPrintable(describe(now)));
        // All four boxes are checked, not just the one typed into, because a change of width must
        // also refresh the H box of a picture. Multiplying by 1000, rounding and dividing by 10
        // gives percent with one decimal: 0.75 becomes 75.0.
        const double shown[4] = {rect.x(), rect.y(), rect.width(), rect.height()};
        for (int i = 0; i < 4; ++i) QCOMPARE(w->positionBoxes[i]->value(), std::round(shown[i] * 1000) / 10);
    }

    void alignmentGrid_data() {
        QTest::addColumn<QString>("arrow");
        QTest::addColumn<QPointF>("position");
        // The far edges are reached by subtracting the layer's size from 1: x = 1 - 0.3 = 0.7 and
        // y = 1 - 0.2 = 0.8.
        QTest::newRow("↘ puts a 0.3 × 0.2 layer in the bottom right corner") << "↘" << QPointF(0.7, 0.8);
        QTest::newRow("↖ puts it in the top left corner") << "↖" << QPointF(0, 0);
        // Centring halves the free space: (1 - 0.3) / 2 = 0.35 and (1 - 0.2) / 2 = 0.4. The
        // one-sided arrows use the same middle value on their other axis.
        QTest::newRow("● centres it both ways") << "●" << QPointF(0.35, 0.4);
        QTest::newRow("↑ centres it at the top") << "↑" << QPointF(0.35, 0);
        QTest::newRow("← keeps it at mid height on the left") << "←" << QPointF(0, 0.4);
    }
    void alignmentGrid() {
        QFETCH(QString, arrow);
        QFETCH(QPointF, position);
        ShownWindow w;
        Layer layer = named(Layer::Text, "lema");
        // Neither x = 0.1 nor y = 0.5 is an expected result in any row, so a button that moved
        // only one axis would fail.
        layer.rect = QRectF(0.1, 0.5, 0.3, 0.2);
        showOnly(w, std::move(layer));
        QPushButton* b = formButton(w.window.get(), arrow);
        QVERIFY(b);
        QCOMPARE(b->toolTip(), QString("Alinear"));
        QTest::mouseClick(b, Qt::LeftButton);
        const QRectF now = w->scene()->layers[0].rect;
        // The size is part of the comparison, since aligning must move the layer without resizing
        // it.
        QVERIFY2(near(now, QRectF(position, QSizeF(0.3, 0.2))), qPrintable(describe(now)));
        QCOMPARE(w->positionBoxes[0]->value(), std::round(position.x() * 1000) / 10);
        QCOMPARE(w->positionBoxes[1]->value(), std::round(position.y() * 1000) / 10);
    }

    void fitToFullScreen_data() {
        QTest::addColumn<Layer::Kind>("kind");
        QTest::addColumn<QSize>("source");  // picture size; (0, 0): a source without a frame yet
        QTest::addColumn<QRectF>("rect");
        // The output is 16:9, so a 4:3 picture at full height takes (4/3) / (16/9) = 0.75 of the
        // width, and the remaining 0.25 is split into 0.125 on each side.
        QTest::newRow("a 4:3 picture fills the height, centred")
            << Layer::Image << QSize(400, 300) << QRectF(0.125, 0, 0.75, 1);
        // At full width, 1920 pixels, a 3:1 picture is 640 pixels high. That is 640 / 1080 = 1920
        // / 3240, about 0.593 of the height, with the rest shared equally above and below.
        QTest::newRow("a 3:1 picture fills the width, centred")
            << Layer::Image << QSize(900, 300) << QRectF(0, (1 - 1920.0 / 3240) / 2, 1, 1920.0 / 3240);
        QTest::newRow("a 4:3 video fills the height, centred")
            << Layer::Video << QSize(640, 480) << QRectF(0.125, 0, 0.75, 1);
        // The source is still created at 64 × 48, which is 4:3. If that size were used before a
        // frame arrived, the width would come out as 0.75 instead of 1.
        QTest::newRow("a video without a frame yet fills the frame")
            << Layer::Video << QSize(0, 0) << QRectF(0, 0, 1, 1);
        // The size in this row is never used, because only image and video layers receive a source
        // below.
        QTest::newRow("a text layer fills the frame") << Layer::Text << QSize(400, 300) << QRectF(0, 0, 1, 1);
    }
    void fitToFullScreen() {
        QFETCH(Layer::Kind, kind);
        QFETCH(QSize, source);
        QFETCH(QRectF, rect);
        ShownWindow w;
        Layer layer = named(kind, "capa");
        layer.rect = QRectF(0.3, 0.3, 0.2, 0.2);
        if (kind == Layer::Image) layer.image = std::make_shared<orvessa::Frame>(source.width(), source.height());
        if (kind == Layer::Video) {
            // Test bars at the asked size stand in for a decoded video.
            layer.media = std::make_shared<Media>(std::max(source.width(), 64), std::max(source.height(), 48), nullptr,
                                                  "", true, false);
            // The comma expression polls the source on each retry and then looks at the frame
            // width, so the layer enters the scene only once its picture size is known. The (0, 0)
            // row skips this wait on purpose.
            if (!source.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT((layer.media->poll(), layer.media->frame.width > 0), 5000);
        }
        showOnly(w, std::move(layer));
        QTest::mouseClick(formButton(w.window.get(), "Ajustar a pantalla completa"), Qt::LeftButton);
        const QRectF now = w->scene()->layers[0].rect;
        QVERIFY2(near(now, rect), qPrintable(describe(now)));
        QCOMPARE(w->positionBoxes[2]->value(), std::round(rect.width() * 1000) / 10);
    }

    void pastedTextIsStoredCutTo2000Characters() {
        ShownWindow w;
        showOnly(w, named(Layer::Text, "lema"));
        auto* editor = w->propsForm->findChild<QPlainTextEdit*>();
        QVERIFY(editor);
        QCOMPARE(editor->maximumHeight(), 64);
        const QString pasted = QString("0123456789").repeated(250);
        QApplication::clipboard()->setText(pasted);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        // The limit applies to what the layer stores, not to the editor: all 2500 characters stay
        // visible while the scene keeps the first 2000.
        QCOMPARE(editor->toPlainText().size(), 2500);
        QCOMPARE(w->scene()->layers[0].text, pasted.left(2000));
        // Replacing the overlong text shows that the layer goes on following the editor after a
        // cut.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, "Gracia");
        QCOMPARE(w->scene()->layers[0].text, QString("Gracia"));
        // A character of two UTF-16 units across the limit is left out whole.
        const QString prayers = QString(1999, u'a') + QString::fromUtf8("🙏🙏");
        // Each of the two emoji takes two UTF-16 units, so the text has 2003 units. A plain cut at
        // 2000 would keep only the first half of the first emoji, an invalid lone surrogate; the
        // stored text must therefore stop at 1999.
        QApplication::clipboard()->setText(prayers);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w->scene()->layers[0].text, QString(1999, u'a'));
    }

    void textAlignmentCombo_data() {
        QTest::addColumn<int>("align");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<int>("stored");
        // The numbers are Qt alignment flags added together: 33 is left (1) plus top (32), and 132
        // is horizontal centre (4) plus vertical centre (128). Choosing an entry replaces the
        // vertical part too, so top is not kept.
        QTest::newRow("align 33 shows Izquierda; Centro stores 132") << 33 << "Izquierda" << Qt::Key_Down << 132;
        // Derecha is the last of the three entries, so Up is the key that leads to Centro. Bottom
        // (64) is dropped in the same way as top in the row above.
        QTest::newRow("right and bottom shows Derecha; Centro stores 132")
            << (2 | 64) << "Derecha" << Qt::Key_Up << 132;
        QTest::newRow("centred shows Centro; Derecha stores 130") << 132 << "Centro" << Qt::Key_Down << 130;
        QTest::newRow("centred shows Centro; Izquierda stores 129") << 132 << "Centro" << Qt::Key_Up << 129;
    }
    void textAlignmentCombo() {
        QFETCH(int, align);
        QFETCH(QString, shown);
        QFETCH(Qt::Key, key);
        QFETCH(int, stored);
        ShownWindow w;
        Layer layer = named(Layer::Subtitle, "subtítulos");
        layer.align = align;
        showOnly(w, std::move(layer));
        QComboBox* combo = nullptr;
        // The form can hold other combo boxes, such as the font's, so this one is recognised by
        // its three entries and the first of them.
        for (auto* c : w->propsForm->findChildren<QComboBox*>())
            if (c->count() == 3 && c->itemText(0) == "Izquierda") combo = c;
        QVERIFY(combo);
        QCOMPARE(combo->currentText(), shown);
        // On a closed combo box an arrow key changes the current entry at once, without opening
        // the list.
        QTest::keyClick(combo, key);
        QCOMPARE(w->scene()->layers[0].align, stored);
    }

    void colourButtons_data() {
        QTest::addColumn<Layer::Kind>("kind");
        QTest::addColumn<int>("nth");        // which "■" of the form
        QTest::addColumn<QColor>("chosen");  // invalid: the dialog is cancelled
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QColor>("stored");
        QTest::newRow("Color del texto stores an opaque colour")
            << Layer::Text << 0 << QColor(16, 32, 48) << false << QColor(16, 32, 48);
        QTest::newRow("Fondo keeps the chosen transparency")
            << Layer::Text << 1 << QColor(16, 32, 48, 100) << true << QColor(16, 32, 48, 100);
        QTest::newRow("a colour layer's Color stores its fill")
            << Layer::Color << 0 << QColor(200, 10, 10) << false << QColor(200, 10, 10);
        // The expected colour is the background that the fresh layer already has, so this row
        // depends on that default and must follow it if it changes.
        QTest::newRow("a cancelled dialog changes nothing")
            << Layer::Text << 1 << QColor() << true << QColor(0, 0, 0, 150);
    }
    void colourButtons() {
        QFETCH(Layer::Kind, kind);
        QFETCH(int, nth);
        QFETCH(QColor, chosen);
        QFETCH(bool, alpha);
        QFETCH(QColor, stored);
        ShownWindow w;
        showOnly(w, named(kind, "capa"));
        QPushButton* b = formButton(w.window.get(), "■", nth);
        QVERIFY(b);
        // Has to exist before the click: seen is checked as soon as mouseClick returns, so the
        // dialog must be answered while the click is still being handled.
        ColorAnswer answer(*w.window, chosen);
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QString("Color"));
        QCOMPARE(answer.alphaShown, alpha);
        const Layer& layer = w->scene()->layers[0];
        // The first "■" of a text layer is its text colour and the second its background, while a
        // colour layer has a single one for its fill.
        const QColor now = kind == Layer::Color ? layer.fill : nth == 0 ? layer.color : layer.background;
        QCOMPARE(now, stored);
        // QColor::name() gives #rrggbb without alpha, so the button shows a translucent background
        // as opaque: (16, 32, 48, 100) becomes #102030.
        QCOMPARE(b->styleSheet(), QString("QPushButton{background:%1;border:1px solid #88a;}").arg(stored.name()));
    }

    void changeImage_data() {
        QTest::addColumn<bool>("readable");
        QTest::newRow("a new picture replaces the old one and renames the layer") << true;
        QTest::newRow("an unreadable file is refused and the layer stays") << false;
    }
    void changeImage() {
        QFETCH(bool, readable);
        QTemporaryDir dir;
        const QString path = readable ? writePicture(dir, "cruz.png", {300, 100}) : writeGarbage(dir, "rota.png");
        // An empty path means the helper could not write its file, which would make the rest of
        // the test meaningless.
        QVERIFY(!path.isEmpty());
        ShownWindow w;
        showOnly(w, pictureLayer({4, 4}));
        // This copy shares ownership of the old picture, so its address cannot be reused by a new
        // one and the pointer comparison below is reliable.
        const auto oldImage = w->scene()->layers[0].image;
        // Kept for its address only. The form may be gone after the click, so it must not be
        // dereferenced.
        QWidget* oldForm = w->propsForm;
        // Both helpers are in place before the click, because the message about a bad file follows
        // the file dialog within the same action. In the readable case the second one must stay
        // unused.
        FileAnswer file(*w.window, path);
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        QTest::mouseClick(formButton(w.window.get(), "Cambiar imagen..."), Qt::LeftButton);
        QVERIFY(file.seen);
        QCOMPARE(file.title, QString("Imagen"));
        const Layer& layer = w->scene()->layers[0];
        // A refused file has to leave the layer as it was: the same picture object and the same
        // name, with the reason given both in the message box and in the status line.
        if (!readable) {
            QVERIFY(box.seen);
            QCOMPARE(box.text, QString("Imagen inválida o demasiado grande"));
            QCOMPARE(w->status->text(), QString("Imagen inválida o demasiado grande"));
            QCOMPARE(layer.image, oldImage);
            QCOMPARE(layer.name, QString("foto.png"));
            return;
        }
        QVERIFY(!box.seen);
        QCOMPARE(layer.image->width, 300);
        QCOMPARE(layer.path, path);
        QCOMPARE(layer.name, QString("cruz.png"));
        QVERIFY(w->sourceList->item(0)->text().contains("cruz.png"));
        // Unlike a drag or a rename, a new picture does rebuild the form, which then shows the new
        // file name.
        QVERIFY(w->propsForm != oldForm);
        QVERIFY(formTexts(w.window.get()).contains("cruz.png"));
    }

    void restartVideo_data() {
        QTest::addColumn<bool>("supported");
        QTest::newRow("a file video gets a fresh source, the old one is retired") << true;
        QTest::newRow("an unsupported address keeps the running source") << false;
    }
    void restartVideo() {
        QFETCH(bool, supported);
        QTemporaryDir dir;
        const QString file = dir.filePath("culto.webm");
        QVERIFY(media_fixtures::makeWebm(file, "ball", "160x120", 15, 0));
        ShownWindow w;
        Layer layer = named(Layer::Video, "culto.webm");
        layer.uri = supported ? QUrl::fromLocalFile(file).toString() : "srt://127.0.0.1:9/culto";
        layer.media = std::make_shared<Media>(160, 120, nullptr, "", true, false);
        // A weak pointer watches the old source without keeping it alive. The next line moves the
        // layer into the scene, so the test holds no owner and expiry depends on the application
        // alone.
        std::weak_ptr<Media> old = layer.media;
        showOnly(w, std::move(layer));
        QVERIFY(formTexts(w.window.get()).contains(w->scene()->layers[0].uri));
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        QTest::mouseClick(formButton(w.window.get(), "Reiniciar video"), Qt::LeftButton);
        const Layer& now = w->scene()->layers[0];
        if (!supported) {
            QVERIFY(box.seen);
            QCOMPARE(box.text, QString("URL multimedia no compatible"));
            QCOMPARE(now.media.get(), old.lock().get());
            return;
        }
        QVERIFY(!box.seen);
        // Checked before the comparison below: if the old source is already gone, lock() gives
        // null, and only a non-null new source makes the inequality mean something.
        QVERIFY(now.media);
        QVERIFY(now.media.get() != old.lock().get());
        // The old source may be released a little after the click, so the test keeps the event
        // loop running and waits up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(old.expired(), 5000);
    }

    void rowsOfEachKind_data() {
        QTest::addColumn<Layer::Kind>("kind");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        const QString cover = "Rellenar el recuadro (recorta bordes, sin franjas negras)";
        // QLabel::text() returns the markup as it was set, so the heading is matched together with
        // its <b> tags.
        QTest::newRow("camera: fill box and where the camera comes from")
            << Layer::Camera
            << QStringList{"<b>Cámara</b>", cover, "Muestra la cámara conectada en \"Fuentes y pantallas\"."}
            << QStringList{"Texto", "Tipo de letra"};
        QTest::newRow("text: its text and style, no fill box") << Layer::Text
                                                               << QStringList{"Texto",
                                                                              "Tipo de letra",
                                                                              "Tamaño",
                                                                              "Negrita",
                                                                              "Color del texto",
                                                                              "Fondo (con transparencia)",
                                                                              "Sombra / contorno oscuro",
                                                                              "Alineación"}
                                                               << QStringList{cover, "Cita"};
        QTest::newRow("subtitles: style only, the text comes from the translation")
            << Layer::Subtitle
            << QStringList{"El texto lo pone la traducción IA. Aquí eliges posición, tamaño, color y fondo.",
                           "Tipo de letra"}
            << QStringList{"Texto"};
        // The stored reference "Juan 3:16 · Reina-Valera 1909" must be taken apart at the dot: the
        // Bible's name appears as a text of its own, and the citation is checked in its edit field
        // at the end of the test.
        QTest::newRow("verse: reference and Bible apart")
            << Layer::Verse << QStringList{"Cita", "Buscar versículo", "Biblia", "Reina-Valera 1909", "Texto"}
            << QStringList{cover};
        QTest::newRow("video: sound, origin and restart")
            << Layer::Video
            << QStringList{"Audio del video cuando esté en Programa", "Origen", "https://example.invalid/culto",
                           "Reiniciar video", cover}
            << QStringList{"Tipo de letra"};
        QTest::newRow("colour: one colour button")
            << Layer::Color << QStringList{"Color", "■"} << QStringList{cover, "Tipo de letra"};
        QTest::newRow("screen: what it captures")
            << Layer::Screen << QStringList{"Captura la pantalla principal de este equipo.", cover}
            << QStringList{"Texto"};
    }
    void rowsOfEachKind() {
        QFETCH(Layer::Kind, kind);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        ShownWindow w;
        Layer layer = named(kind, "capa");
        // Set on each kind, including those that have no use for them, so the absent lists also
        // show that a filled field alone does not bring up its row.
        layer.reference = "Juan 3:16 · Reina-Valera 1909";
        layer.uri = "https://example.invalid/culto";
        showOnly(w, std::move(layer));
        const QStringList texts = formTexts(w.window.get());
        // QStringList::contains compares whole strings, so "Color del texto" or a longer sentence
        // does not count as "Texto".
        for (const QString& text : present) QVERIFY2(texts.contains(text), qPrintable(text));
        for (const QString& text : absent) QVERIFY2(!texts.contains(text), qPrintable(text));
        for (const QString& common :
             QStringList{"Nombre", "Posición", "Alinear en pantalla", "Opacidad", "Ajustar a pantalla completa"})
            QVERIFY2(texts.contains(common), qPrintable(common));
        // The citation sits in a line edit, which formTexts does not read, so the field is found
        // by its placeholder.
        if (kind == Layer::Verse) {
            QLineEdit* cite = nullptr;
            for (auto* e : w->propsForm->findChildren<QLineEdit*>())
                if (e->placeholderText() == "Juan 3:16") cite = e;
            QVERIFY(cite);
            QCOMPARE(cite->text(), QString("Juan 3:16"));
        }
    }

    void withoutSelectionTheFormAsksForOne() {
        ShownWindow w;
        w->canvas->select(-1);
        // Comparing the whole list proves that this one sentence is all the labels and buttons
        // show, with no rows left from an earlier selection.
        QCOMPARE(formTexts(w.window.get()), QStringList{"Selecciona una fuente en la lista o en Preparación."});
        // The box pointers must be null when no layer is selected, so that later updates do not
        // reach widgets of a form that was replaced.
        QVERIFY(!w->positionBoxes[0]);
    }

    void aCanvasDragKeepsTheFormAndUpdatesItsBoxes() {
        ShownWindow w;
        w->scene()->layers = {named(Layer::Color, "fondo"), pictureLayer({400, 300}, {0.2, 0.2, 0.4, 0.4})};
        w->refreshSceneList();
        w->canvas->select(1);
        // The pointers taken here are compared after the drag. Equal addresses show that the same
        // widgets were updated in place instead of being built again.
        QWidget* form = w->propsForm;
        QDoubleSpinBox* x = w->positionBoxes[0];
        auto* name = form->findChild<QLineEdit*>();

        const QRectF area = w->canvas->outputArea();
        // The drag starts in the middle of the layer, away from its corners, so that it moves the
        // layer instead of resizing it.
        const QPoint from = w->canvas->widgetRect(QRectF(0.2, 0.2, 0.4, 0.4)).center().toPoint();
        const QPoint to = from + QPoint(int(area.width() * 0.1), 0);
        QTest::mousePress(w->canvas, Qt::LeftButton, {}, from);
        // An intermediate move lets the test look at the form while the button is still down, not
        // only after the release.
        QTest::mouseMove(w->canvas, (from + to) / 2);
        QCOMPARE(w->propsForm, form);
        QTest::mouseMove(w->canvas, to);
        QTest::mouseRelease(w->canvas, Qt::LeftButton, {}, to);
        const QRectF moved = w->scene()->layers[1].rect;
        // A tenth of the width from 0.2 should end near 0.3. The looser limit leaves room for
        // positions in whole pixels.
        QVERIFY2(moved.x() > 0.28, qPrintable(describe(moved)));
        QCOMPARE(w->propsForm, form);
        QCOMPARE(w->positionBoxes[0], x);
        QCOMPARE(form->findChild<QLineEdit*>(), name);
        // The box is compared with the position actually reached, not with the ideal 0.3, so the
        // rounding of the drag does not matter.
        QCOMPARE(x->value(), std::round(moved.x() * 1000) / 10);

        // Choosing another layer builds its own form.
        w->canvas->select(0);
        QVERIFY(w->propsForm != form);
    }

    void typingANameRenamesTheListRowAndKeepsTheForm() {
        ShownWindow w;
        w->scene()->layers = {named(Layer::Color, "fondo"), named(Layer::Text, "lema")};
        w->refreshSceneList();
        w->canvas->select(1);
        QWidget* form = w->propsForm;
        // The first line edit of the form is the layer's name, as the check of the stored name
        // below confirms.
        auto* name = form->findChild<QLineEdit*>();
        name->setFocus();
        name->selectAll();
        // The trailing space is deliberate: the name must be stored as typed, since trimming it
        // after each key would make a second word impossible to type.
        QTest::keyClicks(name, "Bienvenida ");
        QCOMPARE(w->scene()->layers[1].name, QString("Bienvenida "));
        // The list runs from front to back, so the last layer, index 1, is in row 0.
        QCOMPARE(w->sourceList->item(0)->text(), QString("👁  Bienvenida    ·  Texto"));
        QCOMPARE(w->propsForm, form);
        // A form rebuilt during typing would lose the focus after the first letter, and the user's
        // next keys would go elsewhere.
        QVERIFY(name->hasFocus());
    }
};

// The .moc include below belongs after the class: a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same file, or the program does not link.
SORVANTA_TEST_MAIN(PropertiesTest, X11)
#include "tst_properties.moc"
