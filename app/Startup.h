#pragma once
#include "ui/Dialogs.h"
#include <QLocale>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

// The steps of start-up that main() runs in order, kept as functions so each
// can be checked on its own.
namespace startup {

// Sets application name, version and organization (before anything reads
// settings or paths).
void setIdentity();

// "en" or "es": the stored "language" setting when it is exactly one of
// them, otherwise the locale's language (Spanish → "es", anything else "en").
QString chooseLanguage(const QVariant& stored, const QLocale& locale);

// Reads the "language" setting and assigns orvessa_i18n::language(); the
// locale's choice is not written back.
void applyLanguage();

// Installs the toolkit's own translations (file dialogs, standard buttons
// such as Yes, No, OK, Cancel and Save) for the interface language, from the
// system's Qt translations or a "translations" folder beside the program,
// with the few texts the Spanish file lacks (app/ToolkitGaps.h).
// English needs none. False, with a log line, when none could be loaded:
// those dialogs then stay in English.
bool loadToolkitTranslations(const QString& language);

// Puts appDir at the front of PATH; when appDir/gstreamer/lib/gstreamer-1.0
// exists, points the media framework at that tree only.
void prepareEnvironment(const QString& appDir);

// Starts the media framework with its log hook and writes the start banner.
void startMediaFramework();

// The one application style sheet.
QString styleSheet();

// Builds the window with `make`, shows it and runs the event loop. A
// std::exception from construction, showing or the loop shows the critical
// failure dialog (through `dialogs`) and gives exit code 1.
int runGuarded(const std::function<std::unique_ptr<QWidget>()>& make, const Dialogs& dialogs = Dialogs());

}  // namespace startup
