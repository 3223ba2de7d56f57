// Starts the real studio program under the test session's X display and
// checks what an operator would see first: the window and the start banner,
// and on a first start the welcome wizard over the window.
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>
#include <optional>

namespace {

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One top-level window of a program on the display, found by its title.
struct XWindow {
    QString id;  // "0x…"
    bool viewable = false;
    QString described;  // xwininfo's description
};

// The windows titled `title` that belong to process `pid`. Other tests share
// the display, so windows are told apart by their _NET_WM_PID.
QList<XWindow> windowsOf(qint64 pid, const QString& title) {
    QList<XWindow> found;
    for (const QString& line : run("xwininfo", {"-root", "-tree"}).split('\n')) {
        if (!line.contains("\"" + title + "\"")) continue;
        const QString id = line.trimmed().section(' ', 0, 0);
        if (!run("xprop", {"-id", id, "_NET_WM_PID"}).trimmed().endsWith(" " + QString::number(pid))) continue;
        XWindow w{id, false, run("xwininfo", {"-id", id})};
        w.viewable = w.described.contains("Map State: IsViewable");
        found << w;
    }
    return found;
}

#ifdef SORVANTA_EXECUTABLE
const QString kProgram = SORVANTA_EXECUTABLE;
#else
const QString kProgram;  // built without the program
#endif
const QString kStudioTitle = QString::fromUtf8("Sorvanta · Brenmoor");
const QString kWizardTitle = QString::fromUtf8("Bienvenido a Sorvanta");

// One start of the program in `home`, ended when this goes.
class Start {
public:
    QProcess program;
    QString log;

    // `locale`, when given, is the desktop's (LC_ALL); the test's own otherwise.
    // `gstDebug`, when given, is the framework's GST_DEBUG; what it prints
    // on the terminal is thrown away (a detailed level prints a great deal).
    explicit Start(const QString& home, const QString& locale = {}, const QString& gstDebug = {})
        : log(home + "/data/Brenmoor/OrvessaStudio/Sorvanta.log") {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!locale.isEmpty()) env.insert("LC_ALL", locale);
        if (!gstDebug.isEmpty()) {
            env.insert("GST_DEBUG", gstDebug);
            program.setStandardErrorFile(QProcess::nullDevice());
        }
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.start(kProgram, {});
    }
    ~Start() {
        if (program.state() == QProcess::NotRunning) return;
        program.terminate();
        if (!program.waitForFinished(15000)) program.kill();
    }
    QByteArray logText() const {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // For a failed wait: whether the program still runs, what it wrote to
    // the terminal and the end of its log.
    QString report() {
        const QString state = program.state() == QProcess::NotRunning
                                  ? QString("exited with %1").arg(program.exitCode())
                                  : QString("running");
        return QString("program %1; terminal: %2; log: %3")
            .arg(state, QString::fromUtf8(program.readAllStandardError().right(2000)),
                 QString::fromUtf8(logText().right(3000)));
    }
    // A window of this start titled `title` that is mapped, if any.
    std::optional<XWindow> viewable(const QString& title) const {
        for (const XWindow& w : windowsOf(program.processId(), title))
            if (w.viewable) return w;
        return std::nullopt;
    }
};

void writeSettings(const QString& home, const QString& text) {
    QDir().mkpath(home + "/config/Brenmoor");
    QFile conf(home + "/config/Brenmoor/OrvessaStudio.conf");
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(text.toUtf8());
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (kProgram.isEmpty()) QSKIP("built without the program");
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs the test session's X display");
    }

    void startsShowsItsWindowAndLogsTheBanner() {
        QTemporaryDir home;
        // A finished first run, so no wizard stands in front of the window.
        writeSettings(home.path(), "[General]\nonboarding_complete=true\nlanguage=es\n");
        Start start(home.path());
        QVERIFY(start.program.waitForStarted(10000));
        // The window exists once the first tick has composed (DIAG needs 90
        // camera frames); wait for the camera's first picture line instead.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(start.log), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(start.logText().contains("Cámara: primer cuadro recibido."),
                                  qPrintable(start.report()), 20000);
        const QByteArray text = start.logText();
        QVERIFY2(text.split('\n').first().endsWith("  === Inicio Sorvanta 0.4.0 ==="), text.left(200).constData());
        QCOMPARE(start.program.state(), QProcess::Running);
        // Seen mapped once is enough: the check itself is not repeated after that.
        std::optional<XWindow> studio;
        QTRY_VERIFY2_WITH_TIMEOUT((studio = studio ? studio : start.viewable(kStudioTitle)).has_value(),
                                  qPrintable(start.report()), 20000);
        // The desktop ties the window to its entry (name, icon) by the class.
        QFile entry(SORVANTA_SOURCE_DIR "/packaging/sorvanta.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString wmClass = QString::fromUtf8(entry.readAll()).section("StartupWMClass=", 1).section('\n', 0, 0);
        QVERIFY(!wmClass.isEmpty());
        const QString classes = run("xprop", {"-id", studio->id, "WM_CLASS"}).trimmed();
        QVERIFY2(classes.endsWith(", \"" + wmClass + "\""), qPrintable(classes));
        start.program.terminate();
        QVERIFY(start.program.waitForFinished(15000));
    }

