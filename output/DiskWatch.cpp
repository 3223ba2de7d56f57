/*
 * Judges a recording's disk from its file's size and its folder's free space. Both checks collect
 * these through ask() and end in judge(), where rate() turns the growth since the previous reading
 * into the speed the verdict uses. checkDue() keeps at most one reading under way and collects it
 * on a later call.
 */
#include "output/DiskWatch.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <thread>

DiskVerdict judgeDiskSpace(qint64 freeBytes, qint64 bytesPerSecond) {
    if (freeBytes < 0) return DiskVerdict::Enough;
    if (freeBytes < DiskWatch::fullBytes) return DiskVerdict::Full;
    // Whole seconds: at 1,000,000 bytes per second, 599,999,999 bytes free give 599, which is Low,
    // while 600,000,000 give Enough.
    if (bytesPerSecond > 0 && freeBytes / bytesPerSecond < DiskWatch::lowSeconds) return DiskVerdict::Low;
    return DiskVerdict::Enough;
}

qint64 DiskWatch::storageFreeSpace(const QString& folder) {
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

DiskWatch::DiskWatch(const QString& path, qint64 expectedBytesPerSecond)
    : file(path), folder(QFileInfo(path).absolutePath()), expected(expectedBytesPerSecond) {}

qint64 DiskWatch::rate(qint64 size, qint64 atUs) {
    // A file that has not grown since the last reading keeps the speed measured before.
    if (lastCheckUs >= 0 && atUs > lastCheckUs && size > lastSize)
        measured = (size - lastSize) * 1'000'000 / (atUs - lastCheckUs);
    lastSize = size;
    lastCheckUs = atUs;
    return measured > 0 ? measured : expected;
}

DiskWatch::Answer DiskWatch::ask(const QString& file, const QString& folder, const Query& query) {
    return {QFileInfo(file).size(), query(folder)};
}

DiskVerdict DiskWatch::judge(const Answer& answer, qint64 atUs) {
    return judgeDiskSpace(answer.freeBytes, rate(answer.fileSize, atUs));
}

DiskVerdict DiskWatch::checkNow(qint64 nowUs) {
    if (!active()) return DiskVerdict::Enough;
    return judge(ask(file, folder, freeSpace), nowUs);
}

DiskVerdict DiskWatch::checkDue(qint64 nowUs) {
    if (!active()) return DiskVerdict::Enough;
    if (lastCheckUs < 0 && !pending) return checkNow(nowUs);
    if (pending) {
        Answer answer;
        {
            const std::lock_guard<std::mutex> lock(pending->mutex);
            if (!pending->done) return DiskVerdict::Enough;
            answer = pending->answer;
        }
        pending.reset();
        // Judged at the time of asking, so the next period counts from there and not from the
        // answer's arrival.
        return judge(answer, pendingAtUs);
    }
    // A clock that went back (another clock source) counts as due.
    if (nowUs >= lastCheckUs && nowUs - lastCheckUs < periodUs) return DiskVerdict::Enough;
    pending = std::make_shared<Reading>();
    pendingAtUs = nowUs;
    // The thread holds what it needs: the watch may be gone before it ends.
    std::thread([reading = pending, file = file, folder = folder, query = freeSpace] {
        // Asked outside the lock, so checkDue() never waits on the mutex for slow storage.
        const Answer answer = ask(file, folder, query);
        const std::lock_guard<std::mutex> lock(reading->mutex);
        reading->answer = answer;
        reading->done = true;
    }).detach();
    return DiskVerdict::Enough;
}
