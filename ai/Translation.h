#pragma once
// The live translation engine: input audio in, translated captions and
// synthetic voice out. The audio is cut into phrases by an energy segmenter
// (or, while the realtime transcriber is ready, handed to it), each phrase is
// transcribed and translated by the AI service, and the results are released
// strictly in phrase order through the callbacks below.
//
// Threads: everything runs on the interface thread — `feed` from the audio
// callback inside the main tick, the reply handlers and the 500 ms flush timer
// from the same event loop. No member needs a lock. Every callback is called
// synchronously on that thread. After `stop()` no reply of the old session
// calls back (the generation check drops it).
//
// The header is divided by the file that implements each section.
#include "ai/LiveTranscriber.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

class QNetworkReply;
class QNetworkRequest;

namespace orvessa {
struct AudioBlock;
}

class Translation : public QObject {
public:
    // One queued phrase: its id in the caption order and a complete WAV file.
    struct Segment {
        int id = 0;
        QByteArray wav;
    };

    // ---- ai/Translation.cpp: the engine's life ----------------------------
    explicit Translation(QObject* parent = nullptr);
    ~Translation() override;

    // Begins a session (stopping any running one first). Throws
    // std::runtime_error("Ingresa tu API key") when the trimmed key is empty,
    // before anything changes.
    void start(const QString& key, const QString& target, bool withVoice, const QString& source);
    // Ends the session and forgets everything about it; harmless when idle.
    void stop();
    // Interleaved stereo 48 kHz float audio of the selected input. Ignored
    // while no session runs; ends a session older than 3 hours.
    void feed(const orvessa::AudioBlock& block);
    // Moves queued segments into transcription requests, at most three open.
    void pump();

    // ---- ai/translation_segmenter.cpp: phrases out of 16 kHz samples, by the
    // rules of ai/PhraseRules.h ------------------------------------------------
    // One 16 kHz mono sample on the scale -1..1.
    void takeSample(double v);
    // Cuts a phrase that reached 5 s at the quietest 60 ms of its last 1.5 s.
    void cutAtQuietestPoint();
    // Sends the first `count` samples of `pcm` as a phrase (when it passes the
    // speech test) and keeps the rest collecting; `byLength` tells a forced
    // cut from a pause.
    void emitPhrase(size_t count, bool byLength);

    // ---- ai/translation_requests.cpp: the AI service ------------------------
    // One JSON POST to origin + "/v1/" + path; at most one callback runs later:
    // onReply(body) on success, onFailure(HTTP status or 0) on failure (may be
    // empty), none when the reply belongs to an earlier session.
    void json(const QString& path, const QJsonObject& body, int timeoutMs, const QString& label,
              std::function<void(QByteArray)> onReply, std::function<void(int)> onFailure);
    // Words a failed reply as "<label>: <text>[ ID: <request id>]", halts the
    // engine first when the failure is fatal (bad key, no quota), reports it
    // through statusChanged and returns it.
    QString describe(QNetworkReply* reply, const QByteArray& body, const QString& label);
    // Sends the segment's transcription (called by pump, inFlight already counted).
    void request(const Segment& segment);
    void transcribeThenTranslate(const Segment& segment);
    // Duplicate filter and translation request of one transcript; the caller
    // has already counted `id` in inFlight.
    void translate(int id, const QString& text);
    // A finished turn of the live transcriber joins the id sequence.
    void liveTurn(const QString& text, qint64 time);
    // One translation request per extra language for the transcript of `id`;
    // `original` is the context of earlier transcripts as it was before this one.
    void translateExtras(int id, const QString& text, const QString& original);

    // ---- ai/translation_release.cpp: captions in phrase order ---------------
    // Releases finished results as captions in id order, skipping a phrase
    // late by more than 7 s when later results wait. 500 ms timer + every result.
    void flush();
    // Stores the result of `id` (empty: nothing to show) and takes it off inFlight.
    void finish(int id, const QString& text);
    void requestVoice(const QString& text);
    // Stores an extra language's result of `id` (empty: nothing to show) and
    // releases that language's captions in id order; never touches the main ones.
    void finishExtra(size_t language, int id, const QString& text, qint64 phraseEnd);
    // Settles `id` as empty for every extra language (no transcript to translate).
    void skipExtras(int id);

