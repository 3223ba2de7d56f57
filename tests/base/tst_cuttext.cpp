// Length cuts at character boundaries: never half of a surrogate pair.
#include "support/TestMain.h"

#include "base/cutText.h"

#include <QTest>

namespace {

const QString pray = QString::fromUtf8("🙏");  // U+1F64F: two UTF-16 units

}  // namespace

// Runs cutText(), which keeps the start of a text, and cutTextTail(), which keeps the end, over
// the same rows. Limits count UTF-16 units, and a result may be one unit short of the limit when a
// pair would be split.
class CutTextTest : public QObject {
    Q_OBJECT

private slots:
    void cuts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("shorter text kept") << "abc" << 5 << "abc"
                                           << "abc";
        QTest::newRow("exact length kept") << "abcde" << 5 << "abcde"
                                           << "abcde";
        QTest::newRow("plain letters cut") << "abcdef" << 4 << "abcd"
                                           << "cdef";
        // The text has 501 units. The first 500 would end on half of the pair, so 499 remain; the
        // last 500 are 498 letters and the whole pair.
        QTest::newRow("499 letters and a pair cut at 500 drop the pair")
            << QString(499, u'a') + pray << 500 << QString(499, u'a') << QString(498, u'a') + pray;
        QTest::newRow("pair ending at the limit kept") << "ab" + pray + "c" << 4 << "ab" + pray << "b" + pray + "c";
        // The last two units would be the pair's second half and "c", so only "c" is left.
        QTest::newRow("pair across the tail's limit dropped") << "ab" + pray + "c" << 2 << "ab"
                                                              << "c";
        QTest::newRow("pair starting the tail across the limit dropped") << pray + "abc" << 4 << pray + "ab"
                                                                         << "abc";
        // Three units hold one pair and half of another, so each end keeps one pair.
        QTest::newRow("only pairs, odd limit") << pray + pray + pray << 3 << pray << pray;
        QTest::newRow("accented letters are single units")
            << QString::fromUtf8("ñáé") << 2 << QString::fromUtf8("ñá") << QString::fromUtf8("áé");
        QTest::newRow("zero units give nothing") << "abc" << 0 << ""
                                                 << "";
        // A negative limit acts like zero.
        QTest::newRow("negative units give nothing") << "abc" << -3 << ""
                                                     << "";
    }
    void cuts() {
        QFETCH(QString, text);
        QFETCH(int, units);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QCOMPARE(cutText(text, units), first);
        QCOMPARE(cutTextTail(text, units), last);
        // Whole characters survive a trip through UTF-8 unchanged.
        QCOMPARE(QString::fromUtf8(cutText(text, units).toUtf8()), first);
        // Half a pair has no UTF-8 form and would come back as a replacement character.
        QCOMPARE(QString::fromUtf8(cutTextTail(text, units).toUtf8()), last);
    }
};

SORVANTA_TEST_MAIN(CutTextTest, Offscreen)
#include "tst_cuttext.moc"
