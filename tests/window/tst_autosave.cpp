// The studio kept across a crash, inside one process: a window edits scenes
// and settings, its autosave writes "studio.json" on its own (the interval
// shortened through SORVANTA_AUTOSAVE_MS), the window goes away without
// closing, as a crash leaves it, and a new window restores everything with
// both Programs off air. Also: an unreadable file is kept aside, closing
// saves once more, and an open project with unsaved changes asks first.
#include "WindowFixture.h"
#include "output/Destination.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace sorvanta_test;

// Drives real studio windows through a save, a disappearance or a close, and a fresh window that
// restores. What passes between windows is on disk: the studio state file, its ".bad" copy and, in
// some tests, a project file in a temporary directory. A test usually edits through the window's
// own widgets, lets a timer round, autosaveNow() or close() write, then reads the file back or
// calls restoreStudio() on a new window. Tests about exact writes stop the autosave timer first,
// so that only the calls they make count. The state files are removed before each case.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// A file that cannot be opened reads as empty, so a contains() polled before the first autosave is
// simply false.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns a scene list into one string, so that two lists compare as a whole in what toJson()
// writes, order included.
QString listText(const std::vector<SceneDef>& list) {
    QStringList parts;
    for (const SceneDef& s : list) parts << QString::fromUtf8(QJsonDocument(s.toJson()).toJson());
    return parts.join("|");
}

}  // namespace

class AutosaveTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before this class makes a window, so the short interval is already in the
    // environment for each of them.
    void initTestCase() { qputenv("SORVANTA_AUTOSAVE_MS", "100"); }
    // Qt Test calls this before each test function and each data row; removing a file that does
    // not exist just returns false.
    void init() {
        QFile::remove(StudioWindow::studioStatePath());
        QFile::remove(StudioWindow::studioStatePath() + ".bad");
    }

    void aNewWindowGetsEverythingBackOffAir() {
        QString stream, hall;
        {
            // This window is destroyed at the end of the block without close(), so what the second
            // window finds must come from an autosave.
            DrivenWindow w;
            {
                // The answer has to be installed before the click, because a DrivenWindow's
                // dialogs are refused until then.
                TextAnswer answer(*w.window, QString("Ofrenda"));
                w->newSceneButton->click();
            }
            Layer text;
            text.kind = Layer::Text;
            text.text = "Bienvenidos";
            text.rect = QRectF(0.1, 0.7, 0.8, 0.2);
            w->addLayer(text);
            // Switches to the hall's list so that the new name lands in scenes[1], then back, so
            // the later edits belong to the stream.
            w->chooseProgram(1);
            w->scene()->name = "Sala";
            w->chooseProgram(0);
            w->formatBox->setCurrentIndex(1);
            w->destinations[3].server->setText("rtmp://127.0.0.1/iglesia");
            w->audioBox->setCurrentIndex(1);
            w->gainSlider->setValue(150);
            // Puts layers on the stream Program; without this the empty Programs checked after the
            // restore would prove nothing.
            w->take();
            QVERIFY(!w->streamProgram.layers.empty());
            stream = listText(w->scenes[0]);
            hall = listText(w->scenes[1]);
            // Written by the window on its own; no closing happens.
            QTRY_VERIFY_WITH_TIMEOUT(readAll(StudioWindow::studioStatePath()).contains("rtmp://127.0.0.1/iglesia") &&
                                         readAll(StudioWindow::studioStatePath()).contains("Bienvenidos"),
                                     20000);
        }
        DrivenWindow w;
        QVERIFY(w->restoreStudio());
        QCOMPARE(listText(w->scenes[0]), stream);
        QCOMPARE(listText(w->scenes[1]), hall);
        // The list started with one scene at index 0, so the added "Ofrenda" is index 1 and must
        // be the selected one again.
        QCOMPARE(w->current[0], 1);
        QCOMPARE(w->scene()->name, QString("Ofrenda"));
        QCOMPARE(w->sceneBox->currentText(), QString("Ofrenda"));
        QCOMPARE(w->format, QSize(1080, 1920));
        QCOMPARE(w->destinations[3].server->text(), QString("rtmp://127.0.0.1/iglesia"));
        QCOMPARE(w->destinations[0].server->text().left(8), QString("rtmps://"));
        QCOMPARE(w->audioBox->currentIndex(), 1);
        QCOMPARE(w->gainSlider->value(), 150);
        QVERIFY(w->streamProgram.layers.empty());
        QVERIFY(w->hallProgram.layers.empty());
        QCOMPARE(w->status->text(),
                 QString("Escenas de la sesión anterior recuperadas. Ambos Programas empiezan fuera del aire."));
        // The restore must not be an undo step, or Ctrl+Z could take the recovered scenes away.
        QVERIFY(w->undoStack.count() == 0);
    }

    void withoutAFileTheStudioStartsAsNew() {
        DrivenWindow w;
        QVERIFY(!w->restoreStudio());
        QCOMPARE(w->scenes[0].size(), size_t(1));
    }

    // The rows fail at different depths: JSON cut off in the middle, valid JSON with version 7,
    // and an accepted outer version 1 whose project lacks its gain.
    void anUnreadableFileIsKeptAside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,\"project\":{\"ver");
        QTest::newRow("an unknown version") << QByteArray("{\"version\":7,\"project\":{}}");
        QTest::newRow("a project without gain") << QByteArray("{\"version\":1,\"project\":{\"version\":3}}");
    }
    void anUnreadableFileIsKeptAside() {
        QFETCH(QByteArray, content);
        {
            // The inner block closes the file, which flushes it to disk before the window reads
            // it.
            QFile file(StudioWindow::studioStatePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        DrivenWindow w;
        QVERIFY(!w->restoreStudio());
        QCOMPARE(w->scenes[0].size(), size_t(1));
        // The bytes must survive unchanged under the ".bad" name, so the operator's data is not
        // lost to the next autosave.
        QCOMPARE(readAll(StudioWindow::studioStatePath() + ".bad"), content);
    }

    // The timer's rounds write on a worker: a write the disk holds up holds
    // up nothing else, the rounds meanwhile start no second write, and
    // closing waits for it and then writes the latest state.
    void aSlowDiskHoldsOnlyTheWorker() {
        // Declared before the window, so they are destroyed after it: the writer below holds
        // references to them and may still run while the window goes away.
        std::mutex mutex;
        std::condition_variable changed;
        int writes = 0;
        bool flowing = false;
        DrivenWindow w;
        const auto real = w->stateWriter;
        // Counts each write and holds it until `flowing` is set. The wait releases the mutex, so
        // the test thread can look at `writes` meanwhile. `real` is captured by value because the
        // member it came from is replaced here.
        w->stateWriter = [&, real](const QString& path, const QByteArray& bytes) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++writes;
                changed.notify_all();
                // Bounded, so that a round that waits for it fails instead of hanging.
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return flowing; });
            }
            return real(path, bytes);
        };
        w->autosaveTimer.stop();
        w->scene()->name = "Lenta";
        w->autosaveInBackground();
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Returns once the worker is inside the writer; only then is the next round sure to
            // meet a write in progress.
            QVERIFY(changed.wait_for(lock, std::chrono::seconds(20), [&] { return writes == 1; }));
        }
        w->scene()->name = "Mas lenta";
        // A round during the held write: it must return at once and leave the count at 1.
        w->autosaveInBackground();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            QCOMPARE(writes, 1);
            // Set under the mutex and released at the end of the block; the worker needs that
            // mutex to wake, and autosaveNow() below waits for the worker.
            flowing = true;
            changed.notify_all();
        }
        w->autosaveNow();
        // One held write plus the one by autosaveNow() makes 2; the round in between added none.
        QCOMPARE(writes, 2);
        QVERIFY(readAll(StudioWindow::studioStatePath()).contains("Mas lenta"));
    }

    void closingWritesAtOnce() {
        DrivenWindow w;
        w->autosaveTimer.stop();  // only the close may write now
        w->scene()->name = "Cierre";
        // If a question did appear, Cancel would keep the window open, so close() would fail as
        // well as the count.
        BoxAnswerer none(*w.window, QMessageBox::Cancel);
        QVERIFY(w->close());
        QCOMPARE(none.count, 0);  // no project open: nothing to ask
        QVERIFY(readAll(StudioWindow::studioStatePath()).contains("Cierre"));
    }

    // A passphrase typed into an SRT server field never reaches the file:
    // it moves to the key field when the field is left, and the saved
    // server text is written without it even before that.
    void anSrtPassphraseStaysOutOfTheFile() {
        DrivenWindow w;
        w->autosaveTimer.stop();
        Destination& d = w->destinations[3];
        // The passphrase comes first in the query, so cutting it out must also leave a well-formed
        // rest: "?passphrase=...&latency=200" becomes "?latency=200".
        d.server->setText("srt://127.0.0.1:9000?passphrase=frase-de-culto-7&latency=200");
        w->autosaveNow();
        QByteArray saved = readAll(StudioWindow::studioStatePath());
        QVERIFY(!saved.contains("frase-de-culto-7"));
        QVERIFY2(saved.contains("srt://127.0.0.1:9000?latency=200"), saved.constData());
        // setText() does not emit editingFinished, so the test emits it to stand for the operator
        // leaving the field.
        emit d.server->editingFinished();
        QCOMPARE(d.server->text(), QString("srt://127.0.0.1:9000?latency=200"));
        QCOMPARE(d.key->text(), QString("frase-de-culto-7"));
        w->autosaveNow();
        QVERIFY(!readAll(StudioWindow::studioStatePath()).contains("frase-de-culto-7"));
    }

    // Each row gives the button pressed, whether the window then closes, and whether the project
    // file holds the change.
    void anOpenProjectWithChangesAsksOnClosing_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("written");
        QTest::newRow("save") << QMessageBox::Save << true << true;
        QTest::newRow("discard") << QMessageBox::Discard << true << false;
        QTest::newRow("cancel") << QMessageBox::Cancel << false << false;
    }
    void anOpenProjectWithChangesAsksOnClosing() {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, closes);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath("domingo.orvessa");
        DrivenWindow w;
        {
            FileAnswer file(*w.window, path);
            // Saves the project to the path the file dialog answers with, which makes it the open
            // project.
            w->project(true);
        }
        BoxAnswerer box(*w.window, answer);
        QVERIFY(w->close());  // saved and unchanged: nothing to ask
        QCOMPARE(box.count, 0);
        // close() only hid the window, which the fixture still owns, so it can be shown and closed
        // a second time.
        w->show();

        w->scene()->name = "Cambiada";
        QCOMPARE(w->close(), closes);
        // The counter covers both closes, so 1 means that only the second one asked.
        QCOMPARE(box.count, 1);
        QCOMPARE(box.title, QString("Cerrar"));
        QVERIFY(box.text.startsWith("El proyecto tiene cambios sin guardar."));
        QVERIFY(box.text.contains(path));
        QCOMPARE(readAll(path).contains("Cambiada"), written);
    }

    void discardingGivesTheNextStartTheSavedProject_data() {
        QTest::addColumn<bool>("afterACrash");
        QTest::newRow("changes made in this run") << false;
        QTest::newRow("changes restored after a crash") << true;
    }
    // Both rows first put the unwanted changes into the state file. They are then discarded either
    // by the same window or by a second one that restored them, and a last window must get the
    // project as saved.
    void discardingGivesTheNextStartTheSavedProject() {
        QFETCH(bool, afterACrash);
        QTemporaryDir dir;
        const QString path = dir.filePath("domingo.orvessa");
        {
            DrivenWindow w;
            w->scene()->name = "Guardada";
            FileAnswer file(*w.window, path);
            w->project(true);
            w->scene()->name = "Descartada";
            w->scene()->layers.push_back(Layer());
            w->scene()->layers.back().kind = Layer::Video;
            w->scene()->layers.back().uri = "rtsp://127.0.0.1:9/caida";  // would retry at every start
            w->autosaveNow();                                            // what a crash leaves
            // In the crash row the window just goes out of scope, leaving "Descartada" in the
            // state file for the next one.
            if (!afterACrash) {
                BoxAnswerer discard(*w.window, QMessageBox::Discard);
                QVERIFY(w->close());
                QCOMPARE(discard.count, 1);
            }
        }
        if (afterACrash) {
            DrivenWindow w;
            QVERIFY(w->restoreStudio());
            QCOMPARE(w->scene()->name, QString("Descartada"));
            BoxAnswerer discard(*w.window, QMessageBox::Discard);
            QVERIFY(w->close());
            QCOMPARE(discard.count, 1);
        }
        // Discarding must rewrite the state file too, or the next start would bring the rejected
        // changes back.
        QVERIFY(!readAll(StudioWindow::studioStatePath()).contains("Descartada"));
        QVERIFY(!readAll(StudioWindow::studioStatePath()).contains("caida"));
        DrivenWindow w;
        QVERIFY(w->restoreStudio());
        QCOMPARE(w->projectPath, path);
        QCOMPARE(w->scene()->name, QString("Guardada"));
        QVERIFY(w->scene()->layers.empty() || w->scene()->layers.back().uri.isEmpty());
        // Nothing changed since it was saved: closing asks nothing.
        QVERIFY(!w->projectUnsaved());
        BoxAnswerer none(*w.window, QMessageBox::Cancel);
        QVERIFY(w->close());
        QCOMPARE(none.count, 0);
    }

    void anOpenedProjectClosesWithoutAQuestionUntilChanged() {
        QTemporaryDir dir;
        const QString path = dir.filePath("domingo.orvessa");
        {
            DrivenWindow w;
            FileAnswer file(*w.window, path);
            w->project(true);
        }
        // The first start opens the project by loadProject(); the second has only what the first
        // one left in the state file. Neither may count as a change.
        for (int start = 0; start < 2; ++start) {
            DrivenWindow w;
            w->restoreStudio();
            if (start == 0) w->loadProject(path);
            w->show();
            // 300 ms leaves room for about three autosave rounds at the 100 ms interval.
            runFor(*w.window, 300);  // the tick and the autosave have run
            BoxAnswerer none(*w.window, QMessageBox::Cancel);
            QVERIFY(w->close());
            QCOMPARE(none.count, 0);
        }
    }

    void theUnsavedMarkSurvivesARestart() {
        QTemporaryDir dir;
        const QString path = dir.filePath("domingo.orvessa");
        {
            DrivenWindow w;
            FileAnswer file(*w.window, path);
            w->project(true);
            w->scene()->name = "Sin guardar";
            // Writes the state file only; the project file keeps the old name, and that difference
            // must still be seen after the restart.
            w->autosaveNow();
        }
        DrivenWindow w;
        QVERIFY(w->restoreStudio());
        QCOMPARE(w->projectPath, path);
        QVERIFY(w->projectUnsaved());
        // Putting the saved name back clears the mark, so it has to follow the content and not
        // merely remember that an edit happened.
        w->scene()->name = QString::fromUtf8("Escena 1");  // as it was saved
        QVERIFY(!w->projectUnsaved());
    }
};

SORVANTA_TEST_MAIN(AutosaveTest, Offscreen)
#include "tst_autosave.moc"
