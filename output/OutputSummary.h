#pragma once
// What one output did from its start to its end, shown to the operator and
// kept in the log when it stops: a stream with every attempt of its
// reconnections added, or a recording with its file. A plain value filled
// on the GUI thread from outputs that have ended (or are about to be
// retired), so its counters no longer move.
#include <QString>
#include <QtGlobal>

class Output;

struct OutputSummary {
    QString name;           // the destination's name, translated; empty for the recording
    double seconds = 0;     // output time, every attempt added
    quint64 sent = 0;       // pictures that reached the server or the file
    quint64 lost = 0;       // pictures the stream or the file lacks
    quint64 bytes = 0;      // what the muxer handed to the server or the file
    int reconnections = 0;  // a stream: times it came back after a loss
    QString file;           // a recording: the file's path; empty for a stream
    qint64 fileBytes = -1;  // a recording: the file's size on disk, -1 when unread

    // Adds the figures of `output` (one attempt of a stream, or the recording).
    void add(const Output& output);
    // An ended recording's summary, its file's size read from the disk.
    static OutputSummary ofRecording(const Output& recording);

    // "Resumen de YouTube: 1:02:03 · 111690 fotogramas enviados, 12 perdidos
    // · 5980 kbit/s de media · reconexiones: 2", or for the recording
    // "Resumen de la grabación: … fotogramas grabados, … · <file>, 2.7 GB";
    // the words translated.
    QString text() const;
};
