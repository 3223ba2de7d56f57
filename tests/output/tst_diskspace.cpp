// A recording and the free space of its folder: the rule, the refusal to
// start on an almost full disk, the warning, and the recording that ends
// itself cleanly when the disk fills, played back to its last second.
#include "output/Destination.h"
#include "output/DiskWatch.h"

#include "OutputTestKit.h"
#include "support/TestMain.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

using namespace output_test;

class DiskSpaceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void verdict_data();
    void verdict();
    void almostFullDiskRefusesTheStart();
    void fillingDiskWarnsThenEndsTheRecording();
    void aDiskFilledByAnotherProgramLeavesAFinishedFile();
    void aFailedWriteSaysTheDiskIsFull();
    void aHangingQueryNeverHoldsTheCheck();

private:
    // A recording of the test's, its free space answered by `query`.
    std::unique_ptr<Output> startRecording(const QString& path, int width, int height) {
        return Destination::startRecording(path, width, height, Output::PixelOrder::Rgba, nullptr,
                                           RecordingFormat::Webm, query);
    }

    QTemporaryDir dir;
    std::atomic<qint64> free{0};  // what `query` answers, maybe on a query's thread
    QStringList asked;
    DiskWatch::Query query;  // the recordings' free-space question
};

namespace {

constexpr qint64 MB = 1000 * 1000;

// A small file system of its own (tmpfs) that really fills; mounting needs root.
struct SmallDisk {
    QTemporaryDir where;
    bool mounted = false;
    explicit SmallDisk(int megabytes) {
        const QString size = QString("size=%1m").arg(megabytes);
        mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", size, "tmpfs", where.path()}) == 0;
    }
    ~SmallDisk() {
        if (mounted) QProcess::execute("umount", {where.path()});
    }
};

// A picture of noise, which the encoder cannot squeeze: the file grows at
// about the recording's bitrate.
orvessa::Frame noiseFrame(int width, int height, quint32 seed) {
    orvessa::Frame frame = solidFrame(width, height, 0, 0, 0);
    for (uint8_t& byte : frame.data) {
        seed = seed * 1664525u + 1013904223u;
        byte = uint8_t(seed >> 24);
    }
    return frame;
}

}  // namespace

void DiskSpaceTest::init() {
    free = 100'000 * MB;
    asked.clear();
    query = [this](const QString& folder) {
        if (QThread::currentThread() == thread()) asked << folder;
        return free.load();
    };
}

void DiskSpaceTest::cleanup() {}

