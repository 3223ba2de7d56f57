// The main tick: polls sources, the camera watchdog, the audio input and
// finished teardowns on every 5 ms call; composes, shows and sends one frame
// whenever the monotonic clock says one is due.
#include "window/StudioWindow.h"

#include "media/GstRef.h"
#include "media/Media.h"
#include "scene/drawLayer.h"
#include "ui/Canvas.h"
#include "ui/Picture.h"
#include "window/FramePacing.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace {

// A dead camera is opened again once more than 3 s of the tick clock have
// passed since the last try.
constexpr qint64 kCameraReopenUs = 3000001;
// The take's fade: 0.4 s from the picture on air to the new one.
constexpr double kFadeUs = 400000.0;

}  // namespace

void StudioWindow::tick() {
    try {
        pollSources();
        const qint64 polled = monotonicClock();
        reconnectSources(polled);
        watchCamera(polled);
        pollAudioInput();
        collectRetired();
        const qint64 now = monotonicClock();
        refreshStatusBar(now);
        qint64 frameTime = 0;
        qint64 missed = 0;
        if (!FramePacing::due(now, nextFrame, frameTime, &missed)) return;
        noteMissedFrames(now, missed);
        composeFrame(frameTime, now);
    } catch (const std::exception& error) {
        notify(T(error.what()));
    }
}

void StudioWindow::pollSources() {
    std::unordered_set<Media*> visited;
    auto visit = [&](const std::shared_ptr<Media>& media) {
        if (!media || !visited.insert(media.get()).second) return;
        media->poll();
        if (media->error.empty()) return;
        notify(T(media->error.c_str()));
        // The reason stays on a network source for its reconnect (source_reconnect.cpp).
        if (media->network) media->status = T(media->error.c_str());
        media->error.clear();
        media->frame = orvessa::Frame();
    };
    auto visitScene = [&](const SceneDef& s) {
        for (const Layer& layer : s.layers) visit(layer.media);
    };
    visit(camera);
    for (const auto& list : scenes)
        for (const SceneDef& s : list) visitScene(s);
    visitScene(streamProgram);
    visitScene(hallProgram);
}

void StudioWindow::watchCamera(qint64 now) {
    if (cameraReopen.valid()) {
        takeReopenedCamera();
        return;
    }
    if (!camera || !camera->isDevice || camera->ok) return;
    if (cameraIndex < 0 || cameraIndex >= int(videoDevices.size())) return;
    if (now - lastReopen < kCameraReopenUs) return;
    lastReopen = now;
    // Opening a dead device can wait for it: the pipeline is built on a
    // task of its own and a later tick takes it. The task holds its own
    // reference to the device, so a refreshed device list cannot free it.
    reopenFor = {cameraIndex, format};
    cameraReopen =
        std::async(std::launch::async,
                   [size = format, device = orvessa::GstRef<GstDevice>::add(videoDevices[cameraIndex].get())]() {
                       return std::make_shared<Media>(size.width(), size.height(), device.get(), "", true, false);
                   });
}

