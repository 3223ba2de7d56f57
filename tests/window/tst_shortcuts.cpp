// The window's keys pressed as an operator presses them, on a window on
// screen: Ctrl+S / Ctrl+O, Delete, Ctrl+1…9, Ctrl+Enter, and the tooltips
// that name them.
#include "project/ProjectFile.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "window/EditingFixture.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace sorvanta_test;

namespace {

// The key goes to whichever widget holds the focus, so a text field gets it before the window
// does, as with a real keyboard. The canvas is only the fallback when nothing has the focus, so a
// test sets the focus first to decide who is asked.
void press(StudioWindow& w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w.canvas;
    QTest::keyClick(target, key, modifiers);
}

}  // namespace

// Each test builds its own ShownWindow, so no scene, selection or focus carries over from one to
// the next.
class ShortcutsTest : public QObject {
    Q_OBJECT
private slots:
    void ctrlSSavesWithTheExtensionThenInPlaceAndCtrlOOpens() {
        QTemporaryDir dir;
        ShownWindow w;
        w->canvas->setFocus();
        w->scene()->name = "Domingo";
        {
            // The answerer has to exist before the key is pressed, since it is checked straight
            // afterwards; the braces end it before the next one is made.
            FileAnswer answer(*w.window, dir.filePath("culto"));  // typed without ".orvessa"
            press(*w.window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(answer.seen);
            QCOMPARE(answer.title, QString("Guardar proyecto"));
        }
        const QString saved = dir.filePath("culto.orvessa");
        QVERIFY(QFileInfo::exists(saved));
        // The bare name must be absent too, or the project would have been written twice.
        QVERIFY(!QFileInfo::exists(dir.filePath("culto")));
        QCOMPARE(w->projectPath, saved);
        // Open now: Ctrl+S saves it where it is, asking nothing.
        w->scene()->name = "Segundo";
        {
            // Given a different name on purpose: an unwanted dialog would show both in `seen` and
            // as a stray otro.orvessa.
            FileAnswer none(*w.window, dir.filePath("otro"));
            press(*w.window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(!none.seen);
        }
        QCOMPARE(ProjectFile::read(saved).scenes.at(0).name, QString("Segundo"));
        QVERIFY(!QFileInfo::exists(dir.filePath("otro.orvessa")));
        QVERIFY(!w->projectUnsaved());

        // A name that exists only in memory, so reading "Segundo" afterwards proves that the
        // file's contents replaced it.
        w->scene()->name = "Cambiado";
        FileAnswer answer(*w.window, saved);
        press(*w.window, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QString("Abrir proyecto"));
        QCOMPARE(w->scene()->name, QString("Segundo"));
    }

    void deleteDeletesTheSelectedLayerUnlessTextIsTyped() {
        ShownWindow w;
        w->scene()->layers = {named(Layer::Color, "fondo"), named(Layer::Text, "titulo")};
        w->refreshSceneList();
        w->canvas->select(1);
        auto* name = w->propsForm->findChild<QLineEdit*>();
        name->setFocus();
        // With the cursor at the start, Delete has a letter to remove, turning "titulo" into
        // "itulo"; at the end it would change nothing.
        name->setCursorPosition(0);
        press(*w.window, Qt::Key_Delete);
        QCOMPARE(w->scene()->layers.size(), size_t(2));  // the field took the key
        QCOMPARE(w->scene()->layers[1].name, QString("itulo"));

        // The layer is still selected and only the focus moves, so the same key now removes the
        // layer.
        w->canvas->setFocus();
        press(*w.window, Qt::Key_Delete);
        QCOMPARE(w->scene()->layers.size(), size_t(1));
        QCOMPARE(w->scene()->layers[0].name, QString("fondo"));
    }

    // Digit n stands for index n - 1, so Ctrl+3 expects 2. With three scenes Ctrl+9 would be index
    // 8, so the starting index 1 stays.
    void ctrlDigitChoosesASceneOfTheEditedProgram_data() {
        QTest::addColumn<int>("program");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<int>("chosen");
        QTest::newRow("Ctrl+3 on the stream Program") << 0 << Qt::Key_3 << 2;
        QTest::newRow("Ctrl+1 on the stream Program") << 0 << Qt::Key_1 << 0;
        QTest::newRow("Ctrl+9 beyond the list keeps the scene") << 0 << Qt::Key_9 << 1;
        QTest::newRow("Ctrl+2 on the hall screens") << 1 << Qt::Key_2 << 1;
    }
    void ctrlDigitChoosesASceneOfTheEditedProgram() {
        QFETCH(int, program);
        QFETCH(Qt::Key, key);
        QFETCH(int, chosen);
        ShownWindow w;
        // Both lists start at the middle scene, so a move to either end shows, and so does a
        // change to the wrong list.
        for (int p = 0; p < 2; ++p) {
            w->scenes[p].clear();
            for (const char* n : {"Uno", "Dos", "Tres"}) {
                w->scenes[p].push_back(defaultScene(p));
                w->scenes[p].back().name = n;
            }
            w->current[p] = 1;
        }
        w->chooseProgram(program);
        // The lists were filled directly, so the controls are refreshed before the key is pressed.
        w->refreshSceneList();
        w->canvas->setFocus();
        press(*w.window, key, Qt::ControlModifier);
        QCOMPARE(w->editing, program);
        QCOMPARE(w->current[program], chosen);
        QCOMPARE(w->sceneBox->currentIndex(), chosen);
        // The canvas must point at the very scene now current, not at one that looks the same.
        QCOMPARE(w->canvas->scene, w->scene());
        QCOMPARE(w->current[1 - program], 1);
    }

    void ctrlEnterCutsWhateverTheFadeBoxSays_data() {
        QTest::addColumn<Qt::Key>("key");
        // Qt gives the main Return key and the keypad's Enter different codes, so each needs its
        // own row.
        QTest::newRow("Return") << Qt::Key_Return;
        QTest::newRow("keypad Enter") << Qt::Key_Enter;
    }
    void ctrlEnterCutsWhateverTheFadeBoxSays() {
        QFETCH(Qt::Key, key);
        ShownWindow w;
        // Without the box checked, a cut would prove nothing about overriding it.
        QVERIFY(w->fadeBox->isChecked());
        w->scene()->name = "Predicación";
        w->canvas->setFocus();
        press(*w.window, key, Qt::ControlModifier);
        QCOMPARE(w->streamProgram.name, QString::fromUtf8("Predicación"));
        QCOMPARE(w->fade, 1.0);           // no fade running: a cut
        QVERIFY(w->fadeEnabled);          // the box's choice stays for the next take
        press(*w.window, Qt::Key_Space);  // the Space take still fades
        QCOMPARE(w->fade, 0.0);
    }

    void tooltipsNameTheKeys() {
        ShownWindow w;
        QVERIFY(w->saveProjectButton->toolTip().contains("Ctrl+S"));
        QVERIFY(w->openProjectButton->toolTip().contains("Ctrl+O"));
        QVERIFY(w->takeButton->toolTip().contains("Ctrl+Enter"));
        QVERIFY(w->takeButton->toolTip().contains("Espacio"));
        QVERIFY(w->deleteLayerButton->toolTip().contains("Supr"));
        QVERIFY(w->sceneBox->toolTip().contains("Ctrl+1"));
        for (QPushButton* b : {w->raiseLayerButton, w->lowerLayerButton, w->addSourceButton})
            QVERIFY2(!b->toolTip().isEmpty(), qPrintable(b->text()));
        // The colour buttons of a text layer's form show only "■".
        w->scene()->layers = {named(Layer::Text, "t")};
        w->refreshSceneList();
        w->canvas->select(0);
        int colourButtons = 0;
        for (auto* b : w->propsForm->findChildren<QPushButton*>()) {
            if (b->text() != QString::fromUtf8("■")) continue;
            ++colourButtons;
            QCOMPARE(b->toolTip(), QString("Elegir color"));
        }
        // The count keeps the loop from passing when no button matches.
        QCOMPARE(colourButtons, 2);
    }
};

SORVANTA_TEST_MAIN(ShortcutsTest, X11)
#include "tst_shortcuts.moc"
