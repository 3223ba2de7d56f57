/*
 * Keeps disk blocks reserved ahead of what a recording's sink receives, so that room remains to
 * finish the file. A pad probe counts the bytes and calls grow() before the sink writes them; the
 * destructor gives back what was not used. A failed reservation does not stop the data.
 */
#include "output/DiskReserve.h"

#include "log/Log.h"
#include "media/GstRef.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DiskReserve::DiskReserve(GstElement* sink, std::string file) : path(std::move(file)) {
    orvessa::PadRef input = orvessa::PadRef::adopt(gst_element_get_static_pad(sink, "sink"));
    const auto kinds = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
    // The probe holds a bare `this`, so the object must outlive the data flow through this pad.
    if (input) gst_pad_add_probe(input.get(), kinds, &DiskReserve::written, this, nullptr);
}

// The blocks past the file's length are released by truncating it to that
// length; what the recording wrote stays as it is.
DiskReserve::~DiskReserve() {
    if (fd < 0) return;
    struct stat file {};
    if (fstat(fd, &file) == 0) (void)ftruncate(fd, file.st_size);
    close(fd);
}

GstPadProbeReturn DiskReserve::written(GstPad*, GstPadProbeInfo* info, gpointer self) {
    gsize bytes = 0;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        bytes = gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    else
        bytes = gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
    static_cast<DiskReserve*>(self)->grow(bytes);
    return GST_PAD_PROBE_OK;
}

// Streaming thread, before the sink writes `bytes` more.
void DiskReserve::grow(guint64 bytes) {
    given += bytes;
    // After a success `allocated` equals given + aheadBytes, so the next reservation waits for
    // another stepBytes.
    if (unsupported || full.load() || given + aheadBytes < allocated + stepBytes) return;
    if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const guint64 wanted = given + aheadBytes;
    // KEEP_SIZE leaves the file's length alone; otherwise the reserve would show as trailing
    // zeros.
    if (fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(allocated), off_t(wanted - allocated)) == 0) {
        allocated = wanted;
        return;
    }
    const int why = fd >= 0 ? errno : ENOENT;
    if (why == ENOSPC || why == EDQUOT) {
        full = true;
        return;
    }
    // Ends further tries, so this is logged once.
    unsupported = true;
    orvessa::logLine(QString("Grabación: sin reserva de disco para finalizar el archivo (%1)")
                         .arg(QString::fromUtf8(std::strerror(why))));
}
