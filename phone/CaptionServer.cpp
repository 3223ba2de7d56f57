// The phones' caption server on libmicrohttpd: one internal thread polling
// every connection with epoll, idle streams suspended until a caption or a
// keep-alive ping resumes them, so hundreds of open streams cost a few
// kilobytes each and no thread.
#include "phone/CaptionServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr qsizetype kLongestCaption = 2000;
// Captions a phone gets on its first connection to a language.
constexpr size_t kFreshHistory = 30;
// At most this much history is moved into one stream's buffer at a time.
constexpr size_t kFillBytes = 64 * 1024;
// Request line and headers of one request, and the library's buffers.
constexpr size_t kConnectionMemory = 16 * 1024;
constexpr size_t kStreamBlock = 4 * 1024;
constexpr int kSocketSendBuffer = 32 * 1024;
// The library's own limit stands behind admit(): a few places over the cap.
constexpr int kCapMargin = 16;
constexpr size_t kLanguagesAtMost = 8;
const char kOriginal[] = "original";

// The hash of the text between `open` and `close` in `page`, for the page's
// policy: its own inline style and script run, nothing else does.
std::string inlineHash(const QByteArray& page, const char* open, const char* close) {
    const qsizetype start = page.indexOf(open);
    if (start < 0) return {};
    const qsizetype body = page.indexOf('>', start) + 1;
    const qsizetype end = page.indexOf(close, body);
    if (body <= 0 || end < 0) return {};
    const QByteArray digest = QCryptographicHash::hash(page.mid(body, end - body), QCryptographicHash::Sha256);
    return "'sha256-" + digest.toBase64().toStdString() + "'";
}

std::string pagePolicyFor(const QByteArray& page) {
    return "default-src 'none'; style-src " + inlineHash(page, "<style", "</style>") + "; script-src " +
           inlineHash(page, "<script", "</script>") +
           "; connect-src 'self'; img-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

void addCommonHeaders(MHD_Response* response, const char* cache) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
}

MHD_Response* textResponse(const char* text) {
    MHD_Response* response =
        MHD_create_response_from_buffer(strlen(text), const_cast<char*>(text), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_SECURITY_POLICY, "default-src 'none'");
    addCommonHeaders(response, "no-store");
    return response;
}

// "<session>-<seq>" of this server, else 0.
uint64_t seqOf(const char* lastId, const std::string& session) {
    if (!lastId) return 0;
    const std::string id(lastId);
    if (id.size() <= session.size() + 1 || id.compare(0, session.size(), session) != 0 || id[session.size()] != '-')
        return 0;
    char* end = nullptr;
    const unsigned long long seq = strtoull(id.c_str() + session.size() + 1, &end, 10);
    return *end == '\0' ? seq : 0;
}

// Phones that stay connected hold one descriptor each: the soft limit goes up
// to the hard one so the connection cap, not the process, sets the number.
void raiseOpenFileLimit(int wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t need = rlim_t(wanted) + 256;
    if (limit.rlim_cur >= need) return;
    limit.rlim_cur = std::min(need, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

struct CaptionServer::Stream {
    CaptionServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    std::string language;
    uint64_t after = 0;          // seq of the last caption put in `pending`
    uint64_t languagesSent = 0;  // languagesVersion last put in `pending`
    std::string pending;         // bytes not yet handed to the library
    size_t offset = 0;           // of `pending` already handed
    bool ping = false;           // set by the waker while suspended: send a ping
};

struct Callbacks {
    // A connection over the cap is closed as soon as it is accepted, so a
    // phone's browser sees the refusal and tries again later, rather than
    // waiting in the listen queue with no answer.
    static MHD_Result admit(void* self, const sockaddr*, socklen_t) {
        const auto* server = static_cast<CaptionServer*>(self);
        return server->open.load() < server->settings.maxConnections ? MHD_YES : MHD_NO;
    }

    static void notify(void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
        auto* server = static_cast<CaptionServer*>(self);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            --server->open;
            return;
        }
        ++server->open;
        // What the kernel holds for a phone that stopped reading stays small;
        // captions are a few hundred bytes.
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const int sendBuffer = kSocketSendBuffer;
        if (info) setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    }

    static MHD_Result answer(void* self, MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char*, size_t* uploadSize, void**) {
        auto* server = static_cast<CaptionServer*>(self);
        // Answered at the first call, which comes with the headers: a body is never read.
        *uploadSize = 0;
        if (!strcmp(method, MHD_HTTP_METHOD_GET) && !strcmp(url, "/events")) return openStream(*server, connection);
        const bool get = !strcmp(method, MHD_HTTP_METHOD_GET), head = !strcmp(method, MHD_HTTP_METHOD_HEAD);
        if (!strcmp(url, "/") && (get || head))
            return MHD_queue_response(connection, MHD_HTTP_OK, server->pageResponse);
        if (!strcmp(url, "/") || !strcmp(url, "/events"))
            return MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, server->methodResponse);
        return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, server->missingResponse);
    }

    static MHD_Result openStream(CaptionServer& server, MHD_Connection* connection) {
        const char* language = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "lang");
        if (!language || !CaptionServer::validLanguage(QString::fromUtf8(language)))
            return MHD_queue_response(connection, MHD_HTTP_BAD_REQUEST, server.badResponse);
        const char* last = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_LAST_EVENT_ID);
        if (!last) last = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "last");

        auto* stream = new CaptionServer::Stream;
        stream->server = &server;
        stream->connection = connection;
        stream->language = language;
        stream->pending = "retry: 2000\n\n";
        {
            const std::lock_guard guard(server.lock);
            stream->after = seqOf(last, server.session);
            if (stream->after == 0 || stream->after >= server.nextSeq) {
                // A new phone, or an id from before the program restarted:
                // the latest few captions of its language.
                stream->after = 0;
                for (const auto& known : server.languages) {
                    if (known.code != stream->language) continue;
                    const size_t skip = known.recent.size() - std::min(known.recent.size(), kFreshHistory);
                    if (skip > 0) stream->after = known.recent[skip - 1].seq;
                }
            }
        }
        MHD_Response* response =
            MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, &readStream, stream, &freeStream);
        if (!response) {
            delete stream;
            return MHD_NO;
        }
        ++server.phones;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream; charset=utf-8");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_SECURITY_POLICY, "default-src 'none'");
        addCommonHeaders(response, "no-store");
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);  // the connection holds it now
        return queued;
    }

    static ssize_t readStream(void* cls, uint64_t, char* buffer, size_t max) {
        auto& stream = *static_cast<CaptionServer::Stream*>(cls);
        if (stream.offset == stream.pending.size()) {
            stream.pending.clear();
            stream.offset = 0;
            const CaptionServer::Filled filled = stream.server->fill(stream);
            if (filled == CaptionServer::Filled::End) return MHD_CONTENT_READER_END_OF_STREAM;
            if (filled == CaptionServer::Filled::Suspended) return 0;  // called again once resumed
        }
        const size_t n = std::min(max, stream.pending.size() - stream.offset);
        memcpy(buffer, stream.pending.data() + stream.offset, n);
        stream.offset += n;
        return ssize_t(n);
    }

    static void freeStream(void* cls) {
        auto* stream = static_cast<CaptionServer::Stream*>(cls);
        --stream->server->phones;
        delete stream;
    }
};

