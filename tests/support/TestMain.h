#pragma once
// Shared entry for the test executables, so one test runs the same alone as
// in the suite: a fixed C.UTF-8 locale, a platform plug-in chosen here
// (offscreen unless the test asks for a real X display), the media framework
// initialised, and a home folder of its own, so that test programs running
// side by side never share a log file or a settings file.
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gst/gst.h>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvanta_test {

// X11TwoScreens: a display with two separate X screens (1920 × 1080 and
// 1280 × 720), as a studio with a hall monitor on its own X screen has.
enum class Display { Offscreen, X11, X11TwoScreens };

// A fresh HOME (and XDG folders) for this process: inside the test session
// under the session's throw-away home, elsewhere under /tmp.
inline void privateHome() {
    const char* sessionHome = std::getenv("SORVANTA_TEST_SESSION") ? std::getenv("HOME") : nullptr;
    std::string pattern = std::string(sessionHome && *sessionHome ? sessionHome : "/tmp") + "/sorvanta-test-XXXXXX";
    const char* dir = mkdtemp(pattern.data());
    if (!dir) return;
    const std::string home(dir);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
}

// A virtual X display of this process's own, so that test programs running
// side by side never take each other's keyboard focus or windows. Returns
// the server's pid (0 when none could be started; DISPLAY is then kept).
// It never resets (as the session's display, scripts/test-session.sh): a
// client that connects while it does is refused.
inline pid_t privateDisplay(bool twoScreens = false) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        if (twoScreens)
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1920x1080x24", "-screen", "1",
                   "1280x720x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
        else
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1920x1080x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return 0;
    }
    // Xvfb writes the display number and a line feed once it accepts clients.
    char number[32] = {};
    size_t got = 0;
    while (got < sizeof(number) - 1 && !std::memchr(number, '\n', got)) {
        const ssize_t n = read(fds[0], number + got, sizeof(number) - 1 - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fds[0]);
    if (got == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    std::string name(1, ':');
    name.append(number, std::strcspn(number, "\n"));
    setenv("DISPLAY", name.c_str(), 1);
    return pid;
}

inline void stopDisplay(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The composition tests make and drop hundreds of 1080p pictures of 8 MB.
// Above glibc's own threshold each one is a fresh mapping that the kernel
// zeroes page by page, and the heap's top is given back as soon as it is
// freed: a sixth of the slowest test program's time, more on a loaded
// machine. Kept in the heap, a freed picture's memory serves the next.
inline void keepLargeBlocks() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

inline void prepareEnvironment(Display display) {
    keepLargeBlocks();
    privateHome();
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANG", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    if (display == Display::Offscreen || !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace sorvanta_test

// SORVANTA_TEST_MAIN(TestClass, Offscreen | X11 | X11TwoScreens)
#define SORVANTA_TEST_MAIN(TestObject, DisplayKind)                                                                    \
    int main(int argc, char** argv) {                                                                                  \
        const pid_t display =                                                                                          \
            sorvanta_test::Display::DisplayKind != sorvanta_test::Display::Offscreen && std::getenv("DISPLAY")         \
                ? sorvanta_test::privateDisplay(sorvanta_test::Display::DisplayKind ==                                 \
                                                sorvanta_test::Display::X11TwoScreens)                                 \
                : 0;                                                                                                   \
        sorvanta_test::prepareEnvironment(sorvanta_test::Display::DisplayKind);                                        \
        QApplication app(argc, argv);                                                                                  \
        QCoreApplication::setOrganizationName("Brenmoor");                                                             \
        QCoreApplication::setApplicationName("OrvessaStudio");                                                         \
        gst_init(nullptr, nullptr);                                                                                    \
        int rc;                                                                                                        \
        {                                                                                                              \
            TestObject tc;                                                                                             \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            rc = QTest::qExec(&tc, argc, argv);                                                                        \
        }                                                                                                              \
        gst_deinit();                                                                                                  \
        sorvanta_test::stopDisplay(display);                                                                           \
        return rc;                                                                                                     \
    }
