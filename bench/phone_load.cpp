// The phones' caption server under a full hall: N event-stream clients on
// loopback (two thirds on the translation, one third on the original
// speech) while captions come at a service's pace, a phrase in both
// languages every `--every` ms. The server runs in a child process of its
// own, so its memory is its own; the clients are one epoll loop here.
// Reports each client's completeness and order, the delivery latency from
// push to client (p50, p99, max) and the server's resident memory before the
// phones connect, with them all connected at the end, and at its peak.
//
//   bench_phone_load [--clients 1000] [--duration 150] [--every 2000]
#include "phone/CaptionServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + strlen(field));
    return -1;
}

void raiseOpenFiles() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

bool writeLine(int fd, const std::string& line) {
    const std::string out = line + '\n';
    return write(fd, out.data(), out.size()) == ssize_t(out.size());
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// The server's side: starts, says its port and memory, waits for "go",
// pushes at the pace, says how many it pushed and its memory, waits for "quit".
int serve(int toParent, int fromParent, int clients, int seconds, int everyMs) {
    CaptionServer server;
    CaptionServer::Settings settings;
    settings.address = "127.0.0.1";
    settings.port = 0;
    settings.maxConnections = clients + 10;
    if (!server.start(settings)) {
        fprintf(stderr, "server: %s\n", server.error.toUtf8().constData());
        return 1;
    }
    writeLine(toParent, std::to_string(server.port()) + ' ' + std::to_string(statusKb("VmRSS:")));
    if (readLine(fromParent) != "go") return 1;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const QString filler = QStringLiteral("y la palabra de esta mañana nos recuerda que la gracia alcanza a todos");
    int pushed = 0;
    const int64_t start = nowUs(), end = start + int64_t(seconds) * 1000000;
    for (int64_t next = start; next < end; next += int64_t(everyMs) * 1000) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(next)));
        const QString stamp = QStringLiteral(" t=%1 ").arg(nowUs());
        server.push({"original", "Español", QString::number(pushed) + stamp + filler, 0});
        server.push({"en", "English",
                     QString::number(pushed) + QStringLiteral(" t=%1 ").arg(nowUs()) +
                         QStringLiteral("and this morning's word reminds us that grace reaches all"),
                     0});
        ++pushed;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double cpu =
        (after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
        (after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    // Give the last captions time to leave before memory and phones are read.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    writeLine(toParent, std::to_string(pushed) + ' ' + std::to_string(statusKb("VmRSS:")) + ' ' +
                            std::to_string(statusKb("VmHWM:")) + ' ' + std::to_string(server.connectedPhones()) + ' ' +
                            std::to_string(cpu));
    readLine(fromParent);
    return 0;
}

// One phone: HTTP head, then chunked body, then events; only what the
// numbers need is kept.
struct Client {
    int fd = -1;
    bool english = false;
    bool headDone = false;
    bool ok = false;   // status 200
    std::string raw;   // bytes not yet unchunked
    std::string text;  // event text not yet parsed
    long lastNumber = -1;
    int received = 0;
    int outOfOrder = 0;
    bool closed = false;
};

void parseEvents(Client& c, std::vector<int64_t>& latencies) {
    for (size_t end = c.text.find("\n\n"); end != std::string::npos; end = c.text.find("\n\n")) {
        const std::string block = c.text.substr(0, end);
        c.text.erase(0, end + 2);
        const size_t data = block.find("data: ");
        if (block.find("event:") != std::string::npos || data == std::string::npos) continue;
        const size_t text = block.find("\"text\":\"", data);
        if (text == std::string::npos) continue;
        const long number = std::atol(block.c_str() + text + 8);
        const size_t t = block.find(" t=", text);
        if (t != std::string::npos) latencies.push_back(nowUs() - std::atoll(block.c_str() + t + 3));
        if (number != c.lastNumber + 1) ++c.outOfOrder;
        c.lastNumber = number;
        ++c.received;
    }
}

void take(Client& c, const char* bytes, size_t n, std::vector<int64_t>& latencies) {
    c.raw.append(bytes, n);
    if (!c.headDone) {
        const size_t end = c.raw.find("\r\n\r\n");
        if (end == std::string::npos) return;
        c.ok = c.raw.compare(0, 12, "HTTP/1.1 200") == 0;
        c.headDone = true;
        c.raw.erase(0, end + 4);
    }
    while (true) {
        const size_t line = c.raw.find("\r\n");
        if (line == std::string::npos) break;
        const size_t size = std::strtoul(c.raw.c_str(), nullptr, 16);
        if (c.raw.size() < line + 2 + size + 2) break;
        c.text.append(c.raw, line + 2, size);
        c.raw.erase(0, line + 2 + size + 2);
    }
    parseEvents(c, latencies);
}