CaptionServer::CaptionServer() {
    session = QString::number(QRandomGenerator::system()->generate(), 36).toStdString();
}

CaptionServer::~CaptionServer() {
    stop();
}

QByteArray CaptionServer::builtInPage() {
    QFile file(QStringLiteral(":/phone-captions.html"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool CaptionServer::validLanguage(const QString& code) {
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9-]{1,40}$"));
    return plain.match(code).hasMatch();
}

bool CaptionServer::start(const Settings& wanted) {
    stop();
    error.clear();
    settings = wanted;
    page = wanted.page.isEmpty() ? builtInPage() : wanted.page;
    if (page.isEmpty()) {
        error = QStringLiteral("Falta la página de subtítulos");
        return false;
    }

    sockaddr_storage address{};
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    const QByteArray host = wanted.address.toLatin1();
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.constData(), &v4->sin_addr) == 1 && v4->sin_addr.s_addr != htonl(INADDR_ANY)) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(wanted.port);
    } else if (inet_pton(AF_INET6, host.constData(), &v6->sin6_addr) == 1 && !IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr)) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(wanted.port);
        flags |= MHD_USE_IPv6;
    } else {
        error = QStringLiteral("Dirección no válida para servir: ") + wanted.address;
        return false;
    }

    raiseOpenFileLimit(wanted.maxConnections + kCapMargin);
    pagePolicy = pagePolicyFor(page);
    buildResponses();
    {
        const std::lock_guard guard(lock);
        stopping = false;
        touched.clear();
        everyStream = false;
    }
    settings.maxConnections = std::max(1, wanted.maxConnections);
    daemon = MHD_start_daemon(flags, wanted.port, &Callbacks::admit, this, &Callbacks::answer, this,
                              MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::notify, this,
                              MHD_OPTION_CONNECTION_LIMIT, unsigned(settings.maxConnections + kCapMargin),
                              MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT,
                              unsigned(std::max(1, wanted.idleTimeoutS)), MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u,
                              MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_LISTEN_BACKLOG_SIZE, 512u, MHD_OPTION_END);
    if (!daemon) {
        const int code = errno;
        error = QStringLiteral("No se pudo abrir ") + wanted.address + u':' + QString::number(wanted.port) +
                QStringLiteral(": ") + QString::fromLocal8Bit(strerror(code));
        {
            const std::lock_guard guard(lock);
            stopping = true;
        }
        dropResponses();
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    boundPort = info ? info->port : wanted.port;
    waker = std::thread([this] { wakeLoop(); });
    return true;
}

