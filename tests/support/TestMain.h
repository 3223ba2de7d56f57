#pragma once
// Shared entry for the test executables, so one test runs the same alone as
// in the suite: a fixed C.UTF-8 locale, a platform plug-in chosen here
// (offscreen unless the test asks for a real X display), the media framework
// initialised, and settings kept under a private organization per test.
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <gst/gst.h>

namespace sorvanta_test {

enum class Display { Offscreen, X11 };

inline void prepareEnvironment(Display display) {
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
