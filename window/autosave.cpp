// The studio kept across crashes and power cuts: every `autosaveMs` the
// whole studio state is built (a few kilobytes of JSON, no pictures) and,
// when it differs from what was last written, saved atomically to
// "studio.json" in the data folder; closing saves once more. Start-up
// (app/main.cpp) restores it with both Programs off air, as opening a
// project does. A crash loses at most the last `autosaveMs` of editing.
// The timer's rounds write on a worker thread, one write at a time: the
// atomic save flushes the file to the disk, and while the recording writes
// that flush can take long enough to cost the outputs frames. The closing
// save waits for that write, then writes on this thread.
// Also here: the question on closing about an open project's unsaved
// changes. "Descartar" writes the studio with the project as last saved or
// opened, so the next start shows that, not the changes left behind.
// GUI thread only, but for the worker's write.
#include "window/StudioWindow.h"

#include "output/SrtAddress.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QStandardPaths>

#include <chrono>

namespace {

constexpr int stateVersion = 1;

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QByteArray projectHash(const QJsonObject& project) {
    return QCryptographicHash::hash(compact(project), QCryptographicHash::Sha256).toHex();
}

// The audio input choice: the two fixed entries by position, devices by
// name (their position changes when devices come and go).
QJsonObject audioChoice(const QComboBox* box) {
    return {{"index", box->currentIndex()}, {"name", box->currentText()}};
}

void restoreAudioChoice(QComboBox* box, const QJsonObject& choice) {
    const int index = choice.value("index").toInt(0);
    if (index == 0 || index == 1) {
        box->setCurrentIndex(index);
        return;
    }
    const int found = box->findText(choice.value("name").toString());
    if (found >= 0) box->setCurrentIndex(found);
}

}  // namespace

QString StudioWindow::studioStatePath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + "/studio.json";
}

void StudioWindow::startAutosave() {
    stateWriter = writeAtomically;
    bool ok = false;
    const int shortened = qEnvironmentVariableIntValue("SORVANTA_AUTOSAVE_MS", &ok);
    if (ok && shortened > 0) autosaveMs = shortened;
    autosaveTimer.setInterval(autosaveMs);
    connect(&autosaveTimer, &QTimer::timeout, this, [this] { autosaveInBackground(); });
    autosaveTimer.start();
}

QJsonObject StudioWindow::studioState() const {
    QJsonArray servers;
    for (const Destination& d : destinations) servers.append(SrtAddress::takePassphrase(d.server->text()));
    return {
        {"version", stateVersion},    {"project", currentProject().toJson()},
        {"servers", servers},         {"audio", audioChoice(audioBox)},
        {"projectPath", projectPath}, {"projectBaseline", QString::fromLatin1(projectBaseline)},
    };
}

void StudioWindow::autosaveNow() {
    writeStateNow(studioState());
}

void StudioWindow::writeStateNow(const QJsonObject& stateObject) {
    collectAutosave(true);  // an older state must not land after this one
    const QByteArray state = compact(stateObject);
    if (state == savedState) return;
    noteAutosave(stateWriter(studioStatePath(), state), state);
}

void StudioWindow::autosaveSavedProject() {
    QJsonObject saved = projectSaved;
    if (saved.isEmpty()) {
        // Restored with changes after a crash: the file is the saved project.
        try {
            saved = ProjectFile::read(projectPath).toJson();
        } catch (const std::exception& error) {
            logLine(QString("Descartar: no se pudo leer %1 (%2); el estudio se guarda como está")
                        .arg(projectPath, QString::fromUtf8(error.what())));
            autosaveNow();
            return;
        }
    }
    QJsonObject state = studioState();
    state.insert("project", saved);
    writeStateNow(state);
}

void StudioWindow::autosaveInBackground() {
    if (!collectAutosave(false)) return;
    const QByteArray state = compact(studioState());
    if (state == savedState) return;
    autosaveWrite.state = state;
    autosaveWrite.done = std::async(
        std::launch::async, [write = stateWriter, path = studioStatePath(), state] { return write(path, state); });
}

