// The window's side of the media inputs: device discovery, connecting the
// camera and the audio input, URI and screen layers, the audio input step of
// the tick and the Audio tab. GUI thread throughout; teardowns go to
// `retiring` (see retireMedia).
#include "window/StudioWindow.h"

#include "media/AudioCapture.h"
#include "media/DeviceList.h"
#include "media/Media.h"
#include "media/MediaUrl.h"
#include "media/Meter.h"
#include "ui/LevelMeter.h"
#include "ui/TextFit.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSlider>
#include <QUrl>
#include <cmath>

// Lists the capture devices, turns the operator's choices into a camera, an audio capture and
// layers, and builds the two tabs that drive this. The position in each device box is the link:
// refreshDevices fills the box and its device vector in the same order, and the connect methods
// turn the index back into a device. Input blocks gather in inputAudio and go on to translation,
// while pollAudioInput, run by the tick, updates the meters and drops a capture that is no longer
// ok. The tab builders must run first, since the other methods use their widgets.
void StudioWindow::refreshDevices() {
    videoDevices.clear();
    audioDevices.clear();
    cameraBox->clear();
    audioBox->clear();
    // One fixed entry precedes the cameras, so box index 1 is videoDevices[0]; connectCamera
    // undoes this shift.
    cameraBox->addItem(T("Barras de prueba"));
    // Two fixed entries here, so box index 2 is audioDevices[0]. Adding or removing one means
    // changing the offsets in connectAudio too.
    audioBox->addItem(T("Sin entrada / silencio"));
    audioBox->addItem(T("Señal de prueba (sin altavoces)"));
    DeviceList found = DeviceList::discover();
    for (auto& d : found.video) {
        // The name is read first, because the next line moves the device out of d.
        cameraBox->addItem(DeviceList::displayName(d.get()));
        videoDevices.push_back(std::move(d));
    }
    for (auto& d : found.audio) {
        audioBox->addItem(DeviceList::displayName(d.get()));
        audioDevices.push_back(std::move(d));
    }
    cameraBox->setCurrentIndex(0);
    audioBox->setCurrentIndex(0);
}

bool StudioWindow::connectCamera() {
    // The test bars at index 0 give -1 and so a null device below; box index 2 gives 1, the second
    // camera.
    const int k = cameraBox->currentIndex() - 1;
    logLine(QString("Abrir cámara índice %1 : %2").arg(k).arg(cameraBox->currentText()));
    if (camera && camera->ok && cameraIndex == k) return true;
    try {
        GstDevice* device = k >= 0 && k < int(videoDevices.size()) ? videoDevices[k].get() : nullptr;
        // Built before the old camera is retired: if this throws, camera and cameraIndex keep
        // their values and the failure is only reported.
        auto fresh = std::make_shared<Media>(format.width(), format.height(), device, "", true, false);
        retireMedia(std::move(camera));
        camera = std::move(fresh);
        cameraIndex = k;
        logLine("Cámara creada: " + QString::fromStdString(camera->info));
        // Lets composeFrame log the first picture of the new camera.
        cameraLogged = false;
        return true;
    } catch (const std::exception& error) {
        notify(T("Cámara: ") + T(error.what()));
        return false;
    }
}

bool StudioWindow::connectAudio() {
    const int a = audioBox->currentIndex();
    // Silence needs no capture and counts as success; connectSources has already retired the
    // previous one.
    if (a <= 0) return true;
    try {
        // Index 1, the test signal, passes a null device; index 3 picks audioDevices[1].
        GstDevice* device = a >= 2 && a - 2 < int(audioDevices.size()) ? audioDevices[a - 2].get() : nullptr;
        capture = std::make_unique<AudioCapture>(device);
        capture->onBlock = [this](const orvessa::AudioBlock& block) { takeInputBlock(block); };
        return true;
    } catch (const std::exception& error) {
        notify(T("Audio: ") + T(error.what()));
        return false;
    }
}