void StudioWindow::takeReopenedCamera() {
    if (cameraReopen.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    std::shared_ptr<Media> fresh;
    try {
        fresh = cameraReopen.get();
    } catch (const std::exception& error) {
        logLine("Cámara: no se pudo reabrir: " + QString::fromUtf8(error.what()));
        return;
    }
    // Meanwhile the operator chose another camera or format, or this one
    // came back: the reopened copy is not wanted.
    const bool wanted =
        camera && camera->isDevice && !camera->ok && reopenFor.first == cameraIndex && reopenFor.second == format;
    if (!wanted) {
        retireMedia(std::move(fresh));
        return;
    }
    retireMedia(std::move(camera));
    camera = std::move(fresh);
    cameraLogged = false;
    logLine("Cámara reabierta: " + QString::fromStdString(camera->info));
}

// Closing: a reopen under way is awaited and dropped by a teardown task.
void StudioWindow::retireCameraReopen() {
    if (!cameraReopen.valid()) return;
    retiring.push_back(std::async(std::launch::async, [pending = std::move(cameraReopen)]() mutable {
        // Moved in here: the Media, if any, goes with it on this task, not
        // with the callable on whichever thread releases it.
        auto awaited = std::move(pending);
        awaited.wait();
    }));
}

void StudioWindow::collectRetired() {
    for (auto it = retiring.begin(); it != retiring.end();) {
        // A wait of zero only asks whether the teardown has finished and never blocks the GUI
        // thread.
        if (it->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        // Moved out and erased before get, which may throw: the finished entry is then already
        // gone, and the remaining ones are collected on the next tick.
        auto done = std::move(*it);
        it = retiring.erase(it);
        done.get();  // rethrows what the teardown stored
    }
}

void StudioWindow::composeFrame(qint64 frameTime, qint64 now) {
    if (camera && !cameraLogged && camera->frames > 0) {
        cameraLogged = true;
        logLine("Cámara: primer cuadro recibido. " + QString::fromStdString(camera->info) +
                QString(" latest=%1x%2").arg(camera->frame.width).arg(camera->frame.height));
    }
    if (!captionText.isEmpty() && lastCaptionAt != 0 && wallClock() - lastCaptionAt > kCaptionLifetimeMs) {
        captionLines.clear();
        captionText.clear();
    }

    FramePriority::Choice choice = priority.choose(now - frameTime, lastFrameWork);
    const FramePriority::Choice forOutputs = noteOutputsBacklog();
    choice.preview = choice.preview && forOutputs.preview;
    choice.hall = choice.hall && forOutputs.hall;
    noteKeptPictures(now, choice);
    composePictures(frameTime, now, choice);
    captionsComposed(frameTime);
    logDiagnostics();
    showPictures(choice);
    lastFrameWork = monotonicClock() - now;
}

// Whatever the scheduler grants the outputs' threads, pictures waiting
// before an encoder or lost there say they fall behind; the screens then
// give way (OutputBacklog). An output that finishes or failed no longer
// asks for anything.
FramePriority::Choice StudioWindow::noteOutputsBacklog() {
    quint64 queued = 0, dropped = 0;
    auto add = [&](const Output* output) {
        if (!output || !output->ok || output->finishing) return;
        queued = std::max(queued, quint64(output->queuedFrames()));
        dropped += output->droppedFrames();
    };
    add(recording.get());
    for (const Destination& d : destinations) add(d.output.get());
    const OutputBacklog::Screens screens = backlog.note(queued, dropped);
    return FramePriority::Choice{screens.hall, screens.preview};
}

// The Program goes out before anything else is painted, so a slow frame
// delays the screens of the hall and Preview, never the outputs.
void StudioWindow::composePictures(qint64 frameTime, qint64 now, FramePriority::Choice choice) {
    sizeSources();
    compositor.beginTick();  // each source frame is converted at most once per frame
    composeInto(programImage, streamProgram, programTitle, programBand, format, false, false);
    if (fade < 1.0) {
        fade = std::min(1.0, double(now - fadeStart) / kFadeUs);
        QPainter painter(&programImage);
        painter.setOpacity(1.0 - fade);
        painter.drawImage(0, 0, fadeFrom);
    }
    feedOutputs(frameTime);
    if (choice.hall) composeInto(hallImage, hallProgram, QString(), false, hallSize, true, false);
    const bool hallEdited = editing == 1;
    const QSize previewSize = hallEdited ? hallSize : format;
    if (choice.preview)
        composeInto(previewImage, *scene(), titleEdit->text(), bandCheck->isChecked(), previewSize, hallEdited, true);
}

// A screen that was not chosen keeps the image of an earlier frame.
void StudioWindow::showPictures(FramePriority::Choice choice) {
    programMonitor->image = programImage;
    programMonitor->update();
    if (choice.hall) {
        hallMonitor->image = hallImage;
        hallWindow->image = hallImage;
        hallMonitor->update();
        // The hall window receives the image even while hidden, so it has a recent picture when it
        // opens.
        if (hallWindow->isVisible()) hallWindow->update();
    }
    if (choice.preview) {
        canvas->image = previewImage;
        canvas->update();
    }
}

namespace {

// The check value of the DIAG line: red bytes of the bottom-right tenth of
// the frame sampled every 7 pixels, folded with h = h * 31 + red.
quint32 cornerHash(const orvessa::Frame& f) {
    // In a 1920x1080 frame the sampling starts at x 1728, y 972. The unsigned overflow wraps
    // around and is part of the value.
    quint32 h = 0;
    for (int y = (f.height * 9) / 10; y < f.height; y += 7)
        for (int x = (f.width * 9) / 10; x < f.width; x += 7) h = h * 31 + f.rgba(x, y)[0];
    return h;
}

}  // namespace

void StudioWindow::logDiagnostics() {
    if (!camera) return;
    const int n = camera->frames;
    // Several composed frames can see the same camera count, so lastDiagFrame keeps frame 90 from
    // being logged twice.
    if (n < 1 || n % 90 != 0 || n == lastDiagFrame) return;
    lastDiagFrame = n;
    const orvessa::Frame& f = camera->frame;
    QString centre = "vacio";
    if (!f.empty()) {
        const auto p = f.rgba(f.width / 2, f.height / 2);
        centre = QString("%1,%2,%3").arg(p[0]).arg(p[1]).arg(p[2]);
    }
    centre += QString(" nieve=%1").arg(f.empty() ? 0u : cornerHash(f));
    // Preview may have the hall's size, smaller than format; the limits keep the sampled point
    // inside the image.
    const QColor mid = previewImage.pixelColor(std::min(format.width() / 2, previewImage.width() - 1),
                                               std::min(format.height() / 2, previewImage.height() - 1));
    logLine(QString("DIAG frames=%1 media=%2 capas=%3 latest=%4x%5 centro=%6 preparado.centro=%7,%8,%9 active=%10")
                .arg(n)
                .arg(quintptr(camera.get()))
                .arg(scene()->layers.size())
                .arg(f.width)
                .arg(f.height)
                .arg(centre)
                .arg(mid.red())
                .arg(mid.green())
                .arg(mid.blue())
                .arg(camera->ok ? 1 : 0));
    if (n != 90 || f.empty() || !qEnvironmentVariableIsSet("SORVANTA_DIAG")) return;
    const QString dir = QFileInfo(logPath()).absolutePath();
    layer_paint::wrap(f).save(dir + "/camara-latest.png");
    previewImage.save(dir + "/preparacion.png");
}
