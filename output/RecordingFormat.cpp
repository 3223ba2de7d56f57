/*
 * Turns a recording format into its stored setting, extension, dialog filter and list label by
 * two-way tests, so a new enum value would silently get WebM's answers.
 */
#include "output/RecordingFormat.h"

namespace recording_format {

QString settingValue(RecordingFormat format) {
    return format == RecordingFormat::Mkv ? "mkv" : "webm";
}

// The comparison is exact and case-sensitive, so "MKV" or ".mkv" gives Webm.
RecordingFormat fromSetting(const QString& value) {
    return value == "mkv" ? RecordingFormat::Mkv : RecordingFormat::Webm;
}

QString suffix(RecordingFormat format) {
    return format == RecordingFormat::Mkv ? ".mkv" : ".webm";
}

QString dialogFilter(RecordingFormat format) {
    return format == RecordingFormat::Mkv ? "Matroska (*.mkv)" : "WebM (*.webm)";
}

const char* label(RecordingFormat format) {
    return format == RecordingFormat::Mkv ? "MKV (H.264, misma codificación que la transmisión)" : "WebM (VP8)";
}

}  // namespace recording_format
