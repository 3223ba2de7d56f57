#pragma once
// Room kept on the disk ahead of a recording's file, so that its muxer can
// always finish it: the file's last pictures, its index and its duration
// need space, and another program may fill the disk between two free-space
// checks. The file is kept allocated (not grown: its length stays what was
// written) `aheadBytes` beyond what the recording wrote, topped up every
// `stepBytes`; when the disk cannot give more, `lost()` says so while at
// least aheadBytes - stepBytes are still there for the ending. The room not
// used is given back when the reserve is destroyed.
//
// Threads: construction and lost() on any thread; the probe on the file
// sink's input runs on its streaming thread and alone touches the fields
// below `full`. Destroy it only after the sink closed the file (the pipeline
// set to NULL): the release truncates the file to the length written.
#include <gst/gst.h>

#include <atomic>
#include <string>

class DiskReserve {
public:
    static constexpr guint64 aheadBytes = 16ull * 1024 * 1024;
    static constexpr guint64 stepBytes = 256ull * 1024;

    // Watches what `sink` (a file sink writing `path`, transfer none) is
    // given, from now on.
    DiskReserve(GstElement* sink, std::string path);
    ~DiskReserve();
    DiskReserve(const DiskReserve&) = delete;
    DiskReserve& operator=(const DiskReserve&) = delete;

    // The disk refused more room: the recording should finish now.
    bool lost() const { return full.load(); }

private:
    static GstPadProbeReturn written(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void grow(guint64 bytes);

    std::string path;
    std::atomic<bool> full{false};
    int fd = -1;               // the file, opened again for its allocation; -1 until the first write
    bool unsupported = false;  // the file system keeps no room ahead (or the file cannot be opened)
    guint64 given = 0;         // bytes given to the sink
    guint64 allocated = 0;     // bytes of the file kept allocated from its start
};
