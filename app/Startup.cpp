/*
 * Prepares the process around the main window: identity, interface language, toolkit texts, media
 * framework, style sheet and the guarded run of the event loop. The functions keep no state of
 * their own; their results live in the application object, the environment and the shared language
 * setting. prepareEnvironment has to run before startMediaFramework, because GStreamer reads those
 * variables while it initialises. loadToolkitTranslations and runGuarded need the application
 * object to exist already.
 */
#include "app/Startup.h"

#include "app/ToolkitGaps.h"
#include "i18n/Text.h"
#include "log/GstLog.h"
#include "log/Log.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTranslator>
#include <gst/gst.h>

namespace startup {

void setIdentity() {
    QCoreApplication::setApplicationName("OrvessaStudio");
    QCoreApplication::setApplicationVersion("0.4.0");
    QCoreApplication::setOrganizationName("Brenmoor");
    // The desktop entry (packaging/sorvanta.desktop) the desktop matches the
    // windows with: Wayland's app id; on X11 the entry names the window class.
    QGuiApplication::setDesktopFileName("sorvanta");
}

// A stored "en" or "es" wins; anything else, including no stored value, falls back to the locale.
// With nothing stored, es_MX gives "es" and fr_FR gives "en".
QString chooseLanguage(const QVariant& stored, const QLocale& locale) {
    const QString value = stored.toString();
    if (value == QLatin1String("en") || value == QLatin1String("es")) return value;
    return locale.language() == QLocale::Spanish ? QStringLiteral("es") : QStringLiteral("en");
}

void applyLanguage() {
    // The names are spelled out, so the same settings are read whether or not setIdentity has run.
    QSettings settings("Brenmoor", "OrvessaStudio");
    orvessa_i18n::language() = chooseLanguage(settings.value("language"), QLocale::system());
}

// Returns false only when Spanish was asked for and neither folder has the file; the program can
// go on with English standard dialogs.
bool loadToolkitTranslations(const QString& language) {
    if (language != QLatin1String("es")) return true;  // the toolkit speaks English by itself
    // Qt's own folder is tried first, then the one beside the program, and the first that loads
    // ends the search.
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QCoreApplication::applicationDirPath() + "/translations"};
    for (const QString& folder : folders) {
        // Owned by the application object, which the toolkit's dialogs ask
        // for every text until the process ends.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QLocale(QLocale::Spanish), "qtbase", "_", folder)) {
            QCoreApplication::installTranslator(translator);
            // Qt asks the translator installed last first, so ToolkitGaps is consulted before the
            // qtbase file.
            QCoreApplication::installTranslator(new ToolkitGaps(QCoreApplication::instance()));
            return true;
        }
        // A translator that failed to load would otherwise stay with the application object until
        // exit.
        delete translator;
    }
    orvessa::logLine("Sin traducciones de Qt para \"" + language + "\": los diálogos estándar quedan en inglés");
    return false;
}

// Puts the program's folder at the front of PATH in every case, but redirects GStreamer only when
// a copy lies beside the program.
void prepareEnvironment(const QString& appDir) {
#ifdef Q_OS_WIN
    const char* separator = ";";
    const QString scanner = "/libexec/gstreamer-1.0/gst-plugin-scanner.exe";
#else
    const char* separator = ":";
    const QString scanner = "/libexec/gstreamer-1.0/gst-plugin-scanner";
#endif
    qputenv("PATH", appDir.toLocal8Bit() + separator + qgetenv("PATH"));
    const QString gstDir = appDir + "/gstreamer";
    // Without a bundled plugin folder the GStreamer variables stay untouched, and the system's
    // installation is used.
    if (!QFileInfo(gstDir + "/lib/gstreamer-1.0").isDir()) return;
    // Replaces GStreamer's default system plugin folder, so the bundled libraries do not pick up
    // plugins built for another installation.
    qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", (gstDir + "/lib/gstreamer-1.0").toUtf8());
    qputenv("GST_PLUGIN_PATH_1_0", QByteArray(""));
    qputenv("GIO_MODULE_DIR", (gstDir + "/lib/gio/modules").toUtf8());
    qputenv("GST_PLUGIN_SCANNER", (gstDir + scanner).toUtf8());
}