void CaptionServer::stop() {
    if (!daemon) return;
    {
        const std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_all();
    // The waker resumes every suspended stream before it ends; the library
    // must not be stopped while one is still suspended.
    waker.join();
    MHD_stop_daemon(daemon);
    daemon = nullptr;
    boundPort = 0;
    dropResponses();
}

void CaptionServer::buildResponses() {
    pageResponse = MHD_create_response_from_buffer(size_t(page.size()), const_cast<char*>(page.constData()),
                                                   MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(pageResponse, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
    MHD_add_response_header(pageResponse, MHD_HTTP_HEADER_CONTENT_SECURITY_POLICY, pagePolicy.c_str());
    MHD_add_response_header(pageResponse, "X-Frame-Options", "DENY");
    addCommonHeaders(pageResponse, "no-cache");
    missingResponse = textResponse("Not found\n");
    methodResponse = textResponse("Method not allowed\n");
    MHD_add_response_header(methodResponse, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    badResponse = textResponse("Bad request\n");
}

void CaptionServer::dropResponses() {
    for (MHD_Response** response : {&pageResponse, &missingResponse, &methodResponse, &badResponse}) {
        if (*response) MHD_destroy_response(*response);
        *response = nullptr;
    }
}

void CaptionServer::push(const Caption& caption) {
    const QString text = caption.text.trimmed().left(kLongestCaption);
    if (text.isEmpty() || !validLanguage(caption.language)) return;
    const std::string code = caption.language.toStdString();
    {
        const std::lock_guard guard(lock);
        auto known =
            std::find_if(languages.begin(), languages.end(), [&](const Language& l) { return l.code == code; });
        if (known == languages.end()) {
            // A long service where the operator tried many languages keeps
            // the original and the newest ones.
            if (languages.size() >= kLanguagesAtMost) {
                auto oldest = std::find_if(languages.begin(), languages.end(),
                                           [](const Language& l) { return l.code != kOriginal; });
                languages.erase(oldest);
            }
            languages.push_back({code, caption.label, {}});
            known = languages.end() - 1;
            ++languagesVersion;
            everyStream = true;
        } else if (known->label != caption.label) {
            known->label = caption.label;
            ++languagesVersion;
            everyStream = true;
        }
        const uint64_t seq = nextSeq++;
        const QJsonObject data{{"lang", caption.language}, {"text", text}, {"at", caption.time}};
        Entry entry{seq, "id: " + session + '-' + std::to_string(seq) +
                             "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact).toStdString() + "\n\n"};
        known->recent.push_back(std::move(entry));
        while (known->recent.size() > size_t(std::max(1, settings.historyPerLanguage))) known->recent.pop_front();
        if (std::find(touched.begin(), touched.end(), code) == touched.end()) touched.push_back(code);
    }
    wake.notify_one();
}

std::string CaptionServer::languagesEvent() const {
    QJsonArray list;
    for (const Language& language : languages)
        list.append(QJsonObject{{"code", QString::fromStdString(language.code)}, {"label", language.label}});
    return "event: languages\ndata: " + QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString() + "\n\n";
}

CaptionServer::Filled CaptionServer::fill(Stream& stream) {
    const std::lock_guard guard(lock);
    if (stopping) return Filled::End;
    if (stream.languagesSent != languagesVersion) {
        stream.pending += languagesEvent();
        stream.languagesSent = languagesVersion;
    }
    for (const Language& language : languages) {
        if (language.code != stream.language) continue;
        // History is in seq order: skip what was sent, then copy a bounded run.
        auto next = std::upper_bound(language.recent.begin(), language.recent.end(), stream.after,
                                     [](uint64_t seq, const Entry& e) { return seq < e.seq; });
        for (; next != language.recent.end() && stream.pending.size() < kFillBytes; ++next) {
            stream.pending += next->event;
            stream.after = next->seq;
        }
    }
    if (stream.pending.empty() && stream.ping) stream.pending = "event: ping\ndata: 1\n\n";
    stream.ping = false;
    if (!stream.pending.empty()) return Filled::Data;
    // Registered and suspended under the same lock a push takes, so a caption
    // pushed after the look above always finds this stream in the list.
    suspended.push_back(&stream);
    MHD_suspend_connection(stream.connection);
    return Filled::Suspended;
}

void CaptionServer::wakeLoop() {
    using Clock = std::chrono::steady_clock;
    const auto every = std::chrono::milliseconds(std::max(50, settings.keepAliveMs));
    auto nextPing = Clock::now() + every;
    std::unique_lock guard(lock);
    while (true) {
        wake.wait_until(guard, nextPing, [this] { return stopping || everyStream || !touched.empty(); });
        const bool ping = Clock::now() >= nextPing;
        if (ping) nextPing = Clock::now() + every;
        const bool all = stopping || ping || everyStream;
        std::vector<Stream*> resumed;
        std::vector<Stream*> still;
        for (Stream* stream : suspended) {
            const bool wanted = all || std::find(touched.begin(), touched.end(), stream->language) != touched.end();
            (wanted ? resumed : still).push_back(stream);
        }
        suspended.swap(still);
        touched.clear();
        everyStream = false;
        const bool last = stopping;
        guard.unlock();
        // A suspended stream is touched by no other thread until resumed.
        for (Stream* stream : resumed) {
            stream->ping = ping;
            MHD_resume_connection(stream->connection);
        }
        if (last) return;
        guard.lock();
    }
}
