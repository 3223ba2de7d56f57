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
        code = startup::runGuarded([] { return std::make_unique<StudioWindow>(); });
        gst_deinit();
    }
    return code;
}
