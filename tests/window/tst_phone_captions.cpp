// "Subtítulos en teléfonos" in the real window: off until turned on, served
// on the chosen address only, the address and its QR code shown, the phones
// counted, each released caption and final heard text reaching the phones in
// their language, and a port already taken reported with the box unticked.
// Phones are event-stream clients on loopback (tests/phone/PhoneClient.h).
#include "phone/PhoneClient.h"
#include "window/WindowFixture.h"

#include "support/TestMain.h"
#include "ui/Picture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>

using namespace sorvanta_test;
using phone_test::EventStream;

namespace {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Serves on the loopback at `port` by the controls, as the operator would.
void serveOnLoopback(StudioWindow& w, quint16 port) {
    w.phoneAddressBox->setCurrentIndex(w.phoneAddressBox->findData("127.0.0.1"));
    w.phonePortBox->setValue(port);
    emit w.phonePortBox->editingFinished();  // as Enter or leaving the field does
    w.phoneBox->setChecked(true);
}

QStringList texts(const QList<phone_test::Event>& events) {
    QStringList out;
    for (const phone_test::Event& e : events)
        out.append(QJsonDocument::fromJson(e.data).object().value("text").toString());
    return out;
}

}  // namespace

class PhoneCaptionsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QSettings settings("Brenmoor", "OrvessaStudio");
        for (const char* key : {"phone_captions", "phone_port", "phone_address", "phone_hall_corner"})
            settings.remove(key);
    }

    void offUntilTurnedOn() {
        DrivenWindow w;
        QVERIFY(!w->phoneBox->isChecked());
        QVERIFY(!w->phoneServer);
        QCOMPARE(w->phonePortBox->value(), 8080);
        QCOMPARE(w->phoneAddressLabel->text(), QString("Apagado"));
        // One address at a time, each of this machine; never every interface.
        QVERIFY(w->phoneAddressBox->findData("127.0.0.1") >= 0);
        for (int i = 0; i < w->phoneAddressBox->count(); ++i) {
            const QString address = w->phoneAddressBox->itemData(i).toString();
            QVERIFY2(address != "0.0.0.0" && !address.isEmpty(), qPrintable(address));
        }
        // Captions released while off go nowhere and break nothing.
        w->translation.caption("Hello");
    }

    void captionsReachThePhones() {
        DrivenWindow w;
        const quint16 port = freePort();
        serveOnLoopback(*w.window, port);
        QVERIFY2(w->phoneServer, qPrintable(w->status->text()));
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        QCOMPARE(w->phoneUrl(), url);
        QCOMPARE(w->phoneAddressLabel->text(), url);
        QVERIFY(!w->phoneQrLabel->pixmap().isNull());
        QVERIFY(w->phoneQrLabel->pixmap().width() >= 100);
        QCOMPARE(w->settings.value("phone_captions").toBool(), true);
        QCOMPARE(phone_test::request(port, phone_test::get("/")).status, 200);

        EventStream original(port, "original");
        EventStream english(port, "en");
        QTRY_COMPARE_WITH_TIMEOUT(w->phoneCountLabel->text(), QString("2 teléfonos conectados"), 10000);

        w->sourceLanguage = "es";
        w->translation.heard("… Dios es");  // still being spoken
        w->translation.heard("Dios es amor.");
        w->translation.heard("(repetido, descartado) Dios es amor.");
        w->translation.caption("God is love.");
        QVERIFY(english.waitCaptions(1));
        QVERIFY(original.waitCaptions(1));
        QCOMPARE(texts(english.captions()), QStringList{"God is love."});
        QCOMPARE(texts(original.captions()), QStringList{"Dios es amor."});
        QJsonArray languages;
        for (const phone_test::Event& e : english.events)
            if (e.type == "languages") languages = QJsonDocument::fromJson(e.data).array();
        QCOMPARE(languages, (QJsonArray{QJsonObject{{"code", "original"}, {"label", "Español"}},
                                        QJsonObject{{"code", "en"}, {"label", "English"}}}));

        // Turned off: the phones are let go, the setting remembered.
        w->phoneBox->setChecked(false);
        QVERIFY(!w->phoneServer);
        QVERIFY(english.wait([&] { return english.closed() && original.closed(); }));
        QCOMPARE(w->phoneAddressLabel->text(), QString("Apagado"));
        QVERIFY(w->phoneQrLabel->isHidden());
        QCOMPARE(w->settings.value("phone_captions").toBool(), false);

        // On again at once, on the same port the closing server still held.
        w->phoneBox->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(w->phoneServer != nullptr, 10000);
        QCOMPARE(phone_test::request(port, phone_test::get("/")).status, 200);

        // Left on, it is on at the next start, on the same address and port.
        w.window.reset();
        DrivenWindow next;
        QVERIFY(next->phoneBox->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(next->phoneUrl(), url, 10000);
    }

    void cornerOnTheHallScreens() {
        DrivenWindow w;
        w->phoneCornerMs = 300;
        w->phoneCornerBox->setChecked(true);
        QVERIFY2(w->hallMonitor->corner.isNull(), "nothing to show while not serving");
        serveOnLoopback(*w.window, freePort());
        QVERIFY(w->phoneServer);
        const QImage card = w->hallWindow->corner;
        QVERIFY(!card.isNull());
        QCOMPARE(w->hallMonitor->corner, card);
        QVERIFY(card.height() > w->hallSize.height() / 4 && card.height() < w->hallSize.height() / 2);

        // Drawn over the hall picture's bottom-right corner, the rest untouched.
        for (int i = 0; i < 3; ++i) w.step(40000);
        QVERIFY(!w->hallMonitor->image.isNull());
        w->hallMonitor->resize(640, 360);
        const QImage shot = w->hallMonitor->grab().toImage();
        const QRect area = Picture::imageArea(w->hallMonitor->image.size(), shot.size());
        const auto white = [&](int x, int y) { return qGray(shot.pixel(x, y)) > 240; };
        QVERIFY(white(area.right() - area.width() / 10, area.bottom() - area.height() / 40 - 2));
        QVERIFY(!white(area.left() + 10, area.top() + 10));
        QVERIFY(!white(area.left() + 10, area.bottom() - 10));

        // Off again after its minutes.
        QTRY_VERIFY_WITH_TIMEOUT(w->hallMonitor->corner.isNull(), 10000);
        QVERIFY(w->hallWindow->corner.isNull());
        QVERIFY(w->phoneServer);
        // Ticked again, it shows again; turning the server off takes it away.
        w->phoneCornerBox->setChecked(false);
        w->phoneCornerBox->setChecked(true);
        QVERIFY(!w->hallMonitor->corner.isNull());
        w->phoneBox->setChecked(false);
        QVERIFY(w->hallMonitor->corner.isNull());
    }

    void takenPortIsReported() {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        DrivenWindow w;
        serveOnLoopback(*w.window, taken.serverPort());
        QVERIFY(!w->phoneServer);
        QVERIFY(!w->phoneBox->isChecked());
        QVERIFY2(w->status->text().startsWith("No se pudo servir a los teléfonos: "), qPrintable(w->status->text()));
        QCOMPARE(w->settings.value("phone_captions").toBool(), false);
    }
};

SORVANTA_TEST_MAIN(PhoneCaptionsTest, Offscreen)
#include "tst_phone_captions.moc"
