/*
 * Checks the start-up steps one by one: choosing the interface language, preparing the environment
 * for the bundled media framework, building the style sheet and reporting a failed start. Each
 * slot calls functions of the startup namespace directly and inspects what they return or leave
 * behind. Much of that is state of the whole process, namely environment variables, the stored
 * settings and the current language, so a slot sets up the values it depends on before its call.
 */
#include "app/Startup.h"
#include "i18n/Text.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <stdexcept>

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this ahead of the other slots, so writable standard paths requested later
    // resolve to Qt's test locations instead of the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void languageChoice_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("chosen");
        // Stored value and locale disagree here, so the result shows which of them decided.
        QTest::newRow("en stored wins over a Spanish system") << QVariant("en") << "es_MX"
                                                              << "en";
        QTest::newRow("es stored wins over an English system") << QVariant("es") << "en_US"
                                                               << "es";
        // The match is case-sensitive: an accepted "EN" would give "en", whereas the refusal lets
        // es_ES give "es".
        QTest::newRow("upper-case EN is refused, locale decides") << QVariant("EN") << "es_ES"
                                                                  << "es";
        // An invalid QVariant stands for a missing key. Only the language part of the locale
        // counts, so es_AR gives "es".
        QTest::newRow("absent on a Spanish system of any country") << QVariant() << "es_AR"
                                                                   << "es";
        QTest::newRow("absent on a German system") << QVariant() << "de_DE"
                                                   << "en";
        QTest::newRow("empty string falls back") << QVariant("") << "fr_FR"
                                                 << "en";
    }
    void languageChoice() {
        QFETCH(QVariant, stored);
        QFETCH(QString, locale);
        QFETCH(QString, chosen);
        QCOMPARE(startup::chooseLanguage(stored, QLocale(locale)), chosen);
    }

    void localeChoiceIsNotWrittenBack() {
        QSettings settings("Brenmoor", "OrvessaStudio");
        // With the key gone the locale has to decide, which is the case where a write-back could
        // happen.
        settings.remove("language");
        settings.sync();
        startup::applyLanguage();
        QSettings again("Brenmoor", "OrvessaStudio");
        QVERIFY(!again.contains("language"));
        // Either language passes, because the outcome depends on the locale of the machine running
        // the test.
        QVERIFY(orvessa_i18n::language() == "es" || orvessa_i18n::language() == "en");
    }

    void pathAlwaysGainsTheAppFolderInFront() {
        QTemporaryDir app;
        qputenv("PATH", "/usr/bin");
        qunsetenv("GST_PLUGIN_SYSTEM_PATH_1_0");
        startup::prepareEnvironment(app.path());
        QCOMPARE(qgetenv("PATH"), (app.path() + ":/usr/bin").toLocal8Bit());
        // A second call prepends again without looking for duplicates: "/usr/bin" becomes
        // app:/usr/bin, then app:app:/usr/bin.
        startup::prepareEnvironment(app.path());
        QCOMPARE(qgetenv("PATH"), (app.path() + ":" + app.path() + ":/usr/bin").toLocal8Bit());
        // The temporary folder holds no gstreamer tree, so the plugin variables must stay unset.
        QVERIFY(!qEnvironmentVariableIsSet("GST_PLUGIN_SYSTEM_PATH_1_0"));
        QVERIFY(!qEnvironmentVariableIsSet("GST_PLUGIN_PATH_1_0"));
    }

    void bundledFrameworkTreeSetsTheFourVariables() {
        QTemporaryDir app;
        // The presence of this folder is what separates this case from the previous one and makes
        // the variables appear.
        QVERIFY(QDir(app.path()).mkpath("gstreamer/lib/gstreamer-1.0"));
        const QByteArray savedPath = qgetenv("PATH");
        startup::prepareEnvironment(app.path());
        const QString g = app.path() + "/gstreamer";
        QCOMPARE(qgetenv("GST_PLUGIN_SYSTEM_PATH_1_0"), (g + "/lib/gstreamer-1.0").toUtf8());
        // qgetenv returns an empty array for an unset variable as well as an empty one, so this
        // check is needed to prove the variable exists and is empty.
        QVERIFY(qEnvironmentVariableIsSet("GST_PLUGIN_PATH_1_0"));
        QCOMPARE(qgetenv("GST_PLUGIN_PATH_1_0"), QByteArray());
        QCOMPARE(qgetenv("GIO_MODULE_DIR"), (g + "/lib/gio/modules").toUtf8());
        QCOMPARE(qgetenv("GST_PLUGIN_SCANNER"), (g + "/libexec/gstreamer-1.0/gst-plugin-scanner").toUtf8());
        for (const char* v :
             {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_PATH_1_0", "GIO_MODULE_DIR", "GST_PLUGIN_SCANNER"})
            qunsetenv(v);
        qputenv("PATH", savedPath);
    }

    void styleSheetIsTheWholeStringInOrder() {
        const QString sheet = startup::styleSheet();
        // Any edit that changes the sheet's length must update this count too.
        QCOMPARE(sheet.size(), 1804);
        QVERIFY(sheet.startsWith("QMainWindow,QWidget{background:#0e1724;color:#eaf2fa;font-family:'DejaVu Sans';"));
        // The leading brace closes the rule before, which proves the selector starts here and is
        // not the tail of a longer one.
        QVERIFY(sheet.contains("}QPushButton#take{background:#bd304d;color:white;font-weight:800;}"));
        // States that read at a glance: checked buttons, compact buttons
        // without the padding, check marks and disabled controls.
        QVERIFY(sheet.contains("}QPushButton:hover{background:#30618b;}"
                               "QPushButton:checked{background:#1e72b8;color:white;border:1px solid #65b0ed;}"
                               "QPushButton:disabled{"));
        QVERIFY(sheet.contains("}QPushButton[compact=\"true\"]{padding:0;}"));
        QVERIFY(sheet.contains("}QCheckBox::indicator,QAbstractItemView::indicator{width:14px;height:14px;"
                               "border:1px solid #65b0ed;border-radius:3px;background:#0e1724;}"));
        QVERIFY(sheet.contains("}QLineEdit:disabled,QComboBox:disabled,QPlainTextEdit:disabled{"
                               "color:#708196;background:#192635;border:1px solid #31465f;}"));
        QVERIFY(sheet.contains(
            "}QSlider::handle:horizontal{width:16px;background:#65b0ed;margin:-5px 0;border-radius:8px;}"));
        QVERIFY(sheet.endsWith("QTabBar::scroller{width:28px;}"));
        QVERIFY(!sheet.contains(' ' + QString("{")));
    }

    // The family the sheet names is the installed one itself, not a
    // stand-in the font configuration picked for a missing family.
    void styleSheetFontIsInstalled() {
        QWidget widget;
        widget.setStyleSheet(startup::styleSheet());
        // Polishing applies the sheet's font without showing the widget; until then font() could
        // still give the default.
        widget.ensurePolished();
        QCOMPARE(widget.font().family(), QString("DejaVu Sans"));
        // font() only repeats the requested family, while QFontInfo reports the one actually
        // matched.
        QCOMPARE(QFontInfo(widget.font()).family(), QString("DejaVu Sans"));
    }

    void styleSheetKeepsItsColours() {
        const QSet<QString> palette = {"#0e1724", "#eaf2fa", "#31465f", "#1a2a3d", "#476789", "#1e72b8",
                                       "#234363", "#426c95", "#30618b", "#708196", "#192635", "#bd304d",
                                       "#2b2f3a", "#d9e2ee", "#59637a", "#192b40", "#245b8b", "#36516d",
                                       "#17273a", "#29a782", "#304963", "#65b0ed"};
        QSet<QString> used;
        const QRegularExpression colour("#[0-9a-f]{6}");
        for (const auto& match : colour.globalMatch(startup::styleSheet())) used.insert(match.captured());
        // The check runs one way: a colour outside the palette fails, but a palette entry the
        // sheet no longer uses passes.
        QCOMPARE(used - palette, QSet<QString>());
    }

    void throwingWindowShowsTheFailureDialogInEnglishAndExitsOne() {
        // language() hands out a reference, so this assignment changes the language for the whole
        // process; the last line sets Spanish for whatever runs next.
        orvessa_i18n::language() = "en";
        QString title, text;
        // The critical box answered with OK as soon as it is shown.
        Dialogs dialogs;
        dialogs.message = [&](QMessageBox& box) {
            title = box.windowTitle();
            text = box.text();
            return box.button(QMessageBox::Ok);
        };
        // The factory throws before any window exists. The Spanish exception text must reach the
        // dialog in English, and the failure must come back as exit code 1 and not as an
        // exception.
        const int code = startup::runGuarded(
            []() -> std::unique_ptr<QWidget> { throw std::runtime_error("Imagen inválida o demasiado grande"); },
            dialogs);
        QCOMPARE(code, 1);
        QCOMPARE(title, QString("Sorvanta could not start"));
        QCOMPARE(text, QString("Invalid or too large image"));
        orvessa_i18n::language() = "es";
    }
};

SORVANTA_TEST_MAIN(StartupTest, Offscreen)
#include "tst_startup.moc"
