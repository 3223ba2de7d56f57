#pragma once
// One streaming destination of the "Transmitir y grabar" tab, and the rules
// every start of a stream or a recording follows. The window owns four
// destinations for its whole life and creates their widgets; everything here
// runs on the GUI thread. Outputs taken out of `output` are destroyed on a
// worker thread by the window (StudioWindow::retire).
#include "output/Output.h"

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
    // Both checks (server first) and the location.
    static Target target(const QString& serverText, const QString& keyText);
    // "Salida <name>: servidor=<server> clave: <n> caracteres": the key's
    // length only, never any character of it.
    static QString logText(const QString& name, const Target& target);
    // Checks, logs and starts a stream at the studio size and 6,000,000 bits
    // per second. The caller fills an empty key field from the key store
    // first. Throws the texts above and those of Output.
    static std::unique_ptr<Output> startStream(const QString& name, const QString& serverText, const QString& keyText,
                                               int width, int height,
                                               Output::PixelOrder order = Output::PixelOrder::Rgba);
    // Starts a recording into `path` exactly as given (no extension added).
    static std::unique_ptr<Output> startRecording(const QString& path, int width, int height,
                                                  Output::PixelOrder order = Output::PixelOrder::Rgba);

    // The texts shown when an output has ended (ok false), untranslated
    // except the recording's success text, which passes through T:
    // a recording: "Grabación guardada correctamente" when it finished, else its error;
    static QString recordingEndText(const Output& output);
    // a destination's status label: its error (empty after a clean end).
    static QString destinationEndText(const Output& output);

    static constexpr int bitrate = 6000000;
};
