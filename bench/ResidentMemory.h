#pragma once
// The process's resident memory, as the benchmarks report it.
#include <QByteArray>
#include <QFile>

// VmRSS of /proc/self/status in KiB; 0 when it cannot be read.
inline long residentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}
