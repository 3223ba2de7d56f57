#pragma once
// The Matroska recording's own end of the shared H.264 and AAC encode: the
// recording's two appsrcs (fed by a StreamBranch, so the file starts on a
// key frame with the sound beside it) into matroskamux and the file. The
// muxer writes the duration and the cues when the end of stream reaches it,
// so a file is complete only after a finish. Any thread (building only).
#include <gst/gst.h>

#include <string>

// Adds the muxer and a filesink for `location` (UTF-8) to `pipeline` and
// links both appsrcs (transfer none) to the muxer. Returns the muxer and
// sets `sink` (both transfer none: owned by `pipeline`). Throws the outputs'
// texts: a missing factory, "Selecciona archivo de grabacion" for an empty
// location, a failed link.
GstElement* buildMkvRecording(GstElement* pipeline, GstElement* videoSource, GstElement* audioSource,
                              const std::string& location, GstElement*& sink);
