#pragma once
// The captions for the phones in the hall: a small read-only web server on
// one address of this machine that serves one page and one event stream of
// the captions (Server-Sent Events), in each language the studio makes. It
// serves nothing else: no setting, no key, no file of the machine, no
// control. It keeps no record of the phones beyond how many are connected.
//
// Paths: "/" the page (GET, HEAD); "/events?lang=<code>[&last=<id>]" the
// stream of one language (GET); any other path 404, any other method 405.
// A stream begins with the list of languages and the latest captions of its
// language, or, given the id of the last caption a phone saw (the
// "Last-Event-ID" header its browser sends on reconnecting, or `last`), with
// every caption after it that the history still holds.
//
// Threads. push(), start(), stop() and the readers are called from one
// thread (the GUI thread); push() may also be called from any other one.
// The HTTP library runs one thread of its own (epoll), which reads every
// request and writes every stream; an idle stream is suspended (no thread,
// no polling) until `waker`, a second small thread, resumes the suspended
// streams when a caption comes, and every keepAliveMs to send a "ping"
// event. `lock` guards the history, the languages and the suspended list;
// push() holds it only to append one caption, never while anything waits
// for the network, so it never blocks the caller for long.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct MHD_Daemon;
struct MHD_Response;
struct MHD_Connection;

class CaptionServer {
public:
    struct Settings {
        // One address of this machine (IPv4 or IPv6), never "all interfaces".
        QString address = QStringLiteral("127.0.0.1");
        // 0: any free port, read back with port() (tests, benches).
        quint16 port = 8080;
        // Open connections at most, page loads and streams together; the
        // ones over it are closed as soon as they are accepted.
        int maxConnections = 1000;
        // Captions kept per language for phones that reconnect.
        int historyPerLanguage = 200;
        // Seconds a connection may stay silent (no byte in or out) before it
        // is closed: slow and dead clients do not keep their place forever.
        int idleTimeoutS = 60;
        // A stream without captions gets a "ping" this often, which keeps
        // phones' and routers' idle timers quiet and finds dead phones.
        int keepAliveMs = 20000;
        // Empty: the built-in page (resources/phone-captions.html).
        QByteArray page;
    };
    // One caption as the studio released it. `language` is a short code
    // ("original", "en", "korean"; lower-case letters, digits and '-', at
    // most 40); `label` is what the phones' list shows for it; `time` is
    // wall ms since the epoch.
    struct Caption {
        QString language;
        QString label;
        QString text;
        qint64 time = 0;
    };

    CaptionServer();
    ~CaptionServer();  // stop()
    CaptionServer(const CaptionServer&) = delete;
    CaptionServer& operator=(const CaptionServer&) = delete;

    // Opens the address and starts the threads; false with `error` set when
    // the address is not this machine's, the port is taken or not allowed.
    // A running server is stopped first. The history stays across restarts.
    bool start(const Settings& settings);
    // Closes every connection and joins both threads; harmless when stopped.
    void stop();
    bool running() const { return daemon != nullptr; }
    // The port listened on (the one chosen when Settings::port was 0).
    quint16 port() const { return boundPort; }
    // Adds one caption to its language's history and wakes the streams of
    // that language. Empty text and invalid codes are ignored; text is cut
    // at 2,000 characters.
    void push(const Caption& caption);
    // Open event streams now (the phones showing the page).
    int connectedPhones() const { return phones.load(); }
    // Why the last start() failed, in Spanish, for the operator.
    QString error;

    static QByteArray builtInPage();
    // True for a code push() accepts.
    static bool validLanguage(const QString& code);

    // One stream's state, owned by its response (freed with it on the
    // library's thread). Public for the library's callbacks only.
    struct Stream;

private:
    struct Entry {
        uint64_t seq = 0;
        std::string event;  // the whole "id:/data:" block, ready to send
    };
    struct Language {
        std::string code;
        QString label;
        std::deque<Entry> recent;  // oldest first, at most historyPerLanguage
    };

    // The library's callbacks (CaptionServer.cpp), on its thread.
    friend struct Callbacks;
    // Moves what `stream` has not sent yet into its buffer; with nothing to
    // send, suspends it. End: the server stops. Library thread.
    enum class Filled { Data, Suspended, End };
    Filled fill(Stream& stream);
    void wakeLoop();
    void buildResponses();
    void dropResponses();
    std::string languagesEvent() const;

    // Set by start/stop (owner's thread); read by the library's thread only
    // while it runs.
    MHD_Daemon* daemon = nullptr;
    MHD_Response* pageResponse = nullptr;
    MHD_Response* missingResponse = nullptr;
    MHD_Response* methodResponse = nullptr;
    MHD_Response* badResponse = nullptr;
    QByteArray page;
    std::string pagePolicy;
    Settings settings;
    quint16 boundPort = 0;
    std::thread waker;
    std::atomic<int> phones{0};  // open streams
    std::atomic<int> open{0};    // open connections; changed on the library's thread only

    // ---- guarded by `lock` ------------------------------------------------
    mutable std::mutex lock;
    std::condition_variable wake;
    std::string session;              // random, tells this server's ids from a restarted program's
    uint64_t nextSeq = 1;             // id of the next caption, over every language
    std::vector<Language> languages;  // in order of their first caption
    uint64_t languagesVersion = 1;    // raised when the list or a label changes
    std::vector<Stream*> suspended;   // idle streams waiting for a caption
    // Languages that got a caption since the waker last ran; the list of
    // languages itself changed (every stream wants it).
    std::vector<std::string> touched;
    bool everyStream = false;
    bool stopping = true;  // no stream suspends; the waker ends
};
