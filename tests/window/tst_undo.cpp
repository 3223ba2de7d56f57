// Undo and redo of scene editing with the real keys (Ctrl+Z, Ctrl+Shift+Z)
// on a window on screen: every kind of edit comes back step by step, a
// deleted layer's source stops at once and opens again on undo, typing in
// one field is one step, and the history reaches far beyond 50 steps.
#include "media/Media.h"
#include "media/MediaFixtures.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "window/EditingFixture.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

using namespace sorvanta_test;

namespace {

// Both scene lists and current indexes as a comparable text.
// The entries of a /proc folder: open descriptors, running threads.
int entriesIn(const char* folder) {
    return int(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

QString state(StudioWindow& w) {
    QStringList parts;
    for (int p = 0; p < 2; ++p) {
        QStringList scenes;
        for (const SceneDef& s : w.scenes[p]) scenes << QString::fromUtf8(QJsonDocument(s.toJson()).toJson());
        parts << scenes.join("|") << QString::number(w.current[p]);
    }
    return parts.join("#");
}

void undoKey(StudioWindow& w) {
    w.canvas->setFocus();
    QTest::keyClick(w.canvas, Qt::Key_Z, Qt::ControlModifier);
}

void redoKey(StudioWindow& w) {
    w.canvas->setFocus();
    QTest::keyClick(w.canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

QPoint centreOf(StudioWindow& w, int layer) {
    return w.canvas->widgetRect(w.scene()->layers[size_t(layer)].rect).center().toPoint();
}

void drag(Canvas* canvas, QPoint from, QPoint to) {
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
}

}  // namespace

class UndoTest : public QObject {
    Q_OBJECT
private slots:
    // Each row makes one edit through the controls; Ctrl+Z brings the state
    // before it back exactly, Ctrl+Shift+Z the state after it.
    void eachEditIsOneStep_data() {
        QTest::addColumn<QString>("edit");
        for (const char* edit : {"add text", "delete layer", "raise layer", "hide layer", "move by drag",
                                 "resize by corner", "arrow nudge", "opacity", "rename layer", "align", "new scene",
                                 "rename scene", "duplicate scene", "delete scene", "lock"})
            QTest::newRow(edit) << QString(edit);
    }
    void eachEditIsOneStep() {
        QFETCH(QString, edit);
        ShownWindow w;
        w->scene()->layers = {named(Layer::Color, "fondo"), named(Layer::Text, "titulo")};
        w->scene()->layers[1].rect = QRectF(0.2, 0.2, 0.3, 0.2);
        w->scenes[0].push_back(defaultScene(0));
        w->scenes[0].back().name = "Segunda";
        w->refreshSceneList();
        w->canvas->select(1);
        w->resetUndo();
        const QString before = state(*w.window);

        if (edit == "add text") {
            QVERIFY(chooseMenuEntry(w->addSourceButton, "Texto"));
        } else if (edit == "delete layer") {
            QTest::mouseClick(w->deleteLayerButton, Qt::LeftButton);
        } else if (edit == "raise layer") {
            w->canvas->select(0);
            QTest::mouseClick(w->raiseLayerButton, Qt::LeftButton);
        } else if (edit == "hide layer") {
            w->sourceList->item(0)->setCheckState(Qt::Unchecked);
        } else if (edit == "move by drag") {
            drag(w->canvas, centreOf(*w.window, 1), centreOf(*w.window, 1) + QPoint(40, 25));
        } else if (edit == "resize by corner") {
            const QPointF corner = w->canvas->widgetRect(w->scene()->layers[1].rect).bottomRight();
            drag(w->canvas, corner.toPoint(), corner.toPoint() + QPoint(30, 20));
        } else if (edit == "arrow nudge") {
            w->canvas->setFocus();
            QTest::keyClick(w->canvas, Qt::Key_Right, Qt::ShiftModifier);
        } else if (edit == "opacity") {
            w->propsForm->findChild<QSlider*>()->setValue(40);
        } else if (edit == "rename layer") {
            auto* name = w->propsForm->findChild<QLineEdit*>();
            name->setFocus();
            QTest::keyClicks(name, "nuevo");
        } else if (edit == "align") {
            for (auto* b : w->propsForm->findChildren<QPushButton*>())
                if (b->text() == QString::fromUtf8("↘")) QTest::mouseClick(b, Qt::LeftButton);
        } else if (edit == "new scene") {
            TextAnswer answer(*w.window, QString("Ofrenda"));
            QTest::mouseClick(w->newSceneButton, Qt::LeftButton);
        } else if (edit == "rename scene") {
            TextAnswer answer(*w.window, QString("Alabanza"));
            QTest::mouseClick(w->renameSceneButton, Qt::LeftButton);
        } else if (edit == "duplicate scene") {
            QTest::mouseClick(w->duplicateSceneButton, Qt::LeftButton);
        } else if (edit == "delete scene") {
            BoxAnswerer yes(*w.window, QMessageBox::Yes);
            QTest::mouseClick(w->deleteSceneButton, Qt::LeftButton);
        } else if (edit == "lock") {
            for (auto* box : w->propsForm->findChildren<QCheckBox*>())
                if (box->text().startsWith("Bloquear")) box->click();
        }
        const QString after = state(*w.window);
        QVERIFY2(after != before, "the edit changed nothing");
        QCOMPARE(w->undoStack.count(), 1);

        undoKey(*w.window);
        QCOMPARE(state(*w.window), before);
        QCOMPARE(w->canvas->scene, w->scene());
        QCOMPARE(w->sceneBox->count(), int(w->scenes[0].size()));
        redoKey(*w.window);
        QCOMPARE(state(*w.window), after);
        QCOMPARE(w->sourceList->count(), int(w->scene()->layers.size()));
    }

    // Undoing a deletion selects the layer it brought back, in the canvas
    // and in the layer list, whatever was selected meanwhile.
    void theRestoredLayerIsSelected() {
        ShownWindow w;
        w->scene()->layers = {named(Layer::Color, "fondo"), named(Layer::Text, "titulo"), named(Layer::Text, "nota")};
        w->refreshSceneList();
        w->canvas->select(1);
        w->resetUndo();
        QTest::mouseClick(w->deleteLayerButton, Qt::LeftButton);
        QCOMPARE(w->scene()->layers.size(), size_t(2));
        w->canvas->select(-1);
        undoKey(*w.window);
        QCOMPARE(w->canvas->selected, 1);
        QCOMPARE(w->selectedLayer()->name, QString("titulo"));
        const QList<QListWidgetItem*> chosen = w->sourceList->selectedItems();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(w->sourceList->row(chosen.front()), 1);  // the list shows the top layer first
    }

    // A deleted source is stopped and released on a worker at once, not
    // kept running for undo; Ctrl+Z opens it again and it delivers.
    void deletingStopsTheSourceAndUndoOpensItAgain_data() {
        QTest::addColumn<bool>("screen");
        QTest::newRow("video file") << false;
        QTest::newRow("screen capture") << true;
    }
    void deletingStopsTheSourceAndUndoOpensItAgain() {
        QFETCH(bool, screen);
        QTemporaryDir dir;
        const QString file = dir.filePath("culto.webm");
        QVERIFY(media_fixtures::makeWebm(file, "ball", "160x120", 300, 0));
        ShownWindow w;
        if (screen)
            w->addScreenLayer();
        else
            w->addVideoLayer(QUrl::fromLocalFile(file).toString());
        std::weak_ptr<Media> old = w->scene()->layers.back().media;
        QVERIFY(runUntil(*w.window, [&] { return old.lock()->frames > 0; }));
        media_fixtures::PipelineEnd ended(old.lock()->pipeline.get());
        w->canvas->select(int(w->scene()->layers.size()) - 1);
        // refuseDialogs warns about any box; none may open.
        QTest::mouseClick(w->deleteLayerButton, Qt::LeftButton);
        QCOMPARE(w->scene()->layers.size(), size_t(1));
        QVERIFY(runUntil(
            *w.window, [&] { return old.expired() && ended.done() && w->retiring.empty(); }, 20000));
        QVERIFY(!ended.onThisThread());
        undoKey(*w.window);
        QCOMPARE(w->scene()->layers.size(), size_t(2));
        QCOMPARE(w->sourceList->count(), 2);
        std::weak_ptr<Media> back = w->scene()->layers.back().media;
        QVERIFY(back.lock());
        QVERIFY(runUntil(*w.window, [&] { return back.lock()->frames > 2; }));
        redoKey(*w.window);
        QCOMPARE(w->scene()->layers.size(), size_t(1));
        QVERIFY(runUntil(
            *w.window, [&] { return back.expired(); }, 20000));
    }

    // Sources added and deleted again and again leave no pipeline behind:
    // the process's descriptors and threads come back to where they were.
    void addingAndDeletingSourcesLeavesNothingRunning() {
        QTemporaryDir dir;
        const QString file = dir.filePath("culto.webm");
        QVERIFY(media_fixtures::makeWebm(file, "ball", "160x120", 300, 1.0));
        ShownWindow w;
        auto cycle = [&] {
            w->addVideoLayer(QUrl::fromLocalFile(file).toString());
            std::weak_ptr<Media> added = w->scene()->layers.back().media;
            if (!runUntil(*w.window, [&] { return added.lock()->frames > 0; })) return false;
            w->canvas->select(int(w->scene()->layers.size()) - 1);
            QTest::mouseClick(w->deleteLayerButton, Qt::LeftButton);
            return runUntil(
                *w.window, [&] { return added.expired() && w->retiring.empty(); }, 20000);
        };
        QVERIFY(cycle());  // the framework's plugins and pools are set up once
        const int descriptors = entriesIn("/proc/self/fd");
        const int threads = entriesIn("/proc/self/task");
        for (int i = 0; i < 10; ++i) QVERIFY(cycle());
        QCOMPARE(w->undoStack.count(), 22);
        // Idle pool threads of the framework linger a little before they end,
        // and so do the descriptors of a teardown, an autosave or a key
        // worker's call still under way on a busy machine.
        QVERIFY(runUntil(
            *w.window, [&] { return std::abs(entriesIn("/proc/self/task") - threads) <= 2; }, 30000));
        QVERIFY2(runUntil(
                     *w.window, [&] { return std::abs(entriesIn("/proc/self/fd") - descriptors) <= 2; }, 30000),
                 qPrintable(QString("%1 -> %2").arg(descriptors).arg(entriesIn("/proc/self/fd"))));
    }

    void typingInOneFieldIsOneStep() {
        ShownWindow w;
        w->scene()->layers = {named(Layer::Text, "t")};
        w->refreshSceneList();
        w->canvas->select(0);
        w->resetUndo();
        auto* text = w->propsForm->findChild<QPlainTextEdit*>();
        text->setFocus();
        text->selectAll();
        QTest::keyClicks(text, "Bienvenidos");
        auto* size = w->propsForm->findChild<QSpinBox*>();
        size->setValue(70);
        size->setValue(80);
        QCOMPARE(w->scene()->layers[0].text, QString("Bienvenidos"));
        QCOMPARE(w->undoStack.count(), 2);  // the text, then the size
        w->undoStack.undo();
        QCOMPARE(w->scene()->layers[0].size, 56);
        QCOMPARE(w->scene()->layers[0].text, QString("Bienvenidos"));
        w->undoStack.undo();
        QCOMPARE(w->scene()->layers[0].text, QString());
    }

    void sixtyStepsAllComeBack() {
        ShownWindow w;
        w->resetUndo();
        const QString start = state(*w.window);
        QStringList states{start};
        for (int i = 0; i < 60; ++i) {
            QVERIFY(chooseMenuEntry(w->addSourceButton, i % 2 ? "Texto" : QString::fromUtf8("Color sólido")));
            states << state(*w.window);
        }
        QCOMPARE(w->scene()->layers.size(), size_t(61));
        for (int i = 60; i > 0; --i) {
            undoKey(*w.window);
            QCOMPARE(state(*w.window), states[i - 1]);
        }
        QCOMPARE(state(*w.window), start);
        for (int i = 1; i <= 60; ++i) redoKey(*w.window);
        QCOMPARE(state(*w.window), states[60]);
    }

    void theUndoKeysOfATextFieldStayWithIt() {
        ShownWindow w;
        w->resetUndo();
        QVERIFY(chooseMenuEntry(w->addSourceButton, "Texto"));
        w->titleEdit->setFocus();
        QTest::keyClicks(w->titleEdit, "Hola");
        QTest::keyClick(w->titleEdit, Qt::Key_Z, Qt::ControlModifier);
        // The field undid its own typing; the scene keeps the new layer.
        QCOMPARE(w->titleEdit->text(), QString());
        QCOMPARE(w->scene()->layers.size(), size_t(2));
    }

    // A take restarts the file videos of the scene; the replaced source is
    // released although earlier steps saw it, and undoing one of those
    // steps shows the running source, not the stopped one.
    void aSourceReplacedByATakeIsNotKeptForUndo() {
        QTemporaryDir dir;
        const QString file = dir.filePath("culto.webm");
        QVERIFY(media_fixtures::makeWebm(file, "ball", "160x120", 15, 0));
        ShownWindow w;
        w->resetUndo();
        Layer video = named(Layer::Video, "culto");
        video.uri = QUrl::fromLocalFile(file).toString();
        video.media = w->openMedia(video.uri);
        std::weak_ptr<Media> old = video.media;
        w->addLayer(video);
        video.media.reset();
        QVERIFY(chooseMenuEntry(w->addSourceButton, "Texto"));
        QCOMPARE(w->undoStack.count(), 2);
        w->take();
        const Media* running = w->scene()->layers[1].media.get();
        QVERIFY(running && running != old.lock().get());
        QTRY_VERIFY_WITH_TIMEOUT(old.expired(), 10000);
        undoKey(*w.window);  // the text layer goes; the video stays as it runs now
        QCOMPARE(w->scene()->layers.size(), size_t(2));
        QCOMPARE(w->scene()->layers[1].media.get(), running);
        QCOMPARE(w->scene()->layers[0].media, std::shared_ptr<Media>());  // the camera layer has none
    }

    void openingAProjectOrSwitchingFormatForgetsTheHistory() {
        ShownWindow w;
        QVERIFY(chooseMenuEntry(w->addSourceButton, "Texto"));
        QVERIFY(w->undoStack.count() > 0);
        w->formatBox->setCurrentIndex(1);
        QCOMPARE(w->undoStack.count(), 0);
    }
};

SORVANTA_TEST_MAIN(UndoTest, X11)
#include "tst_undo.moc"
