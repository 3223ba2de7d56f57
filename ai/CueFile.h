#pragma once
// One WebVTT subtitle file written while a recording runs: the header when
// it opens, then whole cues, each written and flushed once it has ended, so
// the file is valid WebVTT wherever the recording is cut off. Times are
// milliseconds from the recording's start. GUI thread.
#include <QFile>
#include <QString>

class CueFile {
public:
    // Creates (or empties) `path` and writes the header; false, with `error`
    // set, when the file cannot be written. Closes any file open before.
    bool open(const QString& path);
    bool isOpen() const { return file.isOpen(); }
    // A cue starts at `ms`; the cue showing until now ends there.
    void show(qint64 ms, const QString& text);
    // The cue showing ends at `ms` (nothing happens when none shows).
    void end(qint64 ms);
    // Ends the cue showing at `ms` and closes the file.
    void close(qint64 ms);

    // A cue lasts at most this long (0: until the next one or the end).
    qint64 longestMs = 0;
    // Why the last open or write failed; empty while all went well.
    QString error;

    // "hh:mm:ss.ttt" (hours may grow past two digits).
    static QString timestamp(qint64 ms);
    // The text as cue payload: &, < and > escaped, line breaks kept but
    // empty lines (which would end the cue) dropped; empty when nothing is left.
    static QString payload(const QString& text);

private:
    void write(const QByteArray& bytes);
    QFile file;
    bool showing = false;
    qint64 shownAt = 0;
    QString shownText;
    qint64 lastEnd = 0;  // where the last written cue ended; the next starts no earlier
};
