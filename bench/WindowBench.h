#pragma once
// What a benchmark of the real window needs around it: a toolkit
// application (offscreen unless QT_QPA_PLATFORM names another platform, e.g.
// xcb under a virtual X display) with the program's identity and the media framework, shut down
// in that order when the benchmark's scope ends.
#include "base/largeBlocks.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <cstdlib>
#include <gst/gst.h>

struct WindowBench {
    WindowBench(int& argc, char** argv) : app(offscreen(argc), argv) {
        QCoreApplication::setOrganizationName("Brenmoor");
        QCoreApplication::setApplicationName("OrvessaStudio");
        gst_init(nullptr, nullptr);
    }
    ~WindowBench() { gst_deinit(); }

    // Called before the application exists: settings and log in a folder
    // of the benchmark's own, never the user's.
    static const QTemporaryDir& privateFolders() {
        static QTemporaryDir dir;
        setenv("XDG_CONFIG_HOME", qPrintable(dir.path() + "/config"), 1);
        setenv("XDG_DATA_HOME", qPrintable(dir.path() + "/data"), 1);
        return dir;
    }

    // A benchmark measures the studio, not its first-run wizard: the wizard
    // a fresh home would open on the first event loop turn is cancelled,
    // storing nothing.
    static void skipWizard(Dialogs& dialogs) {
        dialogs.wizard = [](QWizard&) { return int(QDialog::Rejected); };
    }

    // The platform is chosen before the application exists, and the
    // allocator set up as the program's entry sets it.
    static int& offscreen(int& argc) {
        returnLargeBlocksToTheSystem();
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return argc;
    }
    QApplication app;
};
