// A recording whose encoder falls behind, in the real window on the real
// clock: Preview gives way first, then the hall screens, the status bar
// says which, and both come back once the encoder keeps up again.
#include "WindowFixture.h"
#include "output/ElementSettings.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <gst/gst.h>

#include <atomic>
#include <cstring>
#include <vector>

using output_test::holdInputs;
using sorvanta_test::DrivenWindow;
using sorvanta_test::runUntil;

class WindowBacklogTest : public QObject {
    Q_OBJECT
    QTemporaryDir files;

private slots:
    void init() { orvessa_i18n::language() = "es"; }

    void previewThenTheHallGiveWayAndComeBack() {
        std::atomic<guint> holdUs{100000};  // 10 pictures a second: far too slow for 30
        DrivenWindow w;
        w->recording = Destination::startRecording(files.filePath("atrasada.webm"), w->format.width(),
                                                   w->format.height(), Output::PixelOrder::Bgrx, &w->encoding);
        w->lockFormat();
        holdInputs(*w->recording, "vp8enc", &holdUs);

        // Every level the frames went through, in order, as the status bar showed it.
        std::vector<OutputBacklog::Level> seen{OutputBacklog::Level::None};
        QStringList texts;
        auto follow = [&] {
            if (w->backlog.level() != seen.back()) seen.push_back(w->backlog.level());
            const QString text = w->backlogFigure->isHidden() ? QString() : w->backlogFigure->text();
            if (texts.isEmpty() || texts.back() != text) texts << text;
        };
        QVERIFY(runUntil(*w.window, [&] {
            follow();
            return seen.back() == OutputBacklog::Level::PreviewAndHall && texts.back().contains("pantallas");
        }));
        QCOMPARE(seen[1], OutputBacklog::Level::Preview);
        QVERIFY2(texts.contains(QString::fromUtf8("Salidas atrasadas: Vista previa reducida")),
                 qPrintable(texts.join('|')));
        QCOMPARE(texts.back(), QString::fromUtf8("Salidas atrasadas: Vista previa y pantallas de sala reducidas"));
        const qint64 now = w->monotonicClock();
        QVERIFY(w->previewKept.total(now) > 0);
        QVERIFY(w->hallKept.total(now) > 0);
        QVERIFY(w->recording && w->recording->ok);
        QVERIFY(w->recording->droppedFrames() > 0);  // the losses behind it are counted

        // The encoder keeps up again: both come back, one step at a time.
        holdUs = 0;
        QVERIFY(runUntil(*w.window, [&] {
            follow();
            return seen.back() == OutputBacklog::Level::None && w->backlogFigure->isHidden();
        }));
        QCOMPARE(seen[seen.size() - 2], OutputBacklog::Level::Preview);
        QVERIFY(w->recording && w->recording->ok);
    }
};

SORVANTA_TEST_MAIN(WindowBacklogTest, X11)
#include "tst_window_backlog.moc"