void DiskSpaceTest::verdict_data() {
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<int>("verdict");
    QTest::newRow("plenty") << 100'000 * MB << qint64(800'000) << int(DiskVerdict::Enough);
    QTest::newRow("exactly 10 minutes left is enough") << 480 * MB << qint64(800'000) << int(DiskVerdict::Enough);
    QTest::newRow("just under 10 minutes is low") << 480 * MB - 1 << qint64(800'000) << int(DiskVerdict::Low);
    QTest::newRow("200 MB is low, not full") << 200 * MB << qint64(800'000) << int(DiskVerdict::Low);
    QTest::newRow("under 200 MB is full") << 200 * MB - 1 << qint64(800'000) << int(DiskVerdict::Full);
    QTest::newRow("under 200 MB is full at any rate") << 150 * MB << qint64(1) << int(DiskVerdict::Full);
    QTest::newRow("unknown free space never stops") << qint64(-1) << qint64(800'000) << int(DiskVerdict::Enough);
    QTest::newRow("no rate known yet") << 300 * MB << qint64(0) << int(DiskVerdict::Enough);
}

void DiskSpaceTest::verdict() {
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, rate);
    QFETCH(int, verdict);
    QCOMPARE(int(judgeDiskSpace(freeBytes, rate)), verdict);
}

void DiskSpaceTest::almostFullDiskRefusesTheStart() {
    free = 150 * MB;
    const QString path = dir.filePath("lleno.webm");
    try {
        startRecording(path, 64, 36);
        QFAIL("the recording started");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString("No hay espacio suficiente en el disco para grabar"));
    }
    QCOMPARE(asked, QStringList{dir.path()});
    QVERIFY(!QFile::exists(path));
}

// 300 MB is less than 10 minutes at the recording's bitrate: one warning.
// Then the disk falls under 200 MB: the recording finishes by itself and
// its file plays to the end.
void DiskSpaceTest::fillingDiskWarnsThenEndsTheRecording() {
    free = 300 * MB;
    const QString path = dir.filePath("culto.webm");
    auto recording = startRecording(path, 320, 180);
    qint64 now = 5'000'000;
    QCOMPARE(Destination::watchRecordingSpace(*recording, now),
             QString("Queda poco espacio en el disco: menos de 10 minutos de grabación"));
    const orvessa::Frame picture = solidFrame(320, 180, 200, 100, 40);
    int fed = 0;
    auto feedSeconds = [&](int seconds) {
        for (int i = 0; i < seconds * 30 && recording->ok && !recording->finishing; ++i, ++fed) {
            QVERIFY(waitForRoom(*recording));
            recording->feed(picture, toneBlock(0.2f), tickNs(fed));
            recording->poll();
            now += 33333;
            QCOMPARE(Destination::watchRecordingSpace(*recording, now), QString());  // said once
        }
    };
    feedSeconds(4);
    QVERIFY(recording->ok && !recording->finishing);
    free = 199 * MB;
    feedSeconds(4);
    QVERIFY(recording->finishing);
    QVERIFY2(fed < 8 * 30, "the full disk was not seen within a check period");
    recording->awaitEnd(20'000'000);
    QVERIFY2(recording->finished, recording->error.c_str());
    QCOMPARE(Destination::recordingEndText(*recording),
             QString::fromUtf8("Disco casi lleno: la grabación se detuvo y se guardó"));

    QProcess play;
    play.start("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
    QVERIFY(play.waitForFinished(30000));
    QCOMPARE(play.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(play.readAllStandardError() + play.readAllStandardOutput()), QString());
    const Decoded decoded = decodeRecording(path);
    QVERIFY(decoded.complete);
    QCOMPARE(int(decoded.frames.size()), fed);
}

// Another program fills the disk between two checks (the free-space seam
// still says plenty): the room kept ahead of the file takes the ending, the
// recording finishes by itself, and the file plays to its last picture
// with its duration. The room not used goes back with the recording.
void DiskSpaceTest::aDiskFilledByAnotherProgramLeavesAFinishedFile() {
    SmallDisk disk(48);
    if (!disk.mounted) QSKIP("a small tmpfs cannot be mounted here (needs root)");
    const QString path = disk.where.filePath("culto.webm");
    auto recording = startRecording(path, 320, 180);
    int fed = 0;
    auto feedOne = [&] {
        if (!waitForRoom(*recording)) return false;
        recording->feed(noiseFrame(320, 180, quint32(fed)), toneBlock(0.2f), tickNs(fed));
        ++fed;
        recording->poll();
        return true;
    };
    for (int i = 0; i < 60; ++i) QVERIFY(feedOne());
    QProcess filler;
    filler.start("dd", {"if=/dev/zero", "of=" + disk.where.filePath("relleno"), "bs=1M"});
    QVERIFY(filler.waitForFinished(30000));
    QVERIFY2(filler.exitCode() != 0, "dd found room for everything");  // it stopped on the full disk
    for (QDeadlineTimer deadline(30000); recording->ok && !recording->finishing && !deadline.hasExpired();)
        QVERIFY(feedOne());
    QVERIFY2(recording->finishing, recording->error.c_str());
    recording->awaitEnd(20'000'000);
    QVERIFY2(recording->finished, recording->error.c_str());
    QCOMPARE(Destination::recordingEndText(*recording),
             QString::fromUtf8("Disco casi lleno: la grabación se detuvo y se guardó"));
    recording.reset();
    struct stat file {};
    QCOMPARE(stat(path.toLocal8Bit().constData(), &file), 0);
    QVERIFY2(qint64(file.st_blocks) * 512 < qint64(file.st_size) + 1024 * 1024,
             qPrintable(QString("%1 bytes kept for %2").arg(qint64(file.st_blocks) * 512).arg(file.st_size)));
    QCOMPARE(decodeErrors(path), QString());
    const double duration = statedDuration(path);
    QVERIFY2(std::abs(duration - fed / 30.0) < 0.25,
             qPrintable(QString("%1 s for %2 pictures").arg(duration).arg(fed)));
    const Decoded decoded = decodeRecording(path);
    QVERIFY(decoded.complete);
    QCOMPARE(int(decoded.frames.size()), fed);
}

// /dev/full refuses every write with "no space left on device", as a full
// disk does once the check could not prevent it.
void DiskSpaceTest::aFailedWriteSaysTheDiskIsFull() {
    if (!QFileInfo(QString("/dev/full")).isWritable()) QSKIP("no /dev/full here");
    auto recording = startRecording("/dev/full", 64, 36);
    QDeadlineTimer deadline(15000);
    for (int i = 0; recording->ok && !deadline.hasExpired(); ++i) {
        QVERIFY(waitForRoom(*recording));
        recording->feed(solidFrame(64, 36, 10, 10, 10), toneBlock(0.1f), tickNs(i));
        recording->poll();
    }
    QVERIFY(!recording->ok);
    QCOMPARE(recording->failure, OutputFailure::DiskFull);
    const QString text = Destination::recordingEndText(*recording);
    QVERIFY2(text.startsWith(QString::fromUtf8("No queda espacio en el disco. Fallo de salida (codigo 14)")),
             qPrintable(text));
}

// Storage that stops answering (a network share gone, a failing stick)
// holds only the check's own thread: the checks while recording go on at
// once, ask nothing more until it answers, and then give its verdict.
void DiskSpaceTest::aHangingQueryNeverHoldsTheCheck() {
    DiskWatch watch(dir.filePath("lento.webm"), Destination::recordingBytesPerSecond);
    watch.freeSpace = query;
    QCOMPARE(int(watch.checkDue(0)), int(DiskVerdict::Enough));  // the first check, at the start, asks at once
    std::mutex mutex;
    std::condition_variable changed;
    int queries = 0;
    bool answering = false;
    watch.freeSpace = [&](const QString&) {
        std::unique_lock<std::mutex> lock(mutex);
        ++queries;
        changed.notify_all();
        // Bounded, so that a check that waits for it fails instead of hanging.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return answering; });
        return 150 * MB;
    };
    QCOMPARE(int(watch.checkDue(DiskWatch::periodUs)), int(DiskVerdict::Enough));
    {
        std::unique_lock<std::mutex> lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(20), [&] { return queries == 1; }));
    }
    QCOMPARE(int(watch.checkDue(3 * DiskWatch::periodUs)), int(DiskVerdict::Enough));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(queries, 1);
        QVERIFY2(!answering, "a check waited for the storage");
        answering = true;
        changed.notify_all();
    }
    // Each call takes an answer that came, so the calls are counted here.
    DiskVerdict verdict = DiskVerdict::Enough;
    for (QDeadlineTimer deadline(10000); verdict == DiskVerdict::Enough && !deadline.hasExpired();) {
        verdict = watch.checkDue(3 * DiskWatch::periodUs);
        if (verdict == DiskVerdict::Enough) QTest::qWait(1);
    }
    QCOMPARE(int(verdict), int(DiskVerdict::Full));
    const std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(queries, 1);
}

SORVANTA_TEST_MAIN(DiskSpaceTest, Offscreen)
#include "tst_diskspace.moc"
