#include "app/Startup.h"
#include "app/TerminationSignals.h"
#include "base/largeBlocks.h"
#include "i18n/Text.h"
#include "window/StudioWindow.h"

#include <QApplication>
#include <gst/gst.h>

int main(int argc, char** argv) {
    returnLargeBlocksToTheSystem();  // before any thread or picture
    int code = 0;
    {
        QApplication app(argc, argv);
        startup::setIdentity();
        startup::applyLanguage();
        startup::loadToolkitTranslations(orvessa_i18n::language());
        startup::prepareEnvironment(QCoreApplication::applicationDirPath());
        startup::startMediaFramework();
        app.setStyleSheet(startup::styleSheet());
        // From here on SIGTERM, SIGINT and SIGHUP close the studio as its
        // window's close does, without the questions.
        TerminationSignals termination;
        // The window (and every pipeline it owns) is gone when runGuarded returns.
        // An argument names a project to open, as a double-click on a
        // project file does; it comes after the autosaved studio.
        const QStringList args = QCoreApplication::arguments();
        code = startup::runGuarded([&args, &termination] {
            auto window = std::make_unique<StudioWindow>();
            termination.onSignal = [w = window.get()](const char* name) {
                w->closeWithoutQuestions(QString("Señal %1: el estudio se cierra sin preguntar").arg(name));
            };
            window->restoreStudio();
            if (args.size() > 1) window->guarded([&] { window->loadProject(args.at(1)); });
            return window;
        });
        termination.onSignal = [](const char*) {};  // the window is gone
        gst_deinit();
    }
    return code;
}
