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
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <gst/gst.h>

namespace sorvanta_test {

enum class Display { Offscreen, X11 };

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

inline void prepareEnvironment(Display display) {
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

// SORVANTA_TEST_MAIN(TestClass, Display::Offscreen | Display::X11)
#define SORVANTA_TEST_MAIN(TestObject, DisplayKind)                                                                    \
    int main(int argc, char** argv) {                                                                                  \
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
        return rc;                                                                                                     \
    }