void StudioWindow::connectSources() {
    retireMedia(std::move(capture));
    // Samples of the old input must not run on into the new one.
    inputAudio.clear();
    // The result is kept rather than returned on, so the audio is still connected when the camera
    // fails. The success message needs both.
    const bool cameraOk = connectCamera();
    if (!connectAudio()) return;
    if (cameraOk) notify(T("Fuentes abiertas. Prepara una escena y pulsa AL AIRE."));
}

void StudioWindow::takeInputBlock(const orvessa::AudioBlock& block) {
    inputAudio.insert(inputAudio.end(), block.samples.begin(), block.samples.end());
    // Keeps the newest 96000 values: with 95000 held and 2000 arriving, the oldest 1000 go. The
    // translation still gets every block whole.
    if (inputAudio.size() > 96000) inputAudio.erase(inputAudio.begin(), inputAudio.end() - 96000);
    translation.feed(block);
}

std::shared_ptr<Media> StudioWindow::openMedia(const QString& url) {
    // No result is read, so a refusal can stop the opening only by throwing.
    checkMediaUrl(url);
    return std::make_shared<Media>(format.width(), format.height(), nullptr, url.toUtf8().toStdString(), false, false);
}

void StudioWindow::addVideoLayer(const QString& url) {
    Layer layer;
    layer.kind = Layer::Video;
    layer.uri = url;
    const QUrl parsed(url);
    // The name is shown in the layer list: a network address without its secrets.
    layer.name = parsed.isLocalFile() ? QFileInfo(parsed.toLocalFile()).fileName() : maskedMediaUrl(url);
    // If opening throws, addLayer is not reached and the scene stays as it was.
    layer.media = openMedia(url);
    // Both values are read before the layer, and its media with it, is moved into addLayer.
    const bool network = layer.media->network;
    const QString shown = layer.media->address;
    addLayer(std::move(layer));
    // A network source connects in the background: it is not ready until it
    // sends, and a failure follows on the status line.
    if (network)
        notify(T("Conectando con %1…").arg(shown));
    else
        notify(T("Video/red preparado en Preparación; pulsa AL AIRE para enviarlo. El audio sale solo en Programa."));
}

void StudioWindow::addScreenLayer() {
    Layer layer;
    layer.kind = Layer::Screen;
    layer.media = std::make_shared<Media>(format.width(), format.height(), nullptr, "", false, true);
    addLayer(std::move(layer));
    notify(T("Captura de pantalla añadida. macOS puede pedir permiso de Grabación de pantalla."));
}

void StudioWindow::chooseVideoFile() {
    const QString path = dialogs.openFile(this, "Video", "Videos (*.webm *.mp4 *.mov *.mkv)");
    // As a file URL the path passes the isLocalFile test in addVideoLayer, which then names the
    // layer after the file. A cancelled dialog adds nothing.
    if (!path.isEmpty()) addVideoLayer(QUrl::fromLocalFile(path).toString());
}

void StudioWindow::askNetworkSource() {
    // Cancelling and confirming an empty text both end as an empty string, and no layer is added.
    const QString text =
        dialogs.text(this, T("Fuente de red"), T("URL HTTP(S) / RTSP / RTMP"), QString()).value_or(QString());
    if (!text.isEmpty()) addVideoLayer(text);
}

void StudioWindow::pollAudioInput() {
    if (!capture) return;
    // The gain and mute set in the Audio tab are handed to the capture here, on each tick.
    capture->poll(audioState);
    const qint64 now = monotonicClock();
    inputMeter->setPeaks(capture->inputPeak, now);
    outputMeter->setPeaks(capture->outputPeak, now);
    if (capture->ok) return;
    inputMeter->clear(now);
    outputMeter->clear(now);
    // The error text belongs to the capture, so it must be read before the capture is handed to
    // retireMedia.
    notify(T("Audio detenido; video continúa. ") + QString::fromStdString(capture->error));
    retireMedia(std::move(capture));
    inputAudio.clear();
}

