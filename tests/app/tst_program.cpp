// Starts the real studio program under the test session's X display and
// checks what an operator would see first: the window and the start banner.
#include "support/TestMain.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    void startsShowsItsWindowAndLogsTheBanner() {
#ifndef SORVANTA_EXECUTABLE
        QSKIP("built without the program");
#else
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs the test session's X display");
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("QT_QPA_PLATFORM", "xcb");
        // A finished first run, so no wizard stands in front of the window.
        QDir().mkpath(home.path() + "/config/Brenmoor");
        QFile conf(home.path() + "/config/Brenmoor/OrvessaStudio.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nonboarding_complete=true\nlanguage=es\n");
        conf.close();
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(SORVANTA_EXECUTABLE, {});
        QVERIFY(program.waitForStarted(10000));
        const QString log = home.path() + "/data/Brenmoor/OrvessaStudio/Sorvanta.log";
        // The window exists once the first tick has composed (DIAG needs 90
        // camera frames); wait for the camera's first picture line instead.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 15000);
        QByteArray text;
        QTRY_VERIFY_WITH_TIMEOUT((text =
                                      [&] {
                                          QFile f(log);
                                          f.open(QIODevice::ReadOnly);
                                          return f.readAll();
                                      }())
                                     .contains("Cámara: primer cuadro recibido."),
                                 20000);
        QVERIFY2(text.split('\n').first().endsWith("  === Inicio Sorvanta 0.4.0 ==="), text.left(200).constData());
        QCOMPARE(program.state(), QProcess::Running);
        // This program's window is mapped on the display under its title.
        // Other tests share the display, so the window is told apart by its
        // _NET_WM_PID.
        QString described;
        auto viewable = [&] {
            QProcess tree;
            tree.start("xwininfo", {"-root", "-tree"});
            tree.waitForFinished(10000);
            for (const QString& line : QString::fromUtf8(tree.readAllStandardOutput()).split('\n')) {
                if (!line.contains(QString::fromUtf8("\"Sorvanta · Brenmoor\""))) continue;
                const QString id = line.trimmed().section(' ', 0, 0);
                QProcess prop;
                prop.start("xprop", {"-id", id, "_NET_WM_PID"});
                prop.waitForFinished(10000);
                if (!prop.readAllStandardOutput().trimmed().endsWith(" " + QByteArray::number(program.processId())))
                    continue;
                QProcess info;
                info.start("xwininfo", {"-id", id});
                info.waitForFinished(10000);
                described = QString::fromUtf8(info.readAllStandardOutput());
                if (described.contains("Map State: IsViewable")) return true;
            }
            return false;
        };
        // Seen mapped once is enough: the check itself is not repeated after that.
        bool mapped = false;
        QTRY_VERIFY2_WITH_TIMEOUT((mapped = mapped || viewable()), qPrintable(described), 20000);
        program.terminate();
        QVERIFY(program.waitForFinished(15000));
#endif
    }
};

SORVANTA_TEST_MAIN(ProgramTest, Offscreen)
#include "tst_program.moc"
