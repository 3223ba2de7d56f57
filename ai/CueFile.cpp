/*
 * Turns show and end calls into WebVTT cues. A shown cue is only remembered; ending it works out
 * the closing time, then writes and flushes it whole, and both show and close go through end
 * first. The end of each written cue limits the start of the next, so cues do not overlap.
 */
#include "ai/CueFile.h"

#include <QStringList>

#include <algorithm>

bool CueFile::open(const QString& path) {
    if (file.isOpen()) file.close();
    showing = false;
    lastEnd = 0;
    error.clear();
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    write("WEBVTT\n\n");
    return error.isEmpty();
}

void CueFile::show(qint64 ms, const QString& text) {
    // Runs before the text is checked, so a blank text still ends the cue on show.
    end(ms);
    const QString cue = payload(text);
    if (!file.isOpen() || cue.isEmpty()) return;
    showing = true;
    shownAt = std::max(ms, lastEnd);
    shownText = cue;
}

void CueFile::end(qint64 ms) {
    if (!showing) return;
    showing = false;
    // A cue ends after it starts, even when two arrive within one millisecond.
    qint64 until = std::max(ms, shownAt + 1);
    // With longestMs at 4000, a cue shown at 1000 and ended at 9000 is written as ending at 5000.
    if (longestMs > 0) until = std::min(until, shownAt + longestMs);
    lastEnd = until;
    write((timestamp(shownAt) + " --> " + timestamp(until) + "\n" + shownText + "\n\n").toUtf8());
}

void CueFile::close(qint64 ms) {
    end(ms);
    if (file.isOpen()) file.close();
}

void CueFile::write(const QByteArray& bytes) {
    if (!file.isOpen()) return;
    if (file.write(bytes) != bytes.size() || !file.flush()) error = file.errorString();
}

QString CueFile::timestamp(qint64 ms) {
    ms = std::max<qint64>(0, ms);
    return QString("%1:%2:%3.%4")
        .arg(ms / 3'600'000, 2, 10, QChar('0'))
        .arg(ms / 60'000 % 60, 2, 10, QChar('0'))
        .arg(ms / 1000 % 60, 2, 10, QChar('0'))
        .arg(ms % 1000, 3, 10, QChar('0'));
}

QString CueFile::payload(const QString& text) {
    QString escaped = text;
    // The ampersand goes first, or those brought in by the other two escapes would be escaped
    // again.
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    escaped.replace("\r\n", "\n").replace('\r', '\n');
    QStringList lines;
    for (const QString& line : escaped.split('\n'))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines.join('\n');
}
