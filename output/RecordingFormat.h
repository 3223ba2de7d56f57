#pragma once
// The two formats a recording can be written in, and what each means for
// the file and the window: WebM with its own VP8 and Vorbis encode, or
// Matroska fed by the shared H.264 and AAC encode of the destinations (one
// encode for the stream and the file). Pure rules; any thread.
#include <QString>

enum class RecordingFormat { Webm, Mkv };

namespace recording_format {

// The window's setting, kept under this key as "webm" or "mkv"; anything
// else reads as WebM.
inline constexpr const char* settingKey = "recording_format";
QString settingValue(RecordingFormat format);
RecordingFormat fromSetting(const QString& value);
// The file name's extension (".webm", ".mkv") and the save dialog's filter.
QString suffix(RecordingFormat format);
QString dialogFilter(RecordingFormat format);
// The untranslated name shown in the window's format list.
const char* label(RecordingFormat format);

}  // namespace recording_format
