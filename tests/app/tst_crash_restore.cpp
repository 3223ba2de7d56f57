// A crash of the real program, under the test session's X display: the
// program opens a project named on its command line (changing both scene
// lists), its autosave (every 200 ms through SORVANTA_AUTOSAVE_MS) writes
// the studio, the process is killed with SIGKILL, and the next start shows
// the same scenes with both Programs off air.
#include "project/ProjectFile.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

SceneDef scene(int program, const QString& name) {
    SceneDef s = defaultScene(program);
    s.name = name;
    return s;
}

}  // namespace

class CrashRestoreTest : public QObject {
    Q_OBJECT
private slots:
    void scenesComeBackAfterSigkill() {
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
        env.insert("SORVANTA_AUTOSAVE_MS", "200");
        QDir().mkpath(home.path() + "/config/Brenmoor");
        QFile conf(home.path() + "/config/Brenmoor/OrvessaStudio.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nonboarding_complete=true\nlanguage=es\n");
        conf.close();

        ProjectFile project;
        project.scenes = {scene(0, "Bienvenida"), scene(0, "Bautismo"), scene(0, "Despedida")};
        project.scenes[1].layers.push_back(Layer());
        project.scenes[1].layers.back().kind = Layer::Text;
        project.scenes[1].layers.back().text = "Juan y Ana";
        project.hall = {scene(1, QString::fromUtf8("Sala de niños"))};
        project.current = 1;
        const QString projectPath = home.filePath("culto.orvessa");
        project.save(projectPath);

        const QString data = home.path() + "/data/Brenmoor/OrvessaStudio";
        const QString state = data + "/studio.json";
        const QString log = data + "/Sorvanta.log";

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(SORVANTA_EXECUTABLE, {projectPath});
        QVERIFY(first.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(state).contains("Juan y Ana"), 30000);
        first.kill();  // SIGKILL: no closing, no last save
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        QVERIFY(QJsonDocument::fromJson(readAll(state)).isObject());  // written whole or not at all

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(SORVANTA_EXECUTABLE, {});
        QVERIFY(second.waitForStarted(10000));
        const QByteArray restored =
            QString::fromUtf8("Autoguardado recuperado: Bienvenida, Bautismo, Despedida | Sala de niños").toUtf8();
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log).contains(restored), 30000);
        // The operator's message is the next line the program writes; on a
        // busy machine the test may read the log between the two.
        const QByteArray told =
            QString::fromUtf8("UI: Escenas de la sesión anterior recuperadas. Ambos Programas empiezan fuera del aire.")
                .toUtf8();
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log).contains(told), 30000);
        // The scenes are the project's, layer for layer.
        const QJsonObject saved = QJsonDocument::fromJson(readAll(state)).object().value("project").toObject();
        QCOMPARE(saved.value("current").toInt(), 1);
        QCOMPARE(saved.value("scenes").toArray().at(1).toObject(), project.scenes[1].toJson());
        QCOMPARE(second.state(), QProcess::Running);
        second.kill();
        QVERIFY(second.waitForFinished(15000));
#endif
    }
};

SORVANTA_TEST_MAIN(CrashRestoreTest, Offscreen)
#include "tst_crash_restore.moc"
