#include "output/DiskWatch.h"

#include <QFileInfo>
#include <QStorageInfo>

DiskVerdict judgeDiskSpace(qint64 freeBytes, qint64 bytesPerSecond) {
    if (freeBytes < 0) return DiskVerdict::Enough;
    if (freeBytes < DiskWatch::fullBytes) return DiskVerdict::Full;
    if (bytesPerSecond > 0 && freeBytes / bytesPerSecond < DiskWatch::lowSeconds) return DiskVerdict::Low;
    return DiskVerdict::Enough;
}

std::function<qint64(const QString&)>& DiskWatch::freeSpace() {
    static std::function<qint64(const QString&)> query = [](const QString& folder) -> qint64 {
        const QStorageInfo storage(folder);
        return storage.isValid() ? storage.bytesAvailable() : -1;
    };
    return query;
}

DiskWatch::DiskWatch(const QString& path, qint64 expectedBytesPerSecond)
    : file(path), folder(QFileInfo(path).absolutePath()), expected(expectedBytesPerSecond) {}

qint64 DiskWatch::rate(qint64 nowUs) {
    const qint64 size = QFileInfo(file).size();
    if (lastCheckUs >= 0 && nowUs > lastCheckUs && size > lastSize)
        measured = (size - lastSize) * 1'000'000 / (nowUs - lastCheckUs);
    lastSize = size;
    return measured > 0 ? measured : expected;
}

DiskVerdict DiskWatch::checkNow(qint64 nowUs) {
    if (!active()) return DiskVerdict::Enough;
    const qint64 bytesPerSecond = rate(nowUs);
    lastCheckUs = nowUs;
    return judgeDiskSpace(freeSpace()(folder), bytesPerSecond);
}

DiskVerdict DiskWatch::checkDue(qint64 nowUs) {
    // A clock that went back (another clock source) counts as due.
    if (lastCheckUs >= 0 && nowUs >= lastCheckUs && nowUs - lastCheckUs < periodUs) return DiskVerdict::Enough;
    return checkNow(nowUs);
}
