// The operator's side of the outputs: four destinations, the recording, the
// keys, the format lock, and the output step of the tick. GUI thread; retired
// outputs are destroyed on teardown tasks.
#include "window/StudioWindow.h"

#include "base/withSuffix.h"
#include "keys/KeyStore.h"
#include "media/Media.h"
#include "output/Destination.h"
#include "output/Output.h"
#include "output/ProgramAudio.h"
#include "output/RecordingFormat.h"
#include "output/SrtAddress.h"
#include "ui/TextFit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRandomGenerator>
#include <QSlider>

bool StudioWindow::outputsExist() const {
    if (recording) return true;
    for (const Destination& d : destinations)
        if (d.sending()) return true;  // a wait for a reconnection keeps the format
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

namespace {

// An SRT passphrase typed into the server field goes to the key field: the
// server text is saved with the studio, the key field never is.
void movePassphraseToKey(Destination& d) {
    QString passphrase;
    const QString server = SrtAddress::takePassphrase(d.server->text(), &passphrase);
    if (passphrase.isEmpty()) return;
    d.server->setText(server);
    d.key->setText(passphrase);
}

}  // namespace

void StudioWindow::stopDestination(Destination& d) {
    retire(d.stop());
    d.button->setText(T("Iniciar"));
    d.status->setText(T("Detenido"));
}

void StudioWindow::destination(unsigned long long index) {
    Destination& d = destinations[index];
    if (d.sending()) {
        stopDestination(d);
        lockFormat();
        return;
    }
    movePassphraseToKey(d);
    if (d.key->text().trimmed().isEmpty()) d.key->setText(readSecret(Destination::secretName(d.name)));
    d.start(format.width(), format.height(), Output::PixelOrder::Bgrx, &encoding);
    d.button->setText(T("Detener"));
    d.status->setText(T("Enviando · confirma recepción en la plataforma"));
    lockFormat();
}

void StudioWindow::startSelected() {
    for (int i = 0; i < Destination::count; ++i) {
        Destination& d = destinations[i];
        if (!d.enabled->isChecked() || d.sending()) continue;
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
    const RecordingFormat kind = recording_format::fromSetting(settings.value(recording_format::settingKey).toString());
    // A name typed without the format's extension gets it, so players and file managers know the file.
    const QString path =
        withSuffix(dialogs.saveFile(this, T("Grabar Programa"), QString(), recording_format::dialogFilter(kind)),
                   recording_format::suffix(kind));
    if (path.isEmpty()) return;
    recording =
        Destination::startRecording(path, format.width(), format.height(), Output::PixelOrder::Bgrx, &encoding, kind);
    recordButton->setText(T("■ Detener grabación"));
    lockFormat();
    const QString space = Destination::watchRecordingSpace(*recording, monotonicClock());
    notify(T("Grabando Programa y audio seleccionado.") + (space.isEmpty() ? QString() : " " + space));
    openTranscript(path);
}

namespace {

// The recording's format, kept in `settings` as it is chosen and read by the
// record button when a recording starts (one running keeps its own).
QComboBox* recordingFormatBox(QSettings& settings) {
    auto* box = new QComboBox;
    box->setObjectName("recordingFormat");
    for (RecordingFormat kind : {RecordingFormat::Webm, RecordingFormat::Mkv})
        box->addItem(T(recording_format::label(kind)), recording_format::settingValue(kind));
    const QString kept = recording_format::settingValue(
        recording_format::fromSetting(settings.value(recording_format::settingKey).toString()));
    box->setCurrentIndex(box->findData(kept));
    // Narrow in the header row; the list shows the whole names.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(10);
    QObject::connect(box, &QComboBox::currentIndexChanged, box,
                     [box, &settings] { settings.setValue(recording_format::settingKey, box->currentData()); });
    return box;
}

}  // namespace

void StudioWindow::addOutputControls(QHBoxLayout* row) {
    auto* startButton = button(T("Iniciar destinos seleccionados"));
    auto* stopButton = button(T("Detener transmisiones"));
    recordButton = button(T("● Grabar"));
    fitTexts(recordButton, inBothLanguages({"● Grabar", "■ Detener grabación", "Finalizando..."}));
    for (QPushButton* b : {startButton, stopButton, recordButton}) row->addWidget(b);
    row->addWidget(recordingFormatBox(settings));
    action(startButton, [this] { startSelected(); });
    action(stopButton, [this] { stopStreams(); });
    action(recordButton, [this] { toggleRecording(); });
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
        fitTexts(d.button, inBothLanguages({"Iniciar", "Detener"}));
        d.status = new QLabel(T("Detenido"));
        fitTexts(d.status,
                 inBothLanguages({"Detenido", "Enviando · confirma recepción en la plataforma",
                                  "Reconectado · confirma recepción en la plataforma", "Reconectando… (intento %1)"}));
        grid->addWidget(d.enabled, i, 0);
        grid->addWidget(d.server, i, 1);
        grid->addWidget(d.key, i, 2);
        grid->addWidget(d.button, i, 3);
        grid->addWidget(d.status, i, 4);
        action(d.button, [this, i] { destination(i); });
        connect(d.server, &QLineEdit::editingFinished, this, [this, i] { movePassphraseToKey(destinations[i]); });
    }
    auto* keysButton = button(T("Guardar claves en este equipo"));
    grid->addWidget(keysButton, 4, 4);
    action(keysButton, [this] { saveKeys(); });
    return page;
}

std::deque<float>* StudioWindow::soundingVideo() {
    for (const Layer& layer : streamProgram.layers)
        if (layer.kind == Layer::Video && layer.visible && layer.sound && layer.media) return &layer.media->audio;
    return nullptr;
}

namespace {

// A destination after its output was fed and polled: a running stream that
// fails waits for its next attempt in its row, the others end there.
void settle(StudioWindow& window, Destination& d, qint64 frameTime) {
    switch (d.afterFeed(frameTime, QRandomGenerator::global()->generateDouble())) {
    case Destination::Event::Running:
        return;
    case Destination::Event::Reconnected:
        d.status->setText(T("Reconectado · confirma recepción en la plataforma"));
        return;
    case Destination::Event::Waiting:
        d.status->setText(d.reconnectingText());
        window.retire(std::move(d.output));
        return;
    case Destination::Event::Ended:
        d.status->setText(d.endedText(*d.output));
        window.retire(std::move(d.output));
        d.button->setText(T("Iniciar"));
        return;
    }
}

}  // namespace

void StudioWindow::feedOutputs(qint64 frameTime) {
    const std::vector<float> audio =
        mixProgramAudio(inputAudio, voice, soundingVideo(), audioState, originalLevel->value(), voiceLevel->value());
    if (!outputsExist()) return;
    const guint64 clock = guint64(std::max<qint64>(0, frameTime - startTime)) * 1000;
    // Every output is fed the tick's picture and sound, but they share one
    // conversion and the destinations one encoder: the first output fed
    // passes them on once, the others stamp their own time and counters.
    auto feedOne = [&](Output& output) {
        output.feed(programImage, audio, clock);
        output.poll();
    };
    if (recording) {
        feedOne(*recording);
        const QString space = Destination::watchRecordingSpace(*recording, frameTime);
        if (!space.isEmpty()) notify(space);
        const QString losing = Destination::watchRecordingLoss(*recording, frameTime);
        if (!losing.isEmpty()) notify(losing);
        if (recording->finishing) recordButton->setText(T("Finalizando..."));
        if (!recording->ok) {
            closeTranscript();
            notify(Destination::recordingEndText(*recording));
            retire(std::move(recording));
            recordButton->setText(T("● Grabar"));
        }
    }
    for (Destination& d : destinations) {
        const QString failedStart =
            d.reconnectIfDue(frameTime, format.width(), format.height(), Output::PixelOrder::Bgrx, &encoding);
        if (!failedStart.isEmpty()) {
            d.status->setText(failedStart);
            d.button->setText(T("Iniciar"));
        }
        if (!d.output) continue;
        feedOne(*d.output);
        settle(*this, d, frameTime);
    }
    lockFormat();
}

void StudioWindow::finishRecording() {
    if (!recording) return;
    if (recording->ok && !recording->finishing) recording->finish();
    recording->awaitEnd(5000000, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    closeTranscript();
}