    void aTerminationSignalClosesTheStudioWithExitCodeZero_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM (logout, shutdown, a service manager)") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT (Ctrl+C in a terminal)") << int(SIGINT) << "SIGINT";
        QTest::newRow("SIGHUP (the terminal went away)") << int(SIGHUP) << "SIGHUP";
    }
    void aTerminationSignalClosesTheStudioWithExitCodeZero() {
        QFETCH(int, number);
        QFETCH(QString, name);
        QTemporaryDir home;
        writeSettings(home.path(), "[General]\nonboarding_complete=true\nlanguage=es\n");
        Start start(home.path());
        QVERIFY(start.program.waitForStarted(10000));
        QTRY_VERIFY2_WITH_TIMEOUT(start.logText().contains("Cámara: primer cuadro recibido."),
                                  qPrintable(start.report()), 30000);
        ::kill(pid_t(start.program.processId()), number);
        QVERIFY2(start.program.waitForFinished(30000), qPrintable(start.report()));
        QCOMPARE(start.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(start.program.exitCode(), 0);
        QVERIFY2(start.logText().contains(
                     QString::fromUtf8("Señal %1: el estudio se cierra sin preguntar").arg(name).toUtf8()),
                 qPrintable(start.report()));
        // Closed as the window's close does: the studio was saved once more.
        QVERIFY(QFile::exists(home.path() + "/data/Brenmoor/OrvessaStudio/studio.json"));
    }

    void detailedFrameworkLinesLeaveTheStudioWorking_data() {
        QTest::addColumn<QString>("levels");
        QTest::newRow("debug") << "*:5";
        QTest::newRow("log") << "*:6";
    }
    // At the framework's detailed levels its log hooks are entered again
    // while they format a message: the window still opens, the camera's
    // pictures go on through the ticks.
    void detailedFrameworkLinesLeaveTheStudioWorking() {
        QFETCH(QString, levels);
        QTemporaryDir home;
        writeSettings(home.path(), "[General]\nonboarding_complete=true\nlanguage=es\n");
        Start start(home.path(), {}, levels);
        QVERIFY(start.program.waitForStarted(10000));
        std::optional<XWindow> studio;
        QTRY_VERIFY2_WITH_TIMEOUT((studio = studio ? studio : start.viewable(kStudioTitle)).has_value(),
                                  qPrintable(start.report()), 60000);
        // The tick's diagnostic line comes after 90 camera pictures.
        QTRY_VERIFY2_WITH_TIMEOUT(start.logText().contains("  DIAG "), qPrintable(start.report()), 60000);
        QVERIFY(start.logText().contains("  GST "));
        QCOMPARE(start.program.state(), QProcess::Running);
    }

    void firstStartWelcomesOverTheStudioUntilFinished() {
        QTemporaryDir home;
        {
            // A fresh home on a Spanish desktop.
            Start first(home.path(), "es_ES.UTF-8");
            QVERIFY(first.program.waitForStarted(10000));
            std::optional<XWindow> wizard, studio;
            QTRY_VERIFY2_WITH_TIMEOUT((wizard = wizard ? wizard : first.viewable(kWizardTitle)).has_value(),
                                      qPrintable(first.report()), 30000);
            QTRY_VERIFY2_WITH_TIMEOUT((studio = studio ? studio : first.viewable(kStudioTitle)).has_value(),
                                      qPrintable(first.report()), 20000);
            // Over the studio: the wizard is the studio window's dialog.
            const QString transientFor = run("xprop", {"-id", wizard->id, "WM_TRANSIENT_FOR"});
            QVERIFY2(transientFor.trimmed().endsWith(" " + studio->id), qPrintable(transientFor + " " + studio->id));
        }
        // Killed with the wizard open: nothing was stored. Finished instead,
        // it would have stored this.
        {
            QSettings conf(home.path() + "/config/Brenmoor/OrvessaStudio.conf", QSettings::IniFormat);
            QVERIFY(!conf.contains("onboarding_complete"));
            conf.setValue("onboarding_complete", true);
        }
        Start second(home.path(), "es_ES.UTF-8");
        QVERIFY(second.program.waitForStarted(10000));
        std::optional<XWindow> studio;
        QTRY_VERIFY2_WITH_TIMEOUT((studio = studio ? studio : second.viewable(kStudioTitle)).has_value(),
                                  qPrintable(second.report()), 30000);
        // The wizard would have been opened by a call the constructor posts,
        // before the first tick; the camera's first picture comes from a
        // later tick, so by then a wizard window would exist.
        QTRY_VERIFY2_WITH_TIMEOUT(second.logText().contains("Cámara: primer cuadro recibido."),
                                  qPrintable(second.report()), 20000);
        QVERIFY(windowsOf(second.program.processId(), kWizardTitle).isEmpty());
    }
};

SORVANTA_TEST_MAIN(ProgramTest, Offscreen)
#include "tst_program.moc"
