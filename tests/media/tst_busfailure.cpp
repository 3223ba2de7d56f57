// The log line of a pipeline that failed to start: the element's name, the
// framework's text and debug string, with secrets replaced.
#include "media/BusFailure.h"
#include "media/GstRef.h"
#include "support/TestMain.h"

#include <QTest>

// Runs takeBusFailure against real GStreamer pipelines, so the checked text comes from a genuine
// error message on a bus. One test makes a file source fail to start and reads the message that
// failure leaves behind, with and without a part of the path hidden. The other covers a bus with
// nothing on it and no bus at all.
class BusFailureTest : public QObject {
    Q_OBJECT
private slots:
    void failedStartNamesElementTextAndDebugWithSecretsHidden_data() {
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<bool>("pathShown");
        QTest::newRow("nothing hidden quotes the path") << QStringList{} << true;
        QTest::newRow("a hidden part of the path is replaced") << QStringList{"clave-zqx"} << false;
    }
    void failedStartNamesElementTextAndDebugWithSecretsHidden() {
        QFETCH(QStringList, hidden);
        QFETCH(bool, pathShown);
        const QString path = "/nonexistent-folder/clave-zqx.webm";
        GError* error = nullptr;
        auto pipeline = orvessa::ElementRef::adopt(
            gst_parse_launch(qPrintable("filesrc name=lector location=" + path + " ! fakesink"), &error));
        QVERIFY(pipeline && !error);
        QCOMPARE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        const auto bus = orvessa::BusRef::adopt(gst_element_get_bus(pipeline.get()));
        const QString line = orvessa::takeBusFailure(bus.get(), hidden);
        // The message has to be taken before this call, because a pipeline flushes its bus on the
        // way to NULL. The call also comes before the checks: a failing QVERIFY returns at once,
        // and an element must be in NULL before its last reference goes.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        QVERIFY2(line.startsWith("lector: "), qPrintable(line));
        QVERIFY2(line.contains('(') && line.endsWith(')'), qPrintable(line));  // the debug string
        QCOMPARE(line.contains("clave-zqx"), pathShown);
        if (!pathShown) QVERIFY2(line.contains(QString::fromUtf8("•••")), qPrintable(line));
    }

    void noErrorWaitingReadsAsAQuestionMark() {
        auto pipeline = orvessa::ElementRef::adopt(gst_pipeline_new("vacio"));
        const auto bus = orvessa::BusRef::adopt(gst_element_get_bus(pipeline.get()));
        // An empty bus gives the question mark at once, so a caller can put the result in a log
        // line without testing it first. The next line expects the same for a null bus.
        QCOMPARE(orvessa::takeBusFailure(bus.get()), QString("?"));
        QCOMPARE(orvessa::takeBusFailure(nullptr), QString("?"));
    }
};

SORVANTA_TEST_MAIN(BusFailureTest, Offscreen)
#include "tst_busfailure.moc"
