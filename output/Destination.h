#pragma once
// One streaming destination of the "Transmitir y grabar" tab, and the rules
// every start of a stream or a recording follows. The window owns four
// destinations for its whole life and creates their widgets; everything here
// runs on the GUI thread. Outputs taken out of `output` are destroyed on a
// worker thread by the window (StudioWindow::retire).
#include "output/Backoff.h"
#include "output/Output.h"
#include "output/OutputSummary.h"

#include <QString>
#include <QUrl>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

struct Destination {
    QCheckBox* enabled = nullptr;    // labelled with `name`; marks it for "Iniciar destinos seleccionados"
    QLineEdit* server = nullptr;     // server address without the key
    QLineEdit* key = nullptr;        // stream key, password echo
    QPushButton* button = nullptr;   // "Iniciar" / "Detener"
    QLabel* status = nullptr;        // "Detenido" at start, then the reason of the last end
    std::unique_ptr<Output> output;  // the running output, or null
    QString name;                    // preset name, also the key's name in the store

    // Reconnection of a stream that failed while running: while `active`,
    // `output` is null during the wait and holds the attempt under way.
    struct Retry {
        bool active = false;
        int attempt = 0;           // the attempt waited for or under way, 1 ...
        qint64 downSinceUs = 0;    // tick clock when the stream went down
        qint64 nextAttemptUs = 0;  // tick clock when the next attempt starts
        QString lostText;          // what ended the running stream, shown if it never comes back
    };
    Retry retry;
    std::string location;  // where the last start sends, key included; memory only, never logged
    QString streamKey;     // the key of that start, kept out of the attempts' log lines
    // This run since its start: the attempts that ended while it reconnected
    // and how many times it came back.
    OutputSummary run;

    // The run's summary with `last` (the output about to be retired, may be null) added.
    OutputSummary summary(const Output* last) const;

    // A stream runs or is being brought back: the row's button stops it.
    bool sending() const { return output || retry.active; }
    // Checks the row's server and key, logs, starts the stream and forgets
    // any reconnection. The caller fills an empty key field from the store.
    // Destinations started with one `shared` share its encoder.
    void start(int width, int height, Output::PixelOrder order, SharedEncoding* shared = nullptr);
    // Stops at once, a wait for a reconnection included; returns the output
    // to retire (may be null).
    std::unique_ptr<Output> stop();

    // What happened to the output after the tick fed and polled it.
    enum class Event { Running, Reconnected, Waiting, Ended };
    // Running and Reconnected leave `output` in place; after Waiting (a
    // reconnection is due at retry.nextAttemptUs) and Ended the caller
    // retires `output`. `jitter` in 0 ... 1 spreads the waits.
    Event afterFeed(qint64 nowUs, double jitter);
    // When a reconnection is due at `nowUs`: builds the new output from
    // `location`. A build that throws ends the reconnection and returns its
    // text (empty otherwise).
    QString reconnectIfDue(qint64 nowUs, int width, int height, Output::PixelOrder order,
                           SharedEncoding* shared = nullptr);
    // The status after Ended: what ended the running stream when it never
    // came back, else the ended output's own end text.
    QString endedText(const Output& ended) const;
    // "Reconectando… (intento n)", translated.
    QString reconnectingText() const;
    // This row's reconnection schedule; tests shorten it.
    Backoff schedule;

    // Presets by index 0 ... 3: "YouTube", "Facebook", "Twitch", "Otro RTMP".
    static constexpr int count = 4;
    static QString presetName(int index);
    // The initial server text: the ingest URL built from the build's ingest
    // host settings (a setting that already holds a whole rtmp:// or rtmps://
    // URL is used as it is); "rtmp://" for "Otro RTMP".
    static QString presetServer(int index);
    // The key store entry of a destination: "stream-" + name.
    static QString secretName(const QString& name);

    // What a start sends to: the checked server, the checked key, and the
    // location handed to the output (the server fully encoded, one "/", the key).
    struct Target {
        QUrl server;
        QString key;
        QString location;
    };
    // The server text, trimmed and parsed leniently; throws "Servidor
    // RTMP/RTMPS inválido. Separa la clave del servidor." unless it is a valid
    // rtmp or rtmps URL with a host and no user information, query, fragment
    // control character or half of a character.
    static QUrl checkServer(const QString& text);
    // The key text, trimmed; throws "Clave de transmisión inválida" when it is
    // empty or holds white space, "?", "#", a control character (U+0000 ...)
    // or half of a character (a lone surrogate).
    static QString checkKey(const QString& text);
    // Both checks (server first) and the location. An srt:// server follows
    // SrtAddress's rules instead, with the key field as its passphrase.
    static Target target(const QString& serverText, const QString& keyText);
    // "Salida <name>: servidor=<server> clave: <n> caracteres": the key's
    // length only, never any character of it.
    static QString logText(const QString& name, const Target& target);
    // Checks, logs and starts a stream at the studio size and 6,000,000 bits
    // per second. The caller fills an empty key field from the key store
    // first. Throws the texts above and those of Output.
    static std::unique_ptr<Output> startStream(const QString& name, const QString& serverText, const QString& keyText,
                                               int width, int height,
                                               Output::PixelOrder order = Output::PixelOrder::Rgba,
                                               SharedEncoding* shared = nullptr);
    // Starts a recording in `format` into `path` exactly as given (no
    // extension added), after checking that its folder has room: "No hay
    // espacio suficiente en el disco para grabar" under 200 MB. A Matroska
    // recording takes the encoder of the destinations started with the same
    // `shared`.
    static std::unique_ptr<Output> startRecording(const QString& path, int width, int height,
                                                  Output::PixelOrder order = Output::PixelOrder::Rgba,
                                                  SharedEncoding* shared = nullptr,
                                                  RecordingFormat format = RecordingFormat::Webm,
                                                  const DiskWatch::Query& freeSpace = DiskWatch::storageFreeSpace);
    // The same in two steps, so that the GUI thread never waits for the
    // disk: buildRecording (GUI thread) makes the output without starting
    // it; openRecording (a worker thread) checks the room and starts it.
    // `freeSpace` answers the recording's free-space checks.
    static std::unique_ptr<Output> buildRecording(const QString& path, int width, int height, Output::PixelOrder order,
                                                  SharedEncoding* shared, RecordingFormat format,
                                                  const DiskWatch::Query& freeSpace = DiskWatch::storageFreeSpace);
    static void openRecording(Output& recording, const QString& path);
    // The recording's free-space check, due every few seconds of `nowUs`:
    // returns the low-space warning for the status line once; when the disk
    // is almost full it finishes the recording (its end text says why).
    static QString watchRecordingSpace(Output& recording, qint64 nowUs);
    // The recording's losses at `nowUs`: when its encoding has kept losing
    // pictures for a few seconds, the warning for the status line, once per
    // episode (naming the Matroska format as the remedy for a WebM one).
    static QString watchRecordingLoss(Output& recording, qint64 nowUs);

    // The texts shown when an output has ended (ok false): the reason in
    // the operator's words, translated, before the output's own text as it is.
    // A recording: "Grabación guardada correctamente" when it finished
    // ("Disco casi lleno: la grabación se detuvo y se guardó" when the disk
    // stopped it), else its failure;
    static QString recordingEndText(const Output& output);
    // a destination's status label: its failure (empty after a clean end).
    static QString destinationEndText(const Output& output);

    static constexpr int bitrate = 6000000;
    // What a recording writes per second before its growth is measured: the
    // video bitrate and a generous allowance for the sound and the container.
    static constexpr qint64 recordingBytesPerSecond = (bitrate + 256000) / 8;
};
