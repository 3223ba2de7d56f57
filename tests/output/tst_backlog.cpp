// The screens give way to the outputs by the outputs' own backlog: Preview
// first, then the hall screens, and back one step after a calm, frame by
// frame on the rule itself.
#include "output/OutputBacklog.h"
#include "support/TestMain.h"

#include <QStringList>
#include <QTest>

namespace {

// Runs `script` through `rule`: tokens of a letter and a count of frames,
// '.' nothing waiting, 'w' four pictures waiting (a late tick caught up),
// 'q' five waiting, 'd' one more picture lost, 'e' an output that ended took
// its five losses with it. Returns the level after each token, '0' ... '2'.
QString levels(OutputBacklog& rule, const QString& script) {
    quint64 dropped = 0;
    QString out;
    for (const QString& token : script.split(' ')) {
        const int frames = token.mid(1).toInt();
        for (int i = 0; i < frames; ++i) {
            const QChar kind = token[0];
            if (kind == 'd') ++dropped;
            if (kind == 'e') dropped = dropped >= 5 ? dropped - 5 : 0;
            const quint64 queued = kind == 'q'   ? OutputBacklog::backedUp
                                   : kind == 'w' ? OutputBacklog::backedUp - 1
                                                 : 0;
            rule.note(queued, dropped);
        }
        out += QChar('0' + int(rule.level()));
    }
    return out;
}

// "1" where the frame composes the screen, "0" where it keeps the last one,
// over `frames` frames of `queued` pictures waiting.
QString composed(OutputBacklog& rule, quint64 queued, int frames, bool hall) {
    QString out;
    for (int i = 0; i < frames; ++i) {
        const OutputBacklog::Screens s = rule.note(queued, 0);
        out += (hall ? s.hall : s.preview) ? '1' : '0';
    }
    return out;
}

}  // namespace

class BacklogTest : public QObject {
    Q_OBJECT
private slots:
    void levelsFollowTheBacklog_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("levels");
        QTest::newRow("a steady pipeline or a caught-up tick reduces nothing") << "w300"
                                                                               << "0";
        QTest::newRow("a backed-up queue reduces Preview at once") << "q1"
                                                                   << "1";
        QTest::newRow("a lost picture reduces Preview at once") << ".5 d1"
                                                                << "01";
        QTest::newRow("half a second of backlog reduces the hall too") << "q1 q14 q1"
                                                                       << "112";
        QTest::newRow("losses now and then, a frame apart, add up") << "d1 .1 d1 .1 d1 .1 d13"
                                                                    << "1111112";
        QTest::newRow("a calm of half a second starts the count again") << "q1 q10 .15 q10"
                                                                        << "1111";
        QTest::newRow("a shorter calm does not") << "q1 q10 .14 q5"
                                                 << "1112";
        QTest::newRow("three calm seconds give back one step, then the next") << "q16 .89 .1 .89 .1"
                                                                              << "22110";
        QTest::newRow("a backlog during the calm starts it again") << "q16 .80 q1 .89 .1"
                                                                   << "22221";
        QTest::newRow("losses that leave with an ended output are none") << "d1 .90 e1 .1"
                                                                         << "1000";
    }
    void levelsFollowTheBacklog() {
        QFETCH(QString, script);
        QFETCH(QString, levels);
        OutputBacklog rule;
        QCOMPARE(::levels(rule, script), levels);
    }

    // A reduced screen still moves: Preview one frame in four, then one in
    // eight while the hall shows one frame in two; every level starts on a
    // composed picture.
    void reducedScreensStillMove_data() {
        QTest::addColumn<int>("backlogFrames");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("hall");
        QTest::newRow("no backlog") << 0 << "11111111"
                                    << "11111111";
        QTest::newRow("Preview reduced") << 1 << "10001000"
                                         << "11111111";
        QTest::newRow("Preview and the hall reduced") << 1 + OutputBacklog::raiseFrames << "1000000010000000"
                                                      << "1010101010101010";
    }
    void reducedScreensStillMove() {
        QFETCH(int, backlogFrames);
        QFETCH(QString, preview);
        QFETCH(QString, hall);
        OutputBacklog forPreview, forHall;
        const quint64 queued = backlogFrames > 0 ? OutputBacklog::backedUp : 0;
        // The frames that raise the level, less the last: it starts the pattern.
        for (int i = 0; i + 1 < backlogFrames; ++i) {
            forPreview.note(queued, 0);
            forHall.note(queued, 0);
        }
        QCOMPARE(composed(forPreview, queued, int(preview.size()), false), preview);
        QCOMPARE(composed(forHall, queued, int(hall.size()), true), hall);
    }
};

SORVANTA_TEST_MAIN(BacklogTest, Offscreen)
#include "tst_backlog.moc"
