// Closing the studio: one routine for the operator's close (with its
// questions), a termination signal and the end of the desktop session
// (without them). Outputs stop first, the recording finishing its file;
// then an open project with changes is settled; then the studio is saved,
// the hall screens hidden and the event loop ended, so no other window
// keeps the process alive. GUI thread.
#include "window/StudioWindow.h"

#include "ui/Picture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScopeGuard>
#include <QSessionManager>

void StudioWindow::closeEvent(QCloseEvent* event) {
    if (closeStudio())
        event->accept();
    else
        event->ignore();
}

void StudioWindow::watchSessionEnd() {
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        closeWithoutQuestions("Fin de la sesión del escritorio: el estudio se cierra sin preguntar");
    });
    // The loop ending any other way (a quit from outside the window) still
    // finishes the recording's file.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible()) closeWithoutQuestions("Fin del programa: el estudio se cierra sin preguntar");
    });
}

void StudioWindow::closeWithoutQuestions(const QString& reason) {
    logLine(reason);
    askOnClose = false;
    if (closing) {
        // A close is waiting for the operator's answer: the question goes
        // and that close goes on as if answered.
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
        return;
    }
    close();
    askOnClose = true;  // for a window shown again (tests); the close has run
}

bool StudioWindow::closeStudio() {
    if (closing) return false;
    closing = true;
    const auto done = qScopeGuard([this] {
        closing = false;
        askOnClose = true;
    });
    // A question closed by a signal counts as answered: askOnClose is false by then.
    if (askOnClose && outputsExist() &&
        !askYesNo(dialogs, this, T("Cerrar"), T("Hay salidas activas. ¿Detenerlas y cerrar?")) && askOnClose)
        return false;
    // The answer holds from here on: the outputs stop before anything else is asked.
    stopOutputs();
    const ProjectChoice choice = askOnClose ? settleProject() : ProjectChoice::Keep;
    if (choice == ProjectChoice::Cancel) return false;
    timer.stop();
    autosaveTimer.stop();
    translation.stop();
    if (choice == ProjectChoice::Discard)
        autosaveSavedProject();
    else
        autosaveNow();
    rememberPlacement();
    hallWindow->hide();
    QCoreApplication::quit();  // does nothing outside the event loop (tests)
    return true;
}

void StudioWindow::stopOutputs() {
    if (recording) {
        finishRecording();
        if (recording->ok)  // no end of stream within the 5 s
            logLine("Grabación: sin fin de archivo tras 5 s; el archivo puede quedar incompleto");
        else
            notify(Destination::recordingEndText(*recording));
        showOutputSummary(OutputSummary::ofRecording(*recording));
        retire(std::move(recording));
        recordButton->setText(T("● Grabar"));
    }
    for (Destination& d : destinations)
        if (d.sending()) stopDestination(d);
    stopHallFeed();
    lockFormat();
}
