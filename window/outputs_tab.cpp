// The operator's side of the outputs: four destinations, the recording, the
// keys, the format lock, and the output step of the tick. GUI thread; retired
// outputs are destroyed on teardown tasks.
#include "window/StudioWindow.h"

#include "base/withSuffix.h"
#include "keys/KeyStore.h"
#include "keys/KeyWorker.h"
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
#include <QTimer>
#include <chrono>

bool StudioWindow::outputsExist() const {
    if (recording || recordingOpen.valid()) return true;
    for (const Destination& d : destinations)
        if (d.sending()) return true;  // a wait for a reconnection keeps the format
    return false;
}

// Takes ownership: the caller's pointer is null afterwards, so a later test of `d.output` or
// `recording` finds nothing there.
void StudioWindow::retire(std::unique_ptr<Output> output) {
    retireMedia(std::move(output));
}

void StudioWindow::lockFormat() {
    // An empty tooltip counts as a change, so the first call sets the text even when the enabled
    // state already matches.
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
    awaitingKey[&d - destinations] = false;
    d.button->setEnabled(true);
    const bool ran = d.sending();
    std::unique_ptr<Output> last = d.stop();
    if (ran) showOutputSummary(d.summary(last.get()));
    retire(std::move(last));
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
    if (awaitingKey[index]) return;
    if (d.key->text().trimmed().isEmpty()) {
        awaitKey(index);
        return;
    }
    startDestination(d);
}

void StudioWindow::startDestination(Destination& d) {
    d.start(format.width(), format.height(), Output::PixelOrder::Bgrx, &encoding);
    d.button->setText(T("Detener"));
    d.status->setText(T("Enviando · confirma recepción en la plataforma"));
    lockFormat();
}

// An empty key field: the key worker reads the kept key and the start
// follows when it answers; the row says it is waiting meanwhile.
void StudioWindow::awaitKey(unsigned long long index) {
    Destination& d = destinations[index];
    awaitingKey[index] = true;
    d.button->setEnabled(false);
    d.button->setText(T("Esperando clave…"));
    d.status->setText(T("Leyendo la clave del almacén seguro…"));
    KeyWorker::run(
        this, [name = Destination::secretName(d.name)] { return readSecret(name); },
        [this, index](const QString& key) {
            if (!awaitingKey[index]) return;  // stopped meanwhile
            Destination& d = destinations[index];
            awaitingKey[index] = false;
            d.button->setEnabled(true);
            d.button->setText(T("Iniciar"));
            if (d.key->text().trimmed().isEmpty()) d.key->setText(key);
            try {
                startDestination(d);
            } catch (const std::exception& error) {
                d.status->setText(T(error.what()));
                notify(T(error.what()));
            }
        });
}

void StudioWindow::startSelected() {
    for (int i = 0; i < Destination::count; ++i) {
        Destination& d = destinations[i];
        // destination() is a toggle: without the sending test, a row already on air would be
        // stopped by "start selected".
        if (!d.enabled->isChecked() || d.sending()) continue;
        try {
            // Caught row by row, so one destination that cannot start shows its reason and the
            // next ones are still tried.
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
    if (recordingOpen.valid()) return;  // the file is being opened
    const RecordingFormat kind = recording_format::fromSetting(settings.value(recording_format::settingKey).toString());
    // A name typed without the format's extension gets it, so players and file managers know the file.
    const QString path =
        withSuffix(dialogs.saveFile(this, T("Grabar Programa"), QString(), recording_format::dialogFilter(kind)),
                   recording_format::suffix(kind));
    if (path.isEmpty()) return;
    std::unique_ptr<Output> built = Destination::buildRecording(path, format.width(), format.height(),
                                                                Output::PixelOrder::Bgrx, &encoding, kind, diskSpace);
    // Opening the file waits for the disk: on a task of its own; the tick
    // takes the running recording. Meanwhile the button says so.
    recordingOpenPath = path;
    recordingOpen = std::async(std::launch::async, [built = std::move(built), path]() mutable {
        std::unique_ptr<Output> opening = std::move(built);
        Destination::openRecording(*opening, path);  // a throw drops `opening` here, on the task
        return opening;
    });
    recordButton->setEnabled(false);
    recordButton->setText(T("Abriendo archivo…"));
    lockFormat();
}

void StudioWindow::takeOpenedRecording(qint64 now) {
    if (!recordingOpen.valid() || recordingOpen.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    recordButton->setEnabled(true);
    try {
        recording = recordingOpen.get();
    } catch (const std::exception& error) {
        recordButton->setText(T("● Grabar"));
        lockFormat();
        // Out of the tick: the warning box runs an event loop of its own.
        QTimer::singleShot(0, this, [this, text = std::string(error.what())] { reportFailure(text.c_str()); });
        return;
    }
    recordButton->setText(T("■ Detener grabación"));
    lockFormat();
    const QString space = Destination::watchRecordingSpace(*recording, now);
    notify(T("Grabando Programa y audio seleccionado.") + (space.isEmpty() ? QString() : " " + space));
    openTranscript(recordingOpenPath);
}

// Closing or destruction: an open under way is awaited and its recording
// dropped by a teardown task.
void StudioWindow::retireRecordingOpen() {
    if (!recordingOpen.valid()) return;
    retiring.push_back(std::async(std::launch::async, [pending = std::move(recordingOpen)]() mutable {
        auto awaited = std::move(pending);
        awaited.wait();
    }));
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
    fitTexts(recordButton, inBothLanguages({"● Grabar", "■ Detener grabación", "Finalizando...", "Abriendo archivo…"}));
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
        fitTexts(d.button, inBothLanguages({"Iniciar", "Detener", "Esperando clave…"}));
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
    saveKeysButton = button(T("Guardar claves en este equipo"));
    grid->addWidget(saveKeysButton, 4, 4);
    grid->addWidget(buildHallFeedControls(), 4, 0, 1, 4);
    action(saveKeysButton, [this] { saveKeys(); });
    grid->addWidget(buildOutputSummaries(), 5, 0, 1, 5);
    grid->setRowStretch(6, 1);  // a summary that appears moves none of the rows above
    return page;
}

// The first visible video layer with sound wins; further ones are not heard. The pointer leads
// into that layer's media, so it must not be kept after the stream Program is replaced. Null means
// no video sounds.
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
        window.showOutputSummary(d.summary(d.output.get()));
        window.retire(std::move(d.output));
        d.button->setText(T("Iniciar"));
        return;
    }
}

}  // namespace

void StudioWindow::feedOutputs(qint64 frameTime) {
    takeOpenedRecording(frameTime);
    const std::vector<float> audio =
        mixProgramAudio(inputAudio, voice, soundingVideo(), audioState, originalLevel->value(), voiceLevel->value());
    feedHallFeed(frameTime, audio);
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
            showOutputSummary(OutputSummary::ofRecording(*recording));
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
            showOutputSummary(d.summary(nullptr));
        }
        if (!d.output) continue;
        feedOne(*d.output);
        settle(*this, d, frameTime);
    }
    lockFormat();
}

void StudioWindow::finishRecording() {
    retireRecordingOpen();  // a file still opening holds no picture yet
    if (!recording) return;
    if (recording->ok && !recording->finishing) recording->finish();
    recording->awaitEnd(5000000, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    closeTranscript();
}
