#pragma once
// What the caption tests of the real window share: the fake AI service's
// paths and key, log and WebVTT readers, picture comparisons, and a base
// with the test microphone, six phrases spoken by espeak-ng and the steps
// that ready a window to start translating. The key store runs without a
// Secret Service (a bus address whose socket does not exist): the secrets
// file answers reads and every store fails.
#include "ai/FakeAiService.h"
#include "ai/LiveTestServer.h"
#include "ai/Speech.h"
#include "media/FakeDevices.h"
#include "window/WindowFixture.h"

#include "ai/ServiceConfig.h"
#include "keys/KeyStore.h"
#include "media/AudioCapture.h"
#include "output/Output.h"
#include "scene/drawLayer.h"
#include "support/HugeReplyServer.h"
#include "support/TestMain.h"
#include "ui/Picture.h"

#include <QDirIterator>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace captions_test {

using namespace sorvanta_test;

inline const QByteArray kTranscriptions = "/v1/audio/transcriptions";
inline const QByteArray kResponses = "/v1/responses";
inline const QString kKey = "sk-captions-test-7f3a";

// Log lines written since `offset` bytes.
inline QString logSince(qint64 offset) {
    QFile f(StudioWindow::logPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    f.seek(offset);
    return QString::fromUtf8(f.readAll());
}
inline qint64 logSize() {
    return QFileInfo(StudioWindow::logPath()).size();
}

// A WebVTT file as a player reads it: the header, then cues whose timing
// lines start no earlier than the one before and end after they start, none
// empty. Returns the cue texts, or fails the test.
struct Vtt {
    QStringList texts;
    QString problem;  // empty when the file is valid
};
inline qint64 vttMs(const QString& t) {
    static const QRegularExpression form(R"(^(\d{2,}):(\d{2}):(\d{2})\.(\d{3})$)");
    const auto m = form.match(t);
    if (!m.hasMatch()) return -1;
    return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong()) * 1000 +
           m.captured(4).toLongLong();
}
inline Vtt readVtt(const QString& path) {
    Vtt out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {{}, "cannot open " + path};
    const QString all = QString::fromUtf8(f.readAll());
    if (!all.startsWith("WEBVTT\n\n")) return {{}, "no header"};
    if (!all.endsWith("\n\n")) return {{}, "last cue not whole"};
    qint64 lastStart = -1;
    const QStringList blocks = all.mid(8).split("\n\n", Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        const QStringList lines = block.split('\n');
        const QStringList timing = lines[0].split(" --> ");
        if (timing.size() != 2) return {{}, "bad timing line: " + lines[0]};
        const qint64 start = vttMs(timing[0]), end = vttMs(timing[1]);
        if (start < 0 || end <= start || start < lastStart) return {{}, "timing out of order: " + lines[0]};
        lastStart = start;
        if (lines.size() < 2 || lines.mid(1).join('\n').trimmed().isEmpty()) return {{}, "empty cue at " + lines[0]};
        out.texts << lines.mid(1).join('\n');
    }
    return out;
}

// How many pixels inside `rect` differ clearly between two pictures.
inline int changedPixels(const QImage& a, const QImage& b, const QRect& rect) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 90) ++n;
        }
    return n;
}

inline QRect pixelRect(const Layer& layer, QSize size) {
    return QRect(int(layer.rect.x() * size.width()), int(layer.rect.y() * size.height()),
                 int(layer.rect.width() * size.width()), int(layer.rect.height() * size.height()));
}

inline const Layer* subtitleOf(const SceneDef& scene) {
    for (const Layer& layer : scene.layers)
        if (layer.kind == Layer::Subtitle) return &layer;
    return nullptr;
}

class CaptionsTestBase : public QObject {
protected:
    fake_devices::DeviceSpec mic = fake_devices::microphone("Mic");
    QTemporaryDir files;
    LiveTestCertificate certificate;  // the realtime peer's, trusted by this process only

    // The test microphone runs but delivers nothing: the speech of a test
    // goes through the window's audio handler alone.
    static void connectMicrophone(StudioWindow& w) {
        w.audioBox->setCurrentIndex(2);
        w.connectSourcesButton->click();
        QVERIFY(w.capture && w.capture->ok);
    }
    // Ready to start against `service`: the key typed, live mode off.
    static void prepareStart(StudioWindow& w, FakeAiService& service) {
        setAiServiceOrigin(service.origin());
        connectMicrophone(w);
        w.liveModeBox->setChecked(false);
        w.keyEdit->setText(kKey);
    }
    // Hands interleaved stereo to the window's audio handler, one composed
    // frame's worth (1,600 frames) per block, as the capture would.
    static void feedBlocks(StudioWindow& w, const std::vector<float>& stereo) {
        for (size_t at = 0; at < stereo.size(); at += 3200) {
            orvessa::AudioBlock block;
            block.samples.assign(stereo.begin() + qsizetype(at),
                                 stereo.begin() + qsizetype(std::min(stereo.size(), at + 3200)));
            w.takeInputBlock(block);
        }
    }

    std::vector<std::vector<float>> phrases;  // six spoken phrases, stereo 48 kHz
    const QStringList kSpoken{"la gracia de Dios es para todos",
                              "hoy leemos el evangelio de Juan",
                              "oremos juntos por nuestra ciudad",
                              "el amor nunca deja de ser",
                              "cantemos con alegría",
                              "la paz sea con ustedes"};

    void prepareSession() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(files.isValid());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(files.filePath("no-bus")));
        QVERIFY2(certificate.make(), qPrintable(certificate.error));
        mic.control->delivering = false;
        fake_devices::setDevices({mic});
        for (const QString& text : kSpoken) {
            QString error;
            const std::vector<float> mono = speak(text, files.path(), error);
            QVERIFY2(!mono.empty(), qPrintable(error));
            float peak = 0;
            for (float v : mono) peak = std::max(peak, std::abs(v));
            std::vector<float> stereo;
            for (float v : mono) stereo.insert(stereo.end(), 2, v * 0.5f / peak);
            phrases.push_back(std::move(stereo));
        }
    }
    void prepareTest() {
        orvessa_i18n::language() = "es";
        QSettings("Brenmoor", "OrvessaStudio").clear();
        QFile::remove(secretsFilePath());
    }
    void endTest() { setAiServiceOrigin(QUrl()); }
};

}  // namespace captions_test
