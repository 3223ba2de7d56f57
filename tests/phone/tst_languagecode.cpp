// The code each caption language is served under, and the QR code of the
// page's address.
#include "phone/CaptionServer.h"
#include "phone/languageCode.h"
#include "phone/qrImage.h"

#include "support/TestMain.h"

#include <QTest>

class TestLanguageCode : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the name as typed or listed and the code it must yield. An empty code means
    // the name has no usable one.
    void code_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("listed, English name") << "English"
                                              << "en";
        QTest::newRow("listed, Spanish name") << "Inglés"
                                              << "en";
        QTest::newRow("listed with a qualifier") << "Chinese (Mandarin)"
                                                 << "zh";
        QTest::newRow("two words") << "Haitian Creole"
                                   << "ht";
        QTest::newRow("any case, extra spaces") << "  sPANISH "
                                                << "es";
        QTest::newRow("typed language") << "Cebuano"
                                        << "cebuano";
        // Names outside the list become a slug: accents go, letters turn lower case and the gap
        // between words becomes one hyphen.
        QTest::newRow("accents dropped") << "Créole réunionnais"
                                         << "creole-reunionnais";
        QTest::newRow("punctuation folded") << "Quechua (Cusco)!"
                                            << "quechua-cusco";
        QTest::newRow("other script left out") << "日本語"
                                               << "";
        QTest::newRow("empty") << ""
                               << "";
        // The plain slug would be "original", the code the speech itself is served under, so this
        // name gets a longer one.
        QTest::newRow("not the original's code") << "Original"
                                                 << "original-language";
        QTest::newRow("long name cut") << QString(60, u'k') << QString(40, u'k');
    }
    void code() {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QCOMPARE(languageCode(name), code);
        // Whatever is derived here must also pass the server's own check, or the language could
        // not be served.
        if (!code.isEmpty()) QVERIFY(CaptionServer::validLanguage(code));
    }

    void qrCode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modules");  // 0: no code
        // A QR code of version v has 17 + 4v modules a side, so 25 is version 2 and 29 is version
        // 3.
        QTest::newRow("IPv4 address") << "http://192.168.1.20:8080/" << 25;
        QTest::newRow("IPv6 address") << "http://[fd12:3456:789a::1]:8080/" << 29;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("too long for any code") << QString(8000, u'x') << 0;
    }
    void qrCode() {
        QFETCH(QString, text);
        QFETCH(int, modules);
        const QImage image = qrImage(text, 3);
        if (modules == 0) {
            QVERIFY(image.isNull());
            return;
        }
        // A border of 4 modules on each side adds 8, and each module is 3 pixels wide: (25 + 8) *
        // 3 = 99.
        QCOMPARE(image.size(), QSize((modules + 8) * 3, (modules + 8) * 3));
        // Reads the middle pixel of a module, counted from inside the border: module 0 lies at 12
        // + 0 + 1 = 13.
        const auto dark = [&](int x, int y) { return qGray(image.pixel(4 * 3 + x * 3 + 1, 4 * 3 + y * 3 + 1)) < 128; };
        // The white border, and the three finder squares: a dark 7-module ring
        // around a white ring around a dark 3-module centre.
        for (int i = 0; i < image.width(); ++i) QVERIFY(qGray(image.pixel(i, 1)) > 128);
        for (const auto& [left, top] : {std::pair(0, 0), std::pair(modules - 7, 0), std::pair(0, modules - 7)}) {
            for (int i = 0; i < 7; ++i) {
                QVERIFY(dark(left + i, top) && dark(left + i, top + 6) && dark(left, top + i) &&
                        dark(left + 6, top + i));
            }
            // The white ring is sampled along its top and left sides, at offsets 1 to 5.
            for (int i = 1; i < 6; ++i) QVERIFY(!dark(left + i, top + 1) && !dark(left + 1, top + i));
            QVERIFY(dark(left + 3, top + 3) && dark(left + 2, top + 2) && dark(left + 4, top + 4));
        }
    }
};

SORVANTA_TEST_MAIN(TestLanguageCode, Offscreen)
#include "tst_languagecode.moc"
