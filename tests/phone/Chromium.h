/*
 * Starts a browser process and turns its two pipes into blocking calls. A command goes out through
 * send, which numbers it, and wait then reads the answer pipe until that number turns up, while
 * readSome sorts whatever else arrives into stored answers or the event list. Nothing reads in the
 * background, so events appear only while some call is waiting. newPage builds an isolated tab on
 * top of this, and the Page it returns sends its commands through the same pipe, marked with its
 * session. Check started() before using the rest; the destructor ends the process and reaps it.
 */
#pragma once
// Debian's Chromium, headless, driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: the browser reads commands on its fd 3 and
// writes answers on its fd 4, each a JSON text ended by a NUL byte), so a
// test opens the phones' page in a real browser with no socket of its own.
// Every wait is bounded; answers are matched by id, events kept in order.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace phone_test {

// The id counter, the input buffer and the stored answers have no locking, so one thread must make
// all calls, those through a Page included.
class Chromium {
public:
    static constexpr const char* kProgram = "/usr/bin/chromium";

    Chromium() {
        // With no executable or no temporary directory the object simply stays unstarted: pid 0
        // and both pipe ends -1, which leaves the destructor nothing to do.
        if (access(kProgram, X_OK) != 0 || !profile.isValid()) return;
        int toBrowser[2], fromBrowser[2];
        if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0) return;
        // Above 4, so the dup2 onto 3 and 4 below never lands on its own source.
        const int commands = fcntl(toBrowser[0], F_DUPFD_CLOEXEC, 10);
        const int answers = fcntl(fromBrowser[1], F_DUPFD_CLOEXEC, 10);
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        writeEnd = toBrowser[1];
        readEnd = fromBrowser[0];

