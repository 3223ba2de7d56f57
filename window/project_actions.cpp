// "Abrir proyecto" / "Guardar proyecto": the window's side of project files.
// GUI thread; old sources go to the teardown tasks.
#include "window/StudioWindow.h"

#include "base/withSuffix.h"
#include "media/Media.h"
#include "project/ProjectFile.h"

#include <QSlider>

// Saves both scene lists and a few controls to a project file and restores them. Each save ends in
// saveProjectTo, which writes what currentProject collects; opening goes through loadProject,
// which reads the file and has applyProject swap it in. projectPath is set only after that, and
// quickSave reuses it.
void StudioWindow::project(bool save) {
    ProjectFile::checkOutputsStopped(outputsExist());
    if (save)
        saveProject();
    else
        openProject();
}

ProjectFile StudioWindow::currentProject() const {
    ProjectFile file;
    // Only the orientation is kept, not the size: 1080 x 1920 gives true, 1920 x 1080 false.
    file.vertical = format.width() < format.height();
    file.scenes = scenes[0];
    file.hall = scenes[1];
    file.current = current[0];
    file.currentHall = current[1];
    // Band and title come from the controls, not from what is on air.
    file.band = bandCheck->isChecked();
    file.title = titleEdit->text();
    file.gain = gainSlider->value();
    return file;
}

void StudioWindow::saveProject() {
    const QString path = dialogs.saveFile(this, T("Guardar proyecto"), projectPath, T(ProjectFile::fileFilter));
    if (path.isEmpty()) return;
    saveProjectTo(path);
}

void StudioWindow::quickSave() {
    ProjectFile::checkOutputsStopped(outputsExist());
    if (projectPath.isEmpty())
        saveProject();
    else
        saveProjectTo(projectPath);
}

void StudioWindow::saveProjectTo(QString path) {
    // A name typed without the extension would not show in "Abrir proyecto".
    path = withSuffix(path, ".orvessa");
    // Runs before projectPath changes, so if it throws, the window keeps its former path and is
    // not marked saved.
    currentProject().save(path);
    projectPath = path;
    markProjectSaved();
    notify(T(ProjectFile::doneStatus));
}

void StudioWindow::openProject() {
    const QString path = dialogs.openFile(this, T("Abrir proyecto"), T(ProjectFile::fileFilter));
    if (path.isEmpty()) return;
    loadProject(path);
}

void StudioWindow::loadProject(const QString& path) {
    const QStringList problems = applyProject(ProjectFile::read(path));  // throws before anything changes
    // Problems are shown but do not stop the load.
    if (!problems.isEmpty()) showWarning(dialogs, this, T("Abrir proyecto"), problems.join('\n'));
    projectPath = path;
    markProjectSaved();
    notify(T(ProjectFile::doneStatus));
}

QStringList StudioWindow::applyProject(ProjectFile file) {
    // Comes before the layers are opened, because the screen opener takes its size from `format`.
    formatBox->setCurrentIndex(file.vertical ? 1 : 0);
    LayerOpeners openers;
    openers.image = [](const QString& p) { return decodeImage(p); };
    openers.video = [this](const QString& uri) { return openMedia(uri); };
    openers.screen = [this] {
        return std::make_shared<Media>(format.width(), format.height(), nullptr, "", false, true);
    };
    const QStringList problems = file.warnings + file.openLayers(openers);
    // The old layers hand over their sources before the assignments below overwrite them.
    for (auto& list : scenes)
        for (SceneDef& s : list)
            for (Layer& layer : s.layers) retireMedia(std::move(layer.media));
    scenes[0] = std::move(file.scenes);
    scenes[1] = std::move(file.hall);
    // Taken as read; scene() clamps the index and fills an empty list.
    current[0] = file.current;
    current[1] = file.currentHall;
    // Both Programs go black, so opening a project puts none of its scenes on air.
    replaceProgram(streamProgram, SceneDef());
    replaceProgram(hallProgram, SceneDef());
    programTitle.clear();
    programBand = false;
    // Ends a fade that was still running, so no picture of the former project is mixed in.
    fade = 1.0;
    fadeFrom = QImage();
    resetUndo();  // the steps before belong to other scenes
    refreshSceneList();
    bandCheck->setChecked(file.band);
    titleEdit->setText(file.title);
    gainSlider->setValue(file.gain);
    return problems;
}