int64_t percentile(std::vector<int64_t>& v, double p) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 1000, seconds = 150, everyMs = 2000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--clients")) clients = std::atoi(argv[i + 1]);
        if (!strcmp(argv[i], "--duration")) seconds = std::atoi(argv[i + 1]);
        if (!strcmp(argv[i], "--every")) everyMs = std::max(10, std::atoi(argv[i + 1]));
    }
    raiseOpenFiles();
    signal(SIGPIPE, SIG_IGN);
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        _exit(serve(up[1], down[0], clients, seconds, everyMs));
    }
    close(up[1]);
    close(down[0]);
    long port = 0, rssBefore = 0;
    sscanf(readLine(up[0]).c_str(), "%ld %ld", &port, &rssBefore);
    if (port <= 0) return 1;

    const int poller = epoll_create1(0);
    std::vector<Client> phones(static_cast<size_t>(clients));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < clients; ++i) {
        Client& c = phones[size_t(i)];
        c.english = i % 3 != 0;
        c.fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            fprintf(stderr, "connect %d: %s\n", i, strerror(errno));
            return 1;
        }
        const std::string ask =
            std::string("GET /events?lang=") + (c.english ? "en" : "original") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(c.fd, ask.data(), ask.size()) != ssize_t(ask.size())) return 1;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = uint32_t(i);
        epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &e);
    }
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u32 = uint32_t(clients);  // the server's report
    epoll_ctl(poller, EPOLL_CTL_ADD, up[0], &e);

    std::vector<int64_t> latencies;
    std::vector<epoll_event> ready(256);
    char buffer[65536];
    const auto pump = [&](int timeoutMs) {
        const int n = epoll_wait(poller, ready.data(), int(ready.size()), timeoutMs);
        bool report = false;
        for (int k = 0; k < n; ++k) {
            const uint32_t i = ready[size_t(k)].data.u32;
            if (i == uint32_t(clients)) {
                report = true;
                continue;
            }
            Client& c = phones[i];
            const ssize_t got = read(c.fd, buffer, sizeof buffer);
            if (got <= 0) {
                c.closed = true;
                epoll_ctl(poller, EPOLL_CTL_DEL, c.fd, nullptr);
                continue;
            }
            take(c, buffer, size_t(got), latencies);
        }
        return report;
    };
    // Every phone answered before the first caption.
    const int64_t deadline = nowUs() + 60'000'000;
    while (nowUs() < deadline && std::count_if(phones.begin(), phones.end(),
                                               [](const Client& c) { return c.headDone || c.closed; }) < clients)
        pump(100);
    const long answered = std::count_if(phones.begin(), phones.end(), [](const Client& c) { return c.ok; });
    printf("phone_load: %d clients (%ld answered 200), %d s, a phrase in 2 languages every %d ms\n", clients, answered,
           seconds, everyMs);
    writeLine(down[1], "go");
    while (!pump(1000)) {
    }
    long pushed = 0, rssAfter = 0, rssPeak = 0, phonesAtEnd = 0;
    double cpu = 0;
    sscanf(readLine(up[0]).c_str(), "%ld %ld %ld %ld %lf", &pushed, &rssAfter, &rssPeak, &phonesAtEnd, &cpu);
    for (int k = 0; k < 20; ++k) pump(50);  // anything still in flight

    long complete = 0, disordered = 0, closedEarly = 0, fewest = pushed;
    for (const Client& c : phones) {
        complete += c.received == pushed && c.lastNumber == pushed - 1;
        disordered += c.outOfOrder > 0;
        closedEarly += c.closed;
        fewest = std::min<long>(fewest, c.received);
    }
    const size_t samples = latencies.size();
    const int64_t p50 = percentile(latencies, 0.50), p99 = percentile(latencies, 0.99);
    const int64_t worst = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    printf("captions pushed per language: %ld; clients complete and in order: %ld/%d (out of order %ld, closed %ld, "
           "fewest received %ld)\n",
           pushed, complete, clients, disordered, closedEarly, fewest);
    printf("delivery push -> client over %zu captions: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", samples, p50 / 1000.0,
           p99 / 1000.0, worst / 1000.0);
    printf("server: RSS %ld KB before, %ld KB at the end with %ld phones connected, peak %ld KB; CPU %.2f s over "
           "the run\n",
           rssBefore, rssAfter, phonesAtEnd, rssPeak, cpu);
    writeLine(down[1], "quit");
    for (Client& c : phones) close(c.fd);
    int status = 0;
    waitpid(child, &status, 0);
    return complete == clients ? 0 : 2;
}
