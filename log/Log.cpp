#include "log/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace orvessa {

QString logPath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + "/Sorvanta.log";
}

void logLine(const QString& text) {
    // Opened and closed per line so every line is on disk when this returns.
    QFile file(logPath());
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    const QString line = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz") + "  " + text + "\n";
    file.write(line.toUtf8());
}

}  // namespace orvessa
