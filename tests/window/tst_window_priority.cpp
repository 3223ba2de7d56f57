// When the machine cannot keep up, the outputs get their frames first, then
// the hall screens, then Preview: the rule frame by frame, and the real
// window on a clock that runs slow while it works.
#include "WindowFixture.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "ui/Picture.h"
#include "window/FramePacing.h"
#include "window/FramePriority.h"

#include <QRegularExpression>

using sorvanta_test::DrivenWindow;

namespace {

// "1" where the frame composed the picture, "0" where it kept the last one.
QString pattern(FramePriority& priority, qint64 lateness, qint64 lastWork, int frames, bool hall) {
    QString text;
    for (int i = 0; i < frames; ++i) {
        const FramePriority::Choice choice = priority.choose(lateness, lastWork);
        text += (hall ? choice.hall : choice.preview) ? '1' : '0';
    }
    return text;
}

}  // namespace

class WindowPriorityTest : public QObject {
    Q_OBJECT
private slots:
    void lateFramesLeavePreviewOutFirst_data() {
        QTest::addColumn<qint64>("lateness");
        QTest::addColumn<qint64>("lastWork");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("hall");
        const qint64 period = FramePacing::period;
        QTest::newRow("on time and busy") << qint64(0) << period << "11111111"
                                          << "11111111";
        QTest::newRow("exactly one period late") << period << period << "11111111"
                                                 << "11111111";
        QTest::newRow("over a period late: Preview at a quarter rate") << period + 1 << period << "00010001"
                                                                       << "11111111";
        QTest::newRow("over two periods late: the hall at half rate") << 2 * period + 1 << period << "00010001"
                                                                      << "01010101";
        QTest::newRow("late, but the last frame took no time (a driven clock)") << 5 * period << qint64(0) << "11111111"
                                                                                << "11111111";
        QTest::newRow("late, the last frame just under a quarter period") << 5 * period << period / 4 - 1 << "11111111"
                                                                          << "11111111";
        QTest::newRow("late, the last frame a quarter period") << 5 * period << period / 4 << "00010001"
                                                               << "01010101";
    }
    void lateFramesLeavePreviewOutFirst() {
        QFETCH(qint64, lateness);
        QFETCH(qint64, lastWork);
        QFETCH(QString, preview);
        QFETCH(QString, hall);
        FramePriority forPreview, forHall;
        QCOMPARE(pattern(forPreview, lateness, lastWork, 8, false), preview);
        QCOMPARE(pattern(forHall, lateness, lastWork, 8, true), hall);
    }

    // A frame back on time composes everything again at once.
    void backOnTimeComposesEverything() {
        FramePriority priority;
        priority.choose(3 * FramePacing::period, FramePacing::period);
        const FramePriority::Choice late = priority.choose(3 * FramePacing::period, FramePacing::period);
        QVERIFY(!late.preview);
        const FramePriority::Choice onTime = priority.choose(0, FramePacing::period);
        QVERIFY(onTime.preview && onTime.hall);
    }

    // The window on a clock that moves 15 ms at every reading: each frame's
    // work takes longer than a frame, so frames start late. The Program
    // (what the outputs get) is composed on every frame; the hall picture
    // and Preview are kept now and then, never for long, and the status bar
    // says how many. The titles and the caption change before every tick,
    // so a composed picture is always a new one.
    void slowMachineKeepsTheProgramGoing() {
        DrivenWindow w;
        w->monotonicClock = [&w] { return w.now += 15000; };
        w->bandCheck->setChecked(true);
        w->programBand = true;
        int frames = 0, previews = 0, halls = 0, keptInARow = 0, longestKept = 0;
        for (int i = 0; i < 400; ++i) {
            const QString changed = QString("Culto %1").arg(i);
            w->titleEdit->setText(changed);
            w->programTitle = changed;
            w->captionText = changed;
            w->captionLines = QStringList{changed};
            const qint64 program = w->programMonitor->image.cacheKey();
            const qint64 preview = w->canvas->image.cacheKey();
            const qint64 hall = w->hallMonitor->image.cacheKey();
            w->tick();
            if (w->programMonitor->image.cacheKey() == program) {
                QCOMPARE(w->canvas->image.cacheKey(), preview);  // nothing composed without the Program
                continue;
            }
            ++frames;
            const bool previewShown = w->canvas->image.cacheKey() != preview;
            previews += previewShown;
            halls += w->hallMonitor->image.cacheKey() != hall;
            keptInARow = previewShown ? 0 : keptInARow + 1;
            longestKept = std::max(longestKept, keptInARow);
        }
        QVERIFY2(frames > 50, qPrintable(QString::number(frames)));
        QVERIFY2(previews < frames && halls < frames && previews <= halls,
                 qPrintable(QString("%1 frames, %2 previews, %3 hall pictures").arg(frames).arg(previews).arg(halls)));
        QVERIFY(longestKept <= FramePriority::previewSkips);
        QVERIFY(previews > 0 && halls > 0);

        w->barRefreshedAt = 0;
        w->refreshStatusBar(w.now);
        static const QRegularExpression kept(
            QString::fromUtf8("^Fotogramas no mostrados/min: Vista previa (\\d+) · Pantallas de sala (\\d+)$"));
        const QRegularExpressionMatch match = kept.match(w->keptFigure->text());
        QVERIFY2(!w->keptFigure->isHidden() && match.hasMatch(), qPrintable(w->keptFigure->text()));
        QCOMPARE(match.captured(1).toInt(), frames - previews);
        QCOMPARE(match.captured(2).toInt(), frames - halls);

        // A minute on, the figure goes away.
        w->barRefreshedAt = 0;
        w->refreshStatusBar(w.now + 61'000'000);
        QVERIFY(w->keptFigure->isHidden());
    }
};

SORVANTA_TEST_MAIN(WindowPriorityTest, X11)
#include "tst_window_priority.moc"
