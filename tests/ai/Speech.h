#pragma once
// Speech made at test time: espeak-ng speaks a Spanish text into a WAV file
// and sox turns it into raw 48 kHz mono float samples.
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstring>
#include <vector>

// 48 kHz mono float speech of `text`, or empty with `error` set. Uses two
// scratch files in `folder`.
inline std::vector<float> speak(const QString& text, const QString& folder, QString& error) {
    const QString wav = folder + "/phrase.wav", raw = folder + "/phrase.raw";
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", "es", "-w", wav, text});
    if (!espeak.waitForFinished(20000) || espeak.exitCode() != 0) {
        error = "espeak-ng: " + QString::fromLocal8Bit(espeak.readAllStandardError());
        return {};
    }
    QProcess sox;
    sox.start("sox", {wav, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-c", "1", "-r", "48000", raw});
    if (!sox.waitForFinished(20000) || sox.exitCode() != 0) {
        error = "sox: " + QString::fromLocal8Bit(sox.readAllStandardError());
        return {};
    }
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        error = raw + ": " + file.errorString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    std::vector<float> out(size_t(bytes.size()) / 4);
    std::memcpy(out.data(), bytes.constData(), out.size() * 4);
    return out;
}