bool StudioWindow::collectAutosave(bool wait) {
    if (!autosaveWrite.done.valid()) return true;
    if (!wait && autosaveWrite.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    noteAutosave(autosaveWrite.done.get(), autosaveWrite.state);
    return true;
}

void StudioWindow::noteAutosave(bool written, const QByteArray& state) {
    if (written) {
        savedState = state;
        return;
    }
    // Tried again on the next round; the last complete file stays.
    logLine("Autoguardado: no se pudo escribir " + studioStatePath());
}

bool StudioWindow::restoreStudio() {
    QFile file(studioStatePath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.read(ProjectFile::maxBytes + 1);
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    ProjectFile project;
    try {
        if (bytes.size() > ProjectFile::maxBytes || root.value("version").toInt() != stateVersion)
            throw std::runtime_error("Proyecto inválido");
        project = ProjectFile::fromJson(root.value("project").toObject());
    } catch (const std::exception& error) {
        // Kept aside, not overwritten by the next round: the operator's
        // scenes may still be readable in it.
        logLine(QString("Autoguardado ilegible (%1); se guarda como studio.json.bad").arg(error.what()));
        file.close();
        QFile::remove(studioStatePath() + ".bad");
        QFile::rename(studioStatePath(), studioStatePath() + ".bad");
        return false;
    }
    const QStringList problems = applyProject(std::move(project));
    const QJsonArray servers = root.value("servers").toArray();
    for (int i = 0; i < Destination::count && i < servers.size(); ++i)
        if (!servers[i].toString().trimmed().isEmpty()) destinations[i].server->setText(servers[i].toString());
    restoreAudioChoice(audioBox, root.value("audio").toObject());
    projectPath = root.value("projectPath").toString();
    projectBaseline = root.value("projectBaseline").toString().toLatin1();
    projectSaved = projectUnsaved() ? QJsonObject() : currentProject().toJson();
    savedState = compact(studioState());
    QStringList names[2];
    for (int p = 0; p < 2; ++p)
        for (const SceneDef& s : scenes[p]) names[p] << s.name;
    logLine("Autoguardado recuperado: " + names[0].join(", ") + " | " + names[1].join(", "));
    if (!problems.isEmpty()) showWarning(dialogs, this, T("Sesión anterior"), problems.join('\n'));
    notify(T("Escenas de la sesión anterior recuperadas. Ambos Programas empiezan fuera del aire."));
    return true;
}

void StudioWindow::markProjectSaved() {
    projectSaved = currentProject().toJson();
    projectBaseline = projectHash(projectSaved);
}

bool StudioWindow::projectUnsaved() const {
    return !projectPath.isEmpty() && projectHash(currentProject().toJson()) != projectBaseline;
}

StudioWindow::ProjectChoice StudioWindow::settleProject() {
    if (!projectUnsaved()) return ProjectChoice::Keep;
    QMessageBox box(QMessageBox::Question, T("Cerrar"),
                    T("El proyecto tiene cambios sin guardar. ¿Guardarlos antes de cerrar?") + "\n" + projectPath,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    QAbstractButton* pressed = dialogs.message(box);
    // Closed by a signal: the changes stay in the autosave, as after a crash.
    if (!askOnClose) return ProjectChoice::Keep;
    if (pressed == box.button(QMessageBox::Discard)) return ProjectChoice::Discard;
    if (pressed != box.button(QMessageBox::Save)) return ProjectChoice::Cancel;  // Cancel, or the box closed
    try {
        // Written to its own path: no dialog, and allowed while outputs run
        // (writing a file does not disturb them).
        currentProject().save(projectPath);
    } catch (const std::exception& error) {
        reportFailure(error.what());
        return ProjectChoice::Cancel;
    }
    markProjectSaved();
    return ProjectChoice::Keep;
}
