// The header's language box: stores a new choice and offers a restart; the
// running process keeps its language.
#include "window/StudioWindow.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalBlocker>

void StudioWindow::switchLanguage(int index) {
    const QString code = index != 0 ? "en" : "es";
    if (code == orvessa_i18n::language()) return;
    if (outputsExist()) {
        notify(T("Detén las salidas antes de cambiar el idioma."));
        const QSignalBlocker blocker(languageBox);
        languageBox->setCurrentIndex(orvessa_i18n::language() == QLatin1String("en") ? 1 : 0);
        return;
    }
    settings.setValue("language", code);
    settings.sync();
    if (!askYesNo(dialogs, this, T("Idioma"), T("El idioma cambiará al volver a abrir la app. ¿Reiniciar ahora?")))
        return;
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    close();
}
