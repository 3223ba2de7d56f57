// The operator's side of the outputs: four destinations, the recording, the
// keys, the format lock, and the output step of the tick. GUI thread; retired
// outputs are destroyed on teardown tasks.
#include "window/StudioWindow.h"

#include "keys/KeyStore.h"
#include "media/Media.h"
#include "output/Destination.h"
#include "output/Output.h"
#include "output/ProgramAudio.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QSlider>

bool StudioWindow::outputsExist() const {
    if (recording) return true;
    for (const Destination& d : destinations)
        if (d.output) return true;
    return false;
}

void StudioWindow::retire(std::unique_ptr<Output> output) {
    retireMedia(std::move(output));
}

void StudioWindow::lockFormat() {
    const bool locked = outputsExist();
    // Runs on every frame while sending: touch the widget only on a change.
    if (formatBox->isEnabled() == !locked && !formatBox->toolTip().isEmpty()) return;
    formatBox->setEnabled(!locked);
    formatBox->setToolTip(locked ? T("Detén transmisiones y grabación para cambiar el formato")
                                 : T("Horizontal o vertical"));
}

void StudioWindow::stopDestination(Destination& d) {
    retire(std::move(d.output));
    d.button->setText(T("Iniciar"));
    d.status->setText(T("Detenido"));
}

void StudioWindow::destination(unsigned long long index) {
    Destination& d = destinations[index];
    if (d.output) {
        stopDestination(d);
        lockFormat();
        return;
    }
    if (d.key->text().trimmed().isEmpty()) d.key->setText(readSecret(Destination::secretName(d.name)));
    d.output = Destination::startStream(d.name, d.server->text(), d.key->text(), format.width(), format.height(),
                                        Output::PixelOrder::Bgrx);
    d.button->setText(T("Detener"));
    d.status->setText(T("Enviando · confirma recepción en la plataforma"));
    lockFormat();
}

void StudioWindow::startSelected() {
    for (int i = 0; i < Destination::count; ++i) {
        Destination& d = destinations[i];
        if (!d.enabled->isChecked() || d.output) continue;
        try {
            destination(i);
        } catch (const std::exception& error) {
            d.status->setText(T(error.what()));
        }
    }
}

void StudioWindow::stopStreams() {
    for (Destination& d : destinations) stopDestination(d);
    lockFormat();
}

void StudioWindow::toggleRecording() {
    if (recording) {
        if (recording->ok && !recording->finishing) recording->finish();
        recordButton->setText(T("Finalizando..."));
        return;
    }
    const QString path = dialogs.saveFile(this, T("Grabar Programa"), QString(), "WebM (*.webm)");
    if (path.isEmpty()) return;
    recording = Destination::startRecording(path, format.width(), format.height(), Output::PixelOrder::Bgrx);
    recordButton->setText(T("■ Detener grabación"));
    lockFormat();
    notify(T("Grabando Programa y audio seleccionado."));
}

void StudioWindow::saveKeys() {
    for (const Destination& d : destinations)
        if (!storeSecret(Destination::secretName(d.name), d.key->text()))
            throw std::runtime_error("No se pudo guardar en el almacén seguro del sistema");
    notify(T("Claves guardadas en Llavero / Credential Manager."));
}

QWidget* StudioWindow::buildOutputTab() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    for (int i = 0; i < Destination::count; ++i) {
        Destination& d = destinations[i];
        d.name = Destination::presetName(i);
        d.enabled = new QCheckBox(T(d.name.toUtf8().constData()));  // the name itself stays the key's
        d.server = new QLineEdit(Destination::presetServer(i));
        d.key = new QLineEdit;
        d.key->setEchoMode(QLineEdit::Password);
        d.key->setPlaceholderText(T("Clave de transmisión"));
        d.button = button(T("Iniciar"));
        d.status = new QLabel(T("Detenido"));
        grid->addWidget(d.enabled, i, 0);
        grid->addWidget(d.server, i, 1);
        grid->addWidget(d.key, i, 2);
        grid->addWidget(d.button, i, 3);
        grid->addWidget(d.status, i, 4);
        action(d.button, [this, i] { destination(i); });
    }
    auto* startButton = button(T("Iniciar destinos seleccionados"));
    auto* stopButton = button(T("Detener transmisiones"));
    recordButton = button(T("● Grabar"));
    auto* keysButton = button(T("Guardar claves en este equipo"));
    grid->addWidget(startButton, 4, 0, 1, 2);
    grid->addWidget(stopButton, 4, 2);
    grid->addWidget(recordButton, 4, 3);
    grid->addWidget(keysButton, 4, 4);
    action(startButton, [this] { startSelected(); });
    action(stopButton, [this] { stopStreams(); });
    action(recordButton, [this] { toggleRecording(); });
    action(keysButton, [this] { saveKeys(); });
    return page;
}

std::deque<float>* StudioWindow::soundingVideo() {
    for (const Layer& layer : streamProgram.layers)
        if (layer.kind == Layer::Video && layer.visible && layer.sound && layer.media) return &layer.media->audio;
    return nullptr;
}

void StudioWindow::feedOutputs(qint64 frameTime) {
    const std::vector<float> audio =
        mixProgramAudio(inputAudio, voice, soundingVideo(), audioState, originalLevel->value(), voiceLevel->value());
    if (!outputsExist()) return;
    const guint64 clock = guint64(std::max<qint64>(0, frameTime - startTime)) * 1000;
    auto feedOne = [&](Output& output) {
        output.feed(programImage, audio, clock);
        output.poll();
    };
    if (recording) {
        feedOne(*recording);
        if (!recording->ok) {
            notify(Destination::recordingEndText(*recording));
            retire(std::move(recording));
            recordButton->setText(T("● Grabar"));
        }
    }
    for (Destination& d : destinations) {
        if (!d.output) continue;
        feedOne(*d.output);
        if (d.output->ok) continue;
        d.status->setText(Destination::destinationEndText(*d.output));
        retire(std::move(d.output));
        d.button->setText(T("Iniciar"));
    }
    lockFormat();
}

void StudioWindow::finishRecording() {
    if (!recording) return;
    if (recording->ok && !recording->finishing) recording->finish();
    recording->awaitEnd(5000000, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}
