// "Enviar Pantallas de sala a otras salas": the hall Program and the program
// audio on an SRT listener that players in other rooms open. GUI thread;
// the feed is built on a task of its own (starting its pipeline can wait)
// and taken by the tick, and a stopped one is destroyed on a teardown task.
// The optional passphrase lives in the key store (keys/KeyWorker.h), never
// in the settings, the studio file or the log.
#include "window/StudioWindow.h"

#include "keys/KeyStore.h"
#include "keys/KeyWorker.h"
#include "output/HallFeed.h"
#include "output/SrtAddress.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <chrono>

namespace {

constexpr int kDefaultHallFeedPort = 9000;
const QString kPassphraseName = QStringLiteral("hall-feed");

}  // namespace

QWidget* StudioWindow::buildHallFeedControls() {
    auto* group = new QGroupBox;
    auto* grid = new QGridLayout(group);
    hallFeedCheck = new QCheckBox(T("Enviar Pantallas de sala a otras salas"));
    hallFeedPort = new QSpinBox;
    hallFeedPort->setRange(1, 65535);
    hallFeedPort->setValue(std::clamp(settings.value("hall_feed_port", kDefaultHallFeedPort).toInt(), 1, 65535));
    hallFeedPassphrase = new QLineEdit;
    hallFeedPassphrase->setEchoMode(QLineEdit::Password);
    hallFeedPassphrase->setPlaceholderText(T("Contraseña SRT (opcional, 10 a 79 caracteres)"));
    hallFeedForced = new QCheckBox(T("Forzar"));
    hallFeedForced->setToolTip(T("Codifica aunque nadie esté conectado"));
    hallFeedAddress = new QLabel;
    hallFeedFigure = new QLabel;
    grid->addWidget(hallFeedCheck, 0, 0);
    grid->addWidget(new QLabel(T("Puerto")), 0, 1);
    grid->addWidget(hallFeedPort, 0, 2);
    grid->addWidget(hallFeedPassphrase, 0, 3);
    grid->addWidget(hallFeedForced, 0, 4);
    grid->addWidget(hallFeedAddress, 1, 0, 1, 3);
    grid->addWidget(hallFeedFigure, 1, 3, 1, 2);
    connect(hallFeedCheck, &QCheckBox::toggled, this, [this](bool on) { on ? startHallFeed() : stopHallFeed(); });
    connect(hallFeedForced, &QCheckBox::toggled, this, [this](bool on) {
        if (hallFeed) hallFeed->forced = on;
    });
    connect(hallFeedPort, &QSpinBox::valueChanged, this,
            [this](int port) { settings.setValue("hall_feed_port", port); });
    return group;
}

// A typed passphrase is checked here, kept in the store and used; an empty
// field uses the kept one, if any, when the store answers.
void StudioWindow::startHallFeed() {
    if (hallFeed || hallFeedStart.valid() || hallFeedAwaitingKey) return;
    const QString typed = hallFeedPassphrase->text().trimmed();
    try {
        SrtAddress::check(QString("srt://127.0.0.1:%1").arg(hallFeedPort->value()), typed);
    } catch (const std::exception& error) {
        refuseHallFeed(T(error.what()));
        return;
    }
    showHallFeedState(T("Iniciando señal para otras salas…"));
    hallFeedPort->setEnabled(false);
    hallFeedPassphrase->setEnabled(false);
    hallFeedAwaitingKey = true;
    KeyWorker::run(
        this,
        [typed] {
            if (!typed.isEmpty()) return storeSecret(kPassphraseName, typed) ? typed : QString();
            return readSecret(kPassphraseName);
        },
        [this, typed](const QString& kept) {
            if (!hallFeedAwaitingKey) return;  // unchecked meanwhile
            hallFeedAwaitingKey = false;
            if (!typed.isEmpty() && kept.isEmpty())
                notify(T(storeFailureText("No se pudo guardar en el almacén seguro del sistema")));
            hallFeedPassphrase->clear();
            buildHallFeed(typed.isEmpty() ? kept : typed);
        });
}

void StudioWindow::buildHallFeed(const QString& passphrase) {
    const int port = hallFeedPort->value();
    const bool forced = hallFeedForced->isChecked();
    hallFeedStart = std::async(std::launch::async, [size = hallSize, port, passphrase, forced] {
        auto feed = std::make_unique<HallFeed>(size.width(), size.height(), port, passphrase);
        feed->forced = forced;
        return feed;
    });
}

void StudioWindow::refuseHallFeed(const QString& text) {
    const QSignalBlocker quiet(hallFeedCheck);
    hallFeedCheck->setChecked(false);
    hallFeedPort->setEnabled(true);
    hallFeedPassphrase->setEnabled(true);
    showHallFeedState(text);
    notify(text);
}

void StudioWindow::showHallFeedState(const QString& text) {
    hallFeedAddress->setText(text);
    hallFeedFigure->clear();
}

void StudioWindow::takeStartedHallFeed() {
    if (!hallFeedStart.valid() || hallFeedStart.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    try {
        hallFeed = hallFeedStart.get();
    } catch (const std::exception& error) {
        refuseHallFeed(T(error.what()));
        return;
    }
    if (!hallFeedCheck->isChecked()) {  // unchecked while it started
        stopHallFeed();
        return;
    }
    hallFeed->forced = hallFeedForced->isChecked();
    const QString host = phoneAddresses().first().first;
    showHallFeedState(T("Abrir en otra sala: %1").arg(QString("srt://%1:%2").arg(host).arg(hallFeedPort->value())));
    hallFeedSampleUs = monotonicClock();
    hallFeedSampleSeconds = HallFeed::cpuSeconds();
    logLine(QString("Señal para otras salas en el puerto %1").arg(hallFeedPort->value()));
}

void StudioWindow::stopHallFeed() {
    hallFeedAwaitingKey = false;
    if (hallFeedStart.valid()) {
        retiring.push_back(std::async(std::launch::async, [pending = std::move(hallFeedStart)]() mutable {
            auto awaited = std::move(pending);
            awaited.wait();
        }));
    }
    retireMedia(std::move(hallFeed));
    hallFeedPort->setEnabled(true);
    hallFeedPassphrase->setEnabled(true);
    showHallFeedState(T("Detenido"));
}

// The tick's program audio and the hall picture composed by the tick
// before (the outputs go before the screens are painted); the figures once
// a second: the receivers, and the CPU of the feed's own threads as a
// share of one core since the last figure.
void StudioWindow::feedHallFeed(qint64 frameTime, const std::vector<float>& audio) {
    takeStartedHallFeed();
    if (!hallFeed) return;
    if (!hallImage.isNull()) hallFeed->feed(hallImage, audio, guint64(frameTime) * 1000);
    hallFeed->poll();
    if (!hallFeed->ok) {
        const QString failure = T(hallFeed->error.c_str());
        stopHallFeed();
        refuseHallFeed(failure);
        return;
    }
    if (frameTime - hallFeedSampleUs < 1000000) return;
    const double seconds = HallFeed::cpuSeconds();
    const double share = (seconds - hallFeedSampleSeconds) * 1e6 / double(frameTime - hallFeedSampleUs);
    hallFeedSampleUs = frameTime;
    hallFeedSampleSeconds = seconds;
    hallFeedFigure->setText(T("Receptores: %1 · CPU de la señal: %2 %")
                                .arg(hallFeed->receivers())
                                .arg(QString::number(share * 100.0, 'f', 0)));
}
