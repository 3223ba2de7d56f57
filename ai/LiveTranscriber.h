#pragma once
// Realtime transcription client: one websocket to the AI service's realtime
// endpoint, spoken directly over a TLS socket (own HTTP upgrade, own framing:
// ai/WebSocketFrame.h).
// The translation engine owns one as its member `live`, starts and stops it
// with each session and forwards the input audio to `feed` once `ready`.
//
// Threads: everything runs on the interface thread — the socket's signals,
// `feed` (main tick → Translation::feed) and every callback below, which is
// called synchronously from those handlers. After `stop()` no callback runs
// until the next `start()`.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslSocket>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvessa {
struct AudioBlock;
}

class LiveTranscriber : public QObject {
public:
    explicit LiveTranscriber(QObject* parent = nullptr);
    ~LiveTranscriber() override;

    // Begins a session: forgets the previous connection and connects anew.
    void start(const QString& key, const QString& language, const QString& prompt);
    // Ends the session; the key is emptied first so the abort's disconnect is ignored.
    void stop();
    // Interleaved stereo 48 kHz float audio; ignored unless `ready`.
    void feed(const orvessa::AudioBlock& block);
    // One masked text frame; dropped silently unless `open`.
    void sendJson(const QJsonObject& object);
    // Sends the session configuration for the current `turnMode`.
    void configure();
    // One complete text message from the service.
    void handle(const QByteArray& payload);
    // The socket's readyRead handler: upgrade reply, then frames.
    void onReadyRead();

    QSslSocket socket{this};     // the TLS connection
    QByteArray readBuffer;       // received bytes not yet parsed
    QByteArray message;          // text message being assembled from fragments
    bool open = false;           // the websocket upgrade succeeded
    bool ready = false;          // the service confirmed the session; audio may be sent
    int turnMode = 0;            // 1 when the turn model is in use
    QString key;                 // AI service key of the session; empty when idle
    QString language;            // language code of the speech ("es", "en" or empty)
    QString prompt;              // transcription prompt
    std::vector<int16_t> pcm;    // 24 kHz samples not yet sent
    int mixCount = 0;            // frames summed for the 2:1 resampler, 0..1
    double mixSum = 0;           // their sum
    double peak = 0.05;          // decaying peak level of the input
    double gain = 1.0;           // current automatic gain
    int loudCount = 0;           // loud samples since the last commit
    int quietRun = 0;            // consecutive quiet samples
    int sampleCount = 0;         // samples since the last commit or reset
    bool heardSpeech = false;    // a loud sample arrived since the last commit decision
    QString partialText;         // text of the turn being spoken, from deltas
    qint64 lastLoudAt = 0;       // ms since the epoch: last loud block or end-of-speech event
    qint64 unansweredSince = 0;  // ms since the epoch: a commit sent and no message since; 0 when answered

    // Extra certificate authorities this transcriber's socket trusts besides
    // the system ones, read at each start (peer verification stays on; tests
    // trust their own loopback server).
    QList<QSslCertificate> extraCaCertificates;
    // The wall clock in milliseconds since the epoch; empty: the real one
    // (tests move time on).
    std::function<qint64()> clock;

    std::function<void(QString)> status = [](QString) {};                      // status line
    std::function<void(QString)> partial = [](QString) {};                     // current turn so far
    std::function<void(QString, long long)> turn = [](QString, long long) {};  // finished turn, ms since the epoch
    std::function<void()> unavailable = [] {};                                 // live mode failed and closed

private:
    void sendUpgrade();
    void readUpgradeReply();
    bool readFrame();
    void sendFrame(int opcode, const QByteArray& payload);
    void takeSample(double v, qint64 now);
    void sendAudio();
    void commitRule();
    void fail();
    qint64 wallNow() const;
};