    // An extra caption language for the phones: its own translation history
    // and its results waiting for release. A late or failed request of one
    // holds only that language, until its own time-out.
    struct Extra {
        QString target;                                     // as the operator chose it
        QString previousTranslation;                        // recent translations, at most 1200 characters
        std::map<int, std::pair<QString, qint64>> results;  // settled ids: text (maybe empty), phrase end
        int nextCaption = 0;                                // id of the next result to release
    };

    // ---- state (in this order; see the files above for who changes what) ----
    QNetworkAccessManager network{this};         // every HTTP request of the engine; replies are its children
    double mixSum = 0;                           // running sum of mono frames for the 3:1 resampler
    int mixCount = 0;                            // frames summed so far, 0..2
    int generation = 0;                          // raised by every stop; older replies are dropped
    QString apiKey;                              // trimmed key of the running session
    QString target = QStringLiteral("English");  // caption language, as the operator typed it
    QString source;                              // speech language code: "es", "en" or empty
    QString previousOriginal;                    // recent transcripts, at most 1200 characters
    QString previousTranslation;                 // recent translations, at most 1200 characters
    qint64 startedAt = 0;                        // ms since the epoch when start ran
    std::deque<Segment> queue;                   // phrases waiting for a request
    int nextSegment = 0;                         // id the next phrase gets
    int nextCaption = 0;                         // id of the next result to release
    int inFlight = 0;                            // segments between pump and their result
    std::map<int, QString> results;              // finished translations by id
    std::map<int, qint64> stamps;                // ms since the epoch each phrase ended, by id
    // When the speech of a chunked phrase itself stopped (the cut less the
    // pause or the rest collected after it), for the caption lag only.
    std::map<int, qint64> speechEnds;
    std::vector<int16_t> pcm;     // the phrase being collected, 16 kHz mono
    std::vector<double> windows;  // mean energy of each complete 160-sample window of pcm
    double windowEnergy = 0;      // energy of the current, incomplete window
    int quietRun = 0;             // consecutive quiet samples at the end of pcm
    int loudCount = 0;            // loud samples in pcm
    bool heardSpeech = false;     // a loud sample arrived since pcm last started empty
    double energySum = 0;         // energy of all of pcm
    QStringList recent;           // normalised last six transcripts, oldest first
    LiveTranscriber live{this};   // realtime transcription client
    bool running = false;         // a session is active
    bool withVoice = false;       // a synthetic voice is requested per caption
    bool liveDisabled = false;    // live mode off (the window sets it from "live_mode")
    // Up to two more caption languages; the window sets them before start, and
    // start takes the non-empty ones other than the main target.
    QStringList extraTargets;
    std::vector<Extra> extras;  // the running session's extra languages, from extraTargets

    std::function<void(QString)> statusChanged = [](QString) {};     // status and error lines
    std::function<void(QString)> caption = [](QString) {};           // a released caption, trimmed, never empty
    std::function<void(QByteArray)> voiceAudio = [](QByteArray) {};  // 24 kHz s16le mono, at most 30 s
    std::function<void(QString)> heard = [](QString) {};             // recognised text in the speech's language
    // Called just before each `caption` with the wall ms the speech of its
    // phrase ended (the segmenter's wait included; for a live turn, when
    // the turn ended; 0 when not known), for whoever measures how late
    // captions are.
    std::function<void(qint64)> captionPhraseEnd = [](qint64) {};
    // A released caption of an extra language, trimmed, never empty, in phrase
    // order per language, with the wall ms its phrase ended (0 when not known).
    std::function<void(QString, QString, qint64)> extraCaption = [](QString, QString, qint64) {};

    // Wall clock in ms since the epoch; tests replace it to move time on.
    std::function<qint64()> clock;

private:
    void installLiveHandlers();
    void warmUp();
};
