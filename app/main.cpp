#include "app/Startup.h"
#include "i18n/Text.h"
#include "window/StudioWindow.h"

#include <QApplication>
#include <gst/gst.h>

int main(int argc, char** argv) {
    int code = 0;
    {
        QApplication app(argc, argv);
        startup::setIdentity();
        startup::applyLanguage();
        startup::loadToolkitTranslations(orvessa_i18n::language());
        startup::prepareEnvironment(QCoreApplication::applicationDirPath());
        startup::startMediaFramework();
        app.setStyleSheet(startup::styleSheet());
        // The window (and every pipeline it owns) is gone when runGuarded returns.
        // An argument names a project to open, as a double-click on a
        // project file does; it comes after the autosaved studio.
        const QStringList args = QCoreApplication::arguments();
        code = startup::runGuarded([&args] {
            auto window = std::make_unique<StudioWindow>();
            window->restoreStudio();
            if (args.size() > 1) window->guarded([&] { window->loadProject(args.at(1)); });
            return window;
        });
        gst_deinit();
    }
    return code;
}
