#pragma once
// Turning a fuzzer's bytes into the values the targets read, and preparing a
// libFuzzer process the way the replay driver prepares its own.
#include <QApplication>
#include <QByteArray>
#include <QString>

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace fuzz_input {

// The bytes as a Qt byte array (copied; the fuzzer's buffer is not kept).
inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Text as an operator or a file may give it: UTF-8, or (first byte odd) raw
// UTF-16 units, which can hold lone surrogates that UTF-8 never decodes to.
inline QString text(const uint8_t* data, size_t size) {
    if (size == 0) return QString();
    if (data[0] % 2 == 0) return QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QString out;
    for (size_t i = 1; i + 1 < size; i += 2) out.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
    return out;
}

// Two texts from one input, split at its first line feed (the second is
// empty without one).
inline std::pair<QString, QString> twoTexts(const uint8_t* data, size_t size) {
    const QByteArray all = bytes(data, size);
    const qsizetype cut = all.indexOf('\n');
    const QByteArray a = cut < 0 ? all : all.left(cut), b = cut < 0 ? QByteArray() : all.mid(cut + 1);
    return {text(reinterpret_cast<const uint8_t*>(a.constData()), size_t(a.size())),
            text(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()))};
}

// Under libFuzzer there is no replay driver: the targets that paint or use
// the media framework make the application and start GStreamer themselves.
inline void prepareProcess(int* argc, char*** argv) {
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static std::unique_ptr<QApplication> app = std::make_unique<QApplication>(*argc, *argv);
    }
    if (!gst_is_initialized()) gst_init(argc, argv);
}

}  // namespace fuzz_input

// A broken property: says where (file and line) before stopping the process,
// so that the crash libFuzzer records names the check.
#define FUZZ_FAIL()                                                                                                    \
    do {                                                                                                               \
        std::fprintf(stderr, "fuzz check failed at %s:%d\n", __FILE__, __LINE__);                                      \
        std::abort();                                                                                                  \
    } while (false)
