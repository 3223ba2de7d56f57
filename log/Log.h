#pragma once
#include <QString>

// The technical log: one append-only text file in the per-user data folder.
// Usable from any thread and before any window exists; StudioWindow::logLine
// and StudioWindow::logPath forward here so that subsystems without a window
// (media, outputs, the translation engine) log the same way.
namespace orvessa {

// Full path of "Sorvanta.log", creating its folder.
QString logPath();

// Appends "yyyy-MM-dd HH:mm:ss.zzz  <text>\n"; a file that cannot be opened
// loses the line silently.
void logLine(const QString& text);

}  // namespace orvessa
