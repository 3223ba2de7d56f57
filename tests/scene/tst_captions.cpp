// Which phrases stay on the hall screens: the oldest go until the caption
// fits its box, the newest always stays; the box is the first subtitle
// layer's when there is one, else the hall caption box.
#include "scene/Captions.h"
#include "support/TestMain.h"

#include <QTest>

class CaptionsTest : public QObject {
    Q_OBJECT
private slots:
    void oldestPhrasesGoUntilTheCaptionFits_data() {
        QTest::addColumn<int>("phrases");
        QTest::addColumn<int>("words");      // per phrase
        QTest::addColumn<bool>("smallBox");  // a subtitle layer of a quarter of the height
        QTest::addColumn<int>("kept");
        QTest::newRow("two short phrases both stay") << 2 << 3 << false << 2;
        QTest::newRow("a single phrase stays whatever its length") << 1 << 400 << false << 1;
        QTest::newRow("the newest stays when it alone overflows") << 3 << 400 << false << 1;
        QTest::newRow("many phrases lose the oldest") << 40 << 12 << false << -1;
        QTest::newRow("a small subtitle box keeps fewer") << 40 << 12 << true << -2;
    }
    void oldestPhrasesGoUntilTheCaptionFits() {
        QFETCH(int, phrases);
        QFETCH(int, words);
        QFETCH(bool, smallBox);
        QFETCH(int, kept);
        QStringList lines;
        for (int i = 0; i < phrases; ++i) lines << QString("frase%1 ").arg(i).repeated(words).trimmed();
        Layer box;
        box.kind = Layer::Subtitle;
        box.rect = QRectF(0.05, 0.7, 0.9, 0.25);
        const QSize hall(1920, 1080);
        const QStringList fit = captionLinesThatFit(lines, "\n", smallBox ? &box : nullptr, hall);
        QVERIFY(!fit.isEmpty());
        QCOMPARE(fit.last(), lines.last());                   // the newest always stays
        QCOMPARE(lines.mid(lines.size() - fit.size()), fit);  // only the oldest go, in order
        if (kept > 0) QCOMPARE(fit.size(), kept);
        if (kept == -1) QVERIFY(fit.size() > 1 && fit.size() < phrases);
        if (kept == -2) {
            const QStringList inTheHallBox = captionLinesThatFit(lines, "\n", nullptr, hall);
            QVERIFY2(fit.size() < inTheHallBox.size(),
                     qPrintable(QString("%1 vs %2").arg(fit.size()).arg(inTheHallBox.size())));
        }
    }
};

SORVANTA_TEST_MAIN(CaptionsTest, Offscreen)
#include "tst_captions.moc"
