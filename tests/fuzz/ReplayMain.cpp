// Runs a fuzz target's inputs as an ordinary test, without libFuzzer: every
// file of every folder named on the command line goes through
// LLVMFuzzerTestOneInput once, in name order. A folder that does not exist is
// skipped (reproducers exist only once something was found); a folder that
// exists but holds no input is a failure, and so is a run of no input at all.
// A fault shows as the crash, sanitizer report or failed check of the input
// that caused it; the input's path is printed before it runs.
//
// The process is prepared like the program's: the offscreen platform and a
// QApplication (targets paint with fonts), the media framework started, then
// the target's own LLVMFuzzerInitialize when it has one.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gst/gst.h>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target: the weak declaration is null when it has none.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Runs every file of `folder`; -1 when it exists but holds no file.
int replayFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.exists()) {
        std::printf("fuzz replay: %s does not exist, skipped\n", qPrintable(folder));
        return 0;
    }
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "fuzz replay: %s holds no input\n", qPrintable(folder));
        return -1;
    }
    for (const QFileInfo& file : files) {
        QFile in(file.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", qPrintable(file.filePath()));
            return -1;
        }
        const QByteArray bytes = in.readAll();
        std::printf("fuzz replay: %s (%lld bytes)\n", qPrintable(file.filePath()), (long long)bytes.size());
        std::fflush(stdout);
        // A copy of exactly the input's size, so that a read past its end is
        // caught by the sanitizers as it would be under libFuzzer.
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(exact.data(), exact.size());
    }
    return int(files.size());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gst_init(&argc, &argv);
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int total = 0;
    for (int i = 1; i < argc; ++i) {
        const int ran = replayFolder(QString::fromLocal8Bit(argv[i]));
        if (ran < 0) return 1;
        total += ran;
    }
    std::printf("fuzz replay: %d inputs ran\n", total);
    if (total == 0) {
        std::fprintf(stderr, "fuzz replay: no input at all\n");
        return 1;
    }
    return 0;
}
