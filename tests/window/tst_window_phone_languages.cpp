// More caption languages for the phones in the real window: two more
// targets chosen beside the main one and kept, handed to the engine at
// Start; their captions reach the phones under their own codes and a
// transcript file of their own beside the recording, while the hall screens,
// the stream and the main transcript keep the main language only. The fake
// AI service answers each translation in the language its instructions ask for.
#include "CaptionsFixture.h"
#include "phone/PhoneClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSpinBox>
#include <QTcpServer>

using namespace captions_test;
using phone_test::EventStream;

namespace {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QStringList texts(const QList<phone_test::Event>& events) {
    QStringList out;
    for (const phone_test::Event& e : events)
        out.append(QJsonDocument::fromJson(e.data).object().value("text").toString());
    return out;
}

// "FR <text>" for a request asking for French, "EN <text>" for English.
FakeReply byLanguage(const FakeRequest& request) {
    const QString instructions = request.json().value("instructions").toString();
    const QString code = instructions.contains("fluent French ")    ? "FR"
                         : instructions.contains("fluent English ") ? "EN"
                                                                    : "??";
    return FakeReply::response({code + u' ' + request.newText()}).delayed(100);
}

}  // namespace

class WindowPhoneLanguagesTest : public CaptionsTestBase {
    Q_OBJECT

private slots:
    void initTestCase() { prepareSession(); }
    void init() { prepareTest(); }
    void cleanup() { endTest(); }

    void extraLanguageReachesOnlyThePhonesAndItsTranscript() {
        FakeAiService fake;
        fake.handler = [](const FakeRequest& request) {
            return request.path == kResponses ? byLanguage(request) : FakeReply();
        };
        DrivenWindow w;
        w->wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        QComboBox* first = w->phoneLanguageBoxes[0];
        QCOMPARE(first->itemText(0), QString::fromUtf8("—"));
        QCOMPARE(first->count(), w->targetBox->count() + 1);
        QCOMPARE(w->phoneLanguageBoxes[1]->currentIndex(), 0);
        first->setCurrentIndex(first->findData("French"));
        QCOMPARE(w->settings.value("phone_languages").toStringList(), QStringList{"French"});

        const quint16 port = freePort();
        w->phoneAddressBox->setCurrentIndex(w->phoneAddressBox->findData("127.0.0.1"));
        w->phonePortBox->setValue(port);
        emit w->phonePortBox->editingFinished();
        w->phoneBox->setChecked(true);
        QVERIFY2(w->phoneServer, qPrintable(w->status->text()));
        EventStream english(port, "en");
        EventStream french(port, "fr");
        QTRY_COMPARE_WITH_TIMEOUT(w->phoneCountLabel->text(), QString("2 teléfonos conectados"), 10000);

        prepareStart(*w.window, fake);
        w->englishScreensButton->click();
        const QString recordingPath = files.filePath("culto.webm");
        {
            FileAnswer answer(*w.window, recordingPath);
            w->recordButton->click();
            QVERIFY(answer.seen && recordingOpened(*w.window));
        }
        w->startButton->click();
        QVERIFY(w->translation.running);
        QCOMPARE(w->translation.extras.size(), size_t(1));

        for (const char* text : {"uno", "dos"}) w->translation.liveTurn(text, w->translation.clock());
        QVERIFY(french.waitCaptions(2));
        QVERIFY(english.waitCaptions(2));
        QCOMPARE(texts(french.captions()), (QStringList{"FR uno", "FR dos"}));
        QCOMPARE(texts(english.captions()), (QStringList{"EN uno", "EN dos"}));
        QVERIFY(runUntil(
            *w.window, [&] { return w->released.empty() && w->captionLines.size() == 2; }, 10000));
        QCOMPARE(w->captionLines, (QStringList{"EN uno", "EN dos"}));  // hall screens and stream alike
        QCOMPARE(fake.countTo(kResponses), 4);

        w->startButton->click();
        w->recordButton->click();
        QVERIFY(runUntil(
            *w.window, [&] { return !w->recording; }, 30000));
        const Vtt main = readVtt(files.filePath("culto.vtt"));
        QVERIFY2(main.problem.isEmpty(), qPrintable(main.problem));
        QCOMPARE(main.texts, (QStringList{"EN uno", "EN dos"}));
        const Vtt extra = readVtt(files.filePath("culto.fr.vtt"));
        QVERIFY2(extra.problem.isEmpty(), qPrintable(extra.problem));
        QCOMPARE(extra.texts, (QStringList{"FR uno", "FR dos"}));

        // Kept for the next start of the program.
        w.window.reset();
        DrivenWindow next;
        QCOMPARE(next->phoneLanguageBoxes[0]->currentText(), QString("French"));
        QCOMPARE(next->translation.extraTargets, QStringList{"French"});
    }
};

SORVANTA_TEST_MAIN(WindowPhoneLanguagesTest, X11)
#include "tst_window_phone_languages.moc"