        std::vector<std::string> args = {kProgram,
                                         "--headless",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--disable-dev-shm-usage",
                                         "--mute-audio",
                                         "--remote-debugging-pipe",
                                         "--user-data-dir=" + profile.path().toStdString(),
                                         "about:blank"};
        if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");  // the sandbox refuses root
        // These pointers lead into the strings of `args`, so the list must be complete before this
        // point and stay untouched until the spawn.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the new descriptor, so 3 and 4 stay open in the browser
        // while the pipe ends made above, all close-on-exec, do not leak into it.
        posix_spawn_file_actions_adddup2(&actions, commands, 3);
        posix_spawn_file_actions_adddup2(&actions, answers, 4);
        const std::string log = profile.filePath("browser.log").toStdString();
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawn returns the error itself and leaves pid unspecified on failure; 0 is what
        // the destructor takes as no process.
        if (posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ) != 0) pid = 0;
        // The browser's ends are closed here after the spawn: while this process held a copy of
        // the answer end, a browser that exits would never show up as end of file in readSome.
        posix_spawn_file_actions_destroy(&actions);
        ::close(commands);
        ::close(answers);
        // A process that was spawned may still fail to come up, so ready waits for a first answer.
        // Without one pid stays set, and the destructor still ends the process.
        if (pid > 0 && call("Browser.getVersion", {}).contains("result")) ready = true;
    }

    ~Chromium() {
        if (pid > 0) {
            send("Browser.close", {});
            // A browser that does not close within 10 s is stopped.
            QElapsedTimer clock;
            clock.start();
            int status = 0;
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (clock.elapsed() > 10000) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    break;
                }
                // Keeps emptying the pipe so that a closing browser cannot block on a full one;
                // the 100 ms limit also paces the waitpid checks.
                pollfd p{readEnd, POLLIN, 0};
                if (poll(&p, 1, 100) > 0) readSome();
            }
        }
        if (writeEnd >= 0) ::close(writeEnd);
        if (readEnd >= 0) ::close(readEnd);
    }

    bool started() const { return ready; }
    QString log() const {
        QFile file(profile.filePath("browser.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(4000)) : QString();
    }

    // Returns the id without waiting, even when the write fails; the wait for that id then comes
    // back empty.
    int send(const QString& method, const QJsonObject& params, const QString& session = {}) {
        const int id = ++lastId;
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        if (!session.isEmpty()) message["sessionId"] = session;
        QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
        // Compact JSON escapes control characters, so this NUL is the only one in the message and
        // can mark its end.
        bytes.append('\0');
        // A pipe may accept just part of a long message, so writing resumes from the bytes already
        // taken.
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(writeEnd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0) return id;
            done += n;
        }
        return id;
    }

    // The answer to command `id`: {"result": …} or {"error": …}; empty after
    // `timeoutMs` or when the browser is gone.
    QJsonObject wait(int id, int timeoutMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        // The answer may be here already, filed while another id was being waited for.
        while (!answers.count(id)) {
            // Recomputed on each pass so that a stream of events cannot stretch the limit: with
            // 15000 ms and an event at 4000, the next poll gets 11000.
            const qint64 left = timeoutMs - clock.elapsed();
            pollfd p{readEnd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) <= 0 || !readSome()) return {};
        }
        const QJsonObject answer = answers[id];
        // An answer can be collected once; a second wait for the same id finds nothing and runs
        // into its limit.
        answers.erase(id);
        return answer;
    }

    QJsonObject call(const QString& method, const QJsonObject& params, const QString& session = {},
                     int timeoutMs = 15000) {
        return wait(send(method, params, session), timeoutMs);
    }

    // Events received so far (method and params), oldest first.
    std::vector<QJsonObject> events;

    // One tab in a fresh browser context (its own storage), as a phone of
    // `size` CSS pixels, in the given colour scheme and language.
    struct Page {
        // Not owned: the Chromium object must outlive its pages.
        Chromium* browser = nullptr;
        QString context, target, session;

        QJsonObject call(const QString& method, const QJsonObject& params = {}, int timeoutMs = 15000) const {
            return browser->call(method, params, session, timeoutMs);
        }
        // The value of `expression` (a promise is awaited); an exception
        // comes back as {"exception": text}.
        QJsonValue evaluate(const QString& expression, int timeoutMs = 15000) const {
            // returnByValue brings the value itself as JSON; without it an object would come back
            // as a remote handle.
            const QJsonObject answer =
                call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                     timeoutMs);
            const QJsonObject result = answer.value("result").toObject();
            if (result.contains("exceptionDetails"))
                return QJsonObject{{"exception", QJsonDocument(result.value("exceptionDetails").toObject())
                                                     .toJson(QJsonDocument::Compact)
                                                     .constData()}};
            // The outer result is the command's, the inner one the evaluated object. After a
            // timeout both are empty and the value is undefined, which toBool() turns into false.
            return result.value("result").toObject().value("value");
        }
        // Waits, inside the page, until `condition` is true (polled each
        // frame); false after `timeoutMs`.
        bool waitFor(const QString& condition, int timeoutMs = 15000) const {
            // A condition that throws counts as not yet true, so it may name elements that do not
            // exist yet. It is pasted in as an expression, before the limit is filled in, so it
            // must not contain %1 or %2 itself.
            const QString script =
                QStringLiteral("new Promise(done => { const end = Date.now() + %2;"
                               " const look = () => { let ok = false; try { ok = !!(%1); } catch (e) {}"
                               " if (ok || Date.now() > end) done(ok); else setTimeout(look, 10); }; look(); })")
                    .arg(condition)
                    .arg(timeoutMs);
            // The extra 5 s let the page's own deadline fire first: for 15000 the promise settles
            // at about 15 s and the command is given 20.
            return evaluate(script, timeoutMs + 5000).toBool();
        }
        bool open(const QString& url) const {
            call("Page.enable");
            if (!call("Page.navigate", {{"url", url}}).contains("result")) return false;
            return waitFor("document.readyState === 'complete'");
        }
        QImage screenshot() const {
            const QJsonObject answer = call("Page.captureScreenshot", {{"format", "png"}});
            const QByteArray png =
                QByteArray::fromBase64(answer.value("result").toObject().value("data").toString().toLatin1());
            // With no answer the data is empty and the image is null.
            return QImage::fromData(png, "PNG");
        }
        void close() const {
            // Sent without the tab's session, since these commands address the browser. The Page
            // is of no use afterwards.
            browser->call("Target.closeTarget", {{"targetId", target}});
            browser->call("Target.disposeBrowserContext", {{"browserContextId", context}});
        }
    };

    // Each id feeds the next step: context, then a tab in it, then a session attached to the tab.
    // The overrides need that session and are set while the tab is still blank, so the first page
    // opened already sees them.
    Page newPage(QSize size, bool dark, const QString& language) {
        Page page;
        page.browser = this;
        page.context =
            call("Target.createBrowserContext", {}).value("result").toObject().value("browserContextId").toString();
        page.target = call("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", page.context}})
                          .value("result")
                          .toObject()
                          .value("targetId")
                          .toString();
        // Flattened sessions put sessionId at the top level of each message, which is where send
        // writes it.
        page.session = call("Target.attachToTarget", {{"targetId", page.target}, {"flatten", true}})
                           .value("result")
                           .toObject()
                           .value("sessionId")
                           .toString();
        // A scale factor of 1 makes one CSS pixel one screenshot pixel.
        page.call("Emulation.setDeviceMetricsOverride",
                  {{"width", size.width()}, {"height", size.height()}, {"deviceScaleFactor", 1}, {"mobile", true}});
        page.call("Emulation.setEmulatedMedia",
                  {{"features",
                    QJsonArray{QJsonObject{{"name", "prefers-color-scheme"}, {"value", dark ? "dark" : "light"}}}}});
        page.call("Emulation.setUserAgentOverride",
                  {{"userAgent", "Mozilla/5.0 (Linux; Android 14) Mobile"}, {"acceptLanguage", language}});
        page.call("Emulation.setLocaleOverride", {{"locale", language}});
        // Makes the browser report its log entries for this tab, which land in `events`.
        page.call("Log.enable");
        return page;
    }

private:
    // Reads what the pipe holds and files every complete message; false
    // when the browser closed it.
    bool readSome() {
        // The read blocks when the pipe is empty, so callers poll first.
        char chunk[65536];
        const ssize_t n = ::read(readEnd, chunk, sizeof chunk);
        if (n <= 0) return false;
        pending.append(chunk, n);
        // One read may hold several messages or end inside one. After a whole message and half of
        // another, the first is filed and the half stays in `pending` until the next read
        // completes it.
        for (qsizetype end = pending.indexOf('\0'); end >= 0; end = pending.indexOf('\0')) {
            const QJsonObject message = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            if (message.contains("id"))
                answers[message.value("id").toInt()] = message;
            else
                events.push_back(message);
        }
        return true;
    }

    // Its directory is removed after the destructor's body has run, when the browser process using
    // it has already been reaped.
    QTemporaryDir profile;
    pid_t pid = 0;
    int writeEnd = -1, readEnd = -1;
    // One counter serves all sessions, so an id alone identifies an answer whichever tab it came
    // from.
    int lastId = 0;
    bool ready = false;
    QByteArray pending;
    std::map<int, QJsonObject> answers;
};

}  // namespace phone_test
