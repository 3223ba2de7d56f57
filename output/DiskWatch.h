#pragma once
// The free space of a recording's folder, checked before the recording
// starts and every few seconds while it runs. GUI thread only; the query is
// one statvfs of a local folder.
#include <QString>
#include <QtGlobal>

#include <functional>

// What the free space means for a recording that writes `bytesPerSecond`.
enum class DiskVerdict { Enough, Low, Full };

// Full under 200 MB, Low when less than 10 minutes remain at that rate,
// Enough otherwise (and when the free space is unknown, `freeBytes` < 0).
DiskVerdict judgeDiskSpace(qint64 freeBytes, qint64 bytesPerSecond);

class DiskWatch {
public:
    static constexpr qint64 fullBytes = 200ll * 1000 * 1000;
    static constexpr qint64 lowSeconds = 10 * 60;
    static constexpr qint64 periodUs = 3'000'000;

    // Bytes available to this user in `folder`, or -1 when unknown.
    // Tests replace it; QStorageInfo by default.
    static std::function<qint64(const QString& folder)>& freeSpace();

    DiskWatch() = default;
    // Watches the folder of `file`, which the recording writes at about
    // `expectedBytesPerSecond` until its growth has been measured.
    DiskWatch(const QString& file, qint64 expectedBytesPerSecond);

    bool active() const { return !file.isEmpty(); }
    // The verdict now, without waiting for the period (before a start).
    DiskVerdict checkNow(qint64 nowUs);
    // The verdict when a check is due at `nowUs` (every periodUs), else Enough.
    DiskVerdict checkDue(qint64 nowUs);

    bool warned = false;           // the low-space warning has been shown
    bool stoppedForSpace = false;  // the recording was finished because the disk filled

private:
    qint64 rate(qint64 nowUs);
    QString file;
    QString folder;
    qint64 expected = 0;
    qint64 lastCheckUs = -1;
    qint64 lastSize = 0;
    qint64 measured = 0;  // bytes per second over the last period, 0 until known
};
