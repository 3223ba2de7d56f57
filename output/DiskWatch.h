#pragma once
// The free space of a recording's folder, checked before the recording
// starts and every few seconds while it runs. Called on the GUI thread. The
// check at the start asks at once; the checks while it runs ask on a thread
// of their own and are judged on the first call after the answer came: on
// network or removable storage the query (a statvfs and a stat) takes as
// long as the storage does, and the tick must not wait for it.
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>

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

    using Query = std::function<qint64(const QString& folder)>;
    // Bytes available to this user in `folder` (QStorageInfo), or -1 when unknown.
    static qint64 storageFreeSpace(const QString& folder);

    DiskWatch() = default;
    // Watches the folder of `file`, which the recording writes at about
    // `expectedBytesPerSecond` until its growth has been measured.
    DiskWatch(const QString& file, qint64 expectedBytesPerSecond);

    bool active() const { return !file.isEmpty(); }
    // The verdict now, asked on this thread (before a start).
    DiskVerdict checkNow(qint64 nowUs);
    // The first check asks at once, as checkNow. Later, every periodUs,
    // asks on a thread of its own and returns Enough; the call after the
    // answer came returns its verdict. Never a second query while one is
    // under way.
    DiskVerdict checkDue(qint64 nowUs);

    // How this watch asks for the free space; tests replace it (on the GUI
    // thread, between checks). A check runs a copy of it, maybe on another
    // thread.
    Query freeSpace = storageFreeSpace;
    bool warned = false;           // the low-space warning has been shown
    bool stoppedForSpace = false;  // the recording was finished because the disk filled

private:
    struct Answer {
        qint64 fileSize = 0;
        qint64 freeBytes = -1;
    };
    // A query under way: its thread writes the answer, the GUI thread reads it.
    struct Reading {
        std::mutex mutex;
        bool done = false;
        Answer answer;
    };
    static Answer ask(const QString& file, const QString& folder, const Query& query);
    DiskVerdict judge(const Answer& answer, qint64 atUs);
    qint64 rate(qint64 size, qint64 atUs);
    std::shared_ptr<Reading> pending;  // the query under way, shared with its thread
    qint64 pendingAtUs = 0;            // when it was asked
    QString file;
    QString folder;
    qint64 expected = 0;
    qint64 lastCheckUs = -1;
    qint64 lastSize = 0;
    qint64 measured = 0;  // bytes per second over the last period, 0 until known
};
