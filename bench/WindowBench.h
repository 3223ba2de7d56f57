#pragma once
// What a benchmark of the real window needs around it: an offscreen toolkit
// application with the program's identity and the media framework, shut down
// in that order when the benchmark's scope ends.
#include <QApplication>
#include <cstdlib>
#include <gst/gst.h>

struct WindowBench {
    WindowBench(int& argc, char** argv) : app(offscreen(argc), argv) {
        QCoreApplication::setOrganizationName("Brenmoor");
        QCoreApplication::setApplicationName("OrvessaStudio");
        gst_init(nullptr, nullptr);
    }
    ~WindowBench() { gst_deinit(); }

    // The platform is chosen before the application exists.
    static int& offscreen(int& argc) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return argc;
    }
    QApplication app;
};