QWidget* StudioWindow::buildAudioTab() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(T("Ganancia de entrada")), 0, 0);
    gainSlider = new QSlider(Qt::Horizontal);
    gainSlider->setRange(0, 200);
    // Set before the handler is connected, so building the tab does not write audioState.gain.
    gainSlider->setValue(100);
    gainLabel = new QLabel(gainText(100));
    // Reserves the width of the text at 200, the top of the range, so the slider keeps its length
    // as the figure changes.
    gainLabel->setMinimumWidth(gainLabel->fontMetrics().horizontalAdvance(gainText(200)) + 8);
    connect(gainSlider, &QSlider::valueChanged, this, [this](int v) {
        // Slider percent to factor: 150 becomes 1.5, and 0 silences the input without touching the
        // mute state.
        audioState.gain = v / 100.0;
        gainLabel->setText(gainText(v));
    });
    auto* gainRow = new QHBoxLayout;
    gainRow->addWidget(gainSlider, 1);
    gainRow->addWidget(gainLabel);
    grid->addLayout(gainRow, 0, 1);
    muteButton = button(T("Silenciar"));
    // Sized for both captions, as the click handler swaps them.
    fitTexts(muteButton, inBothLanguages({"Silenciar", "Quitar silencio"}));
    connect(muteButton, &QPushButton::clicked, this, [this] {
        audioState.muted = !audioState.muted;
        muteButton->setText(audioState.muted ? T("Quitar silencio") : T("Silenciar"));
    });
    grid->addWidget(muteButton, 0, 2);
    // A labelled row whose control spans the two right-hand columns.
    auto addRow = [&](int row, const char* label, auto* control) {
        grid->addWidget(new QLabel(T(label)), row, 0);
        grid->addWidget(control, row, 1, 1, 2);
        // Returned with its own type, so callers can store a meter or go on to set up a slider.
        return control;
    };
    auto addSlider = [&](int row, const char* label, int value) {
        auto* slider = addRow(row, label, new QSlider(Qt::Horizontal));
        slider->setRange(0, 100);
        slider->setValue(value);
        return slider;
    };
    inputMeter = addRow(1, "Entrada", new LevelMeter(2));
    outputMeter = addRow(2, "Procesado", new LevelMeter(2));
    originalLevel = addSlider(3, "Original en salidas", 100);
    voiceLevel = addSlider(4, "Voz traducida en salidas", 100);
    return page;
}

QWidget* StudioWindow::buildSourcesTab() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(T("Cámara / capturadora")), 0, 0);
    // Both device boxes start empty; refreshDevices fills them.
    cameraBox = new QComboBox;
    grid->addWidget(cameraBox, 0, 1);
    refreshDevicesButton = button(T("Actualizar dispositivos"));
    grid->addWidget(refreshDevicesButton, 0, 2);
    grid->addWidget(new QLabel(T("Audio de consola / capturadora")), 1, 0);
    audioBox = new QComboBox;
    grid->addWidget(audioBox, 1, 1);
    connectSourcesButton = button(T("Conectar fuentes"));
    grid->addWidget(connectSourcesButton, 1, 2);
    loadImageButton = button(T("Cargar imagen"));
    loadVideoButton = button(T("Cargar video"));
    networkSourceButton = button(T("Fuente de red"));
    grid->addWidget(loadImageButton, 2, 0);
    grid->addWidget(loadVideoButton, 2, 1);
    grid->addWidget(networkSourceButton, 2, 2);
    screenBox = new QComboBox;
    // Spans two columns, leaving the third for the hall button.
    grid->addWidget(screenBox, 4, 0, 1, 2);
    hallButton = button(T("Pantallas de sala en el monitor elegido"));
    fitTexts(hallButton,
             inBothLanguages({"Pantallas de sala en el monitor elegido", "Ocultar pantallas de sala (Esc)"}));
    grid->addWidget(hallButton, 4, 2);
    action(hallButton, [this] { toggleHallWindow(); });
    action(refreshDevicesButton, [this] { refreshDevices(); });
    action(connectSourcesButton, [this] { connectSources(); });
    action(loadVideoButton, [this] { chooseVideoFile(); });
    action(networkSourceButton, [this] { askNetworkSource(); });
    action(loadImageButton, [this] {
        const QString path = chooseImagePath();
        if (!path.isEmpty()) addImageLayer(path);
    });
    fillScreenBox();
    return page;
}