void startMediaFramework() {
    // Ends the process if GStreamer cannot initialise, so the lines below run only after success.
    // The null arguments mean that no command line options reach it.
    gst_init(nullptr, nullptr);
    startGstLog();
    orvessa::logLine("=== Inicio Sorvanta 0.4.0 ===");
}

// Joins each pair as selector{declarations}, for example QCheckBox{spacing:7px;}. The order of the
// rules matters: between equally specific selectors the later one wins, so a button both checked
// and disabled takes the disabled colours. Keep :disabled after :checked.
QString styleSheet() {
    // DejaVu Sans comes with fonts-dejavu-core, which the package depends on:
    // the window looks the same whatever other fonts a machine has.
    static const char* const rules[][2] = {
        {"QMainWindow,QWidget", "background:#0e1724;color:#eaf2fa;font-family:'DejaVu Sans';font-size:13px;"},
        {"QGroupBox,QTabWidget::pane", "border:1px solid #31465f;border-radius:10px;"},
        {"QLineEdit,QComboBox,QPlainTextEdit",
         "background:#1a2a3d;border:1px solid #476789;border-radius:6px;padding:8px;"
         "selection-background-color:#1e72b8;"},
        {"QPushButton",
         "background:#234363;border:1px solid #426c95;border-radius:7px;padding:7px 13px;font-weight:600;"},
        {"QPushButton:hover", "background:#30618b;"},
        {"QPushButton:checked", "background:#1e72b8;color:white;border:1px solid #65b0ed;"},
        {"QPushButton:disabled", "color:#708196;background:#192635;"},
        {"QPushButton[compact=\"true\"]", "padding:0;"},
        {"QPushButton#take", "background:#bd304d;color:white;font-weight:800;"},
        {"QPushButton#offair", "background:#2b2f3a;color:#d9e2ee;border:1px solid #59637a;"},
        {"QTabBar::tab", "background:#192b40;padding:10px 20px;border-radius:4px;"},
        {"QTabBar::tab:selected", "background:#245b8b;"},
        {"QProgressBar", "border:1px solid #36516d;border-radius:5px;background:#17273a;text-align:center;"},
        {"QProgressBar::chunk", "background:#29a782;border-radius:4px;"},
        {"QCheckBox", "spacing:7px;"},
        {"QCheckBox::indicator,QAbstractItemView::indicator",
         "width:14px;height:14px;border:1px solid #65b0ed;border-radius:3px;background:#0e1724;"},
        {"QCheckBox::indicator:checked,QAbstractItemView::indicator:checked", "background:#65b0ed;"},
        {"QCheckBox::indicator:disabled", "border:1px solid #59637a;background:#192635;"},
        {"QCheckBox:disabled,QLabel:disabled,QAbstractSpinBox:disabled", "color:#708196;"},
        {"QLineEdit:disabled,QComboBox:disabled,QPlainTextEdit:disabled",
         "color:#708196;background:#192635;border:1px solid #31465f;"},
        {"QSlider::groove:horizontal", "height:7px;background:#304963;border-radius:3px;"},
        {"QSlider::handle:horizontal", "width:16px;background:#65b0ed;margin:-5px 0;border-radius:8px;"},
        {"QSlider::handle:horizontal:disabled", "background:#59637a;"},
        {"QTabBar::scroller", "width:28px;"},
    };
    QString sheet;
    for (const auto& rule : rules) sheet += QString::fromLatin1(rule[0]) + "{" + QString::fromLatin1(rule[1]) + "}";
    return sheet;
}

// The window is built inside the try, so an exception from its construction becomes an error
// dialog and exit code 1 instead of ending the process abruptly. Otherwise the event loop's exit
// code is returned, and the window is destroyed on the way out.
int runGuarded(const std::function<std::unique_ptr<QWidget>()>& make, const Dialogs& dialogs) {
    try {
        std::unique_ptr<QWidget> window = make();
        window->show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox box(QMessageBox::Critical, T("No se pudo iniciar Sorvanta"), T(error.what()), QMessageBox::Ok);
        // Shown through the caller's dialogs object rather than by running the box here, so the
        // caller decides how it is presented.
        dialogs.message(box);
        return 1;
    }
}

}  // namespace startup
