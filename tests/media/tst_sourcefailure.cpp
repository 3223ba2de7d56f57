// A source's failure in the operator's words: the framework's error sorted
// into a reason, and the line the status bar shows in either language,
// without the framework's own texts.
#include "i18n/Text.h"
#include "media/SourceFailure.h"
#include "support/TestMain.h"

#include <QTest>

Q_DECLARE_METATYPE(SourceFailure)

class SourceFailureTest : public QObject {
    Q_OBJECT
private slots:
    void init() { orvessa_i18n::language() = "es"; }

    void errorsSortIntoReasons_data() {
        QTest::addColumn<int>("domain");  // 0 resource, 1 stream, 2 core
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("texts");
        QTest::addColumn<SourceFailure>("failure");
        QTest::newRow("rtsp refused port") << 0 << int(GST_RESOURCE_ERROR_OPEN_READ_WRITE)
                                           << "Could not open resource for reading and writing.\n"
                                              "../gst/rtsp/gstrtspsrc.c(8336): gst_rtspsrc_retrieve_sdp (): "
                                              "Failed to connect. (Generic error)"
                                           << SourceFailure::Refused;
        QTest::newRow("rtmp refused port")
            << 0 << int(GST_RESOURCE_ERROR_OPEN_READ) << "Connection refused: Could not connect to 127.0.0.1"
            << SourceFailure::Refused;
        QTest::newRow("HTTP 404") << 0 << int(GST_RESOURCE_ERROR_NOT_FOUND) << "File not found\n(1404): Not Found"
                                  << SourceFailure::NotFound;
        QTest::newRow("unknown host") << 0 << int(GST_RESOURCE_ERROR_OPEN_READ) << "Could not resolve server name"
                                      << SourceFailure::UnknownHost;
        QTest::newRow("timeout") << 0 << int(GST_RESOURCE_ERROR_READ) << "Connection timed out"
                                 << SourceFailure::TimedOut;
        QTest::newRow("HTTP 401") << 0 << int(GST_RESOURCE_ERROR_NOT_AUTHORIZED) << "Unauthorized"
                                  << SourceFailure::Denied;
        QTest::newRow("not a video") << 1 << int(GST_STREAM_ERROR_TYPE_NOT_FOUND) << "Can't typefind stream"
                                     << SourceFailure::Unsupported;
        QTest::newRow("a flow error says nothing more")
            << 1 << int(GST_STREAM_ERROR_FAILED) << "Internal data stream error.\nstreaming stopped, reason error (-5)"
            << SourceFailure::NoAnswer;
        QTest::newRow("a line number 404 is no 404")
            << 2 << int(GST_CORE_ERROR_FAILED) << "gstbasesrc.c(3404): something" << SourceFailure::Other;
    }
    void errorsSortIntoReasons() {
        QFETCH(int, domain);
        QFETCH(int, code);
        QFETCH(QString, texts);
        QFETCH(SourceFailure, failure);
        const GQuark quarks[] = {GST_RESOURCE_ERROR, GST_STREAM_ERROR, GST_CORE_ERROR};
        QCOMPARE(classifySourceFailure(quarks[domain], code, texts), failure);
    }

    void shownInTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("hadPictures");
        QTest::addColumn<QString>("text");
        const QString rtsp = QString::fromUtf8("rtsp://cam:•••@10.0.0.5/live");
        QTest::newRow("Spanish, never connected")
            << "es" << true << false
            << QString::fromUtf8("No se pudo conectar con ") + rtsp + QString::fromUtf8(": conexión rechazada");
        QTest::newRow("English, never connected")
            << "en" << true << false << "Could not connect to " + rtsp + ": connection refused";
        QTest::newRow("Spanish, lost after pictures")
            << "es" << true << true
            << QString::fromUtf8("Se perdió la señal de ") + rtsp + QString::fromUtf8(": conexión rechazada");
        QTest::newRow("English, a file") << "en" << false << false << "Could not open " + rtsp + ": connection refused";
    }
    void shownInTheInterfaceLanguage() {
        QFETCH(QString, language);
        QFETCH(bool, network);
        QFETCH(bool, hadPictures);
        QFETCH(QString, text);
        orvessa_i18n::language() = language;
        QCOMPARE(sourceFailureText(SourceFailure::Refused, QString::fromUtf8("rtsp://cam:•••@10.0.0.5/live"), network,
                                   hadPictures),
                 text);
    }

    void everyReasonHasAnEnglishTwin() {
        orvessa_i18n::language() = "en";
        for (SourceFailure f :
             {SourceFailure::Refused, SourceFailure::NotFound, SourceFailure::UnknownHost, SourceFailure::TimedOut,
              SourceFailure::Denied, SourceFailure::Unsupported, SourceFailure::NoAnswer, SourceFailure::Other}) {
            const char* spanish = sourceFailureReason(f);
            QVERIFY2(T(spanish) != QString::fromUtf8(spanish), spanish);
        }
    }
};

SORVANTA_TEST_MAIN(SourceFailureTest, Offscreen)
#include "tst_sourcefailure.moc"
