// "Subtítulos en teléfonos": the captions served to the phones in the hall
// on one address of this machine (phone/CaptionServer), the controls in the
// translation page, the address with its QR code, the count of phones, and
// the feed of every released caption and every final heard text. Off until
// the operator turns it on. GUI thread; the server runs its own threads and
// its push() never waits for them.
#include "window/StudioWindow.h"

#include "media/Retire.h"
#include "phone/languageCode.h"
#include "phone/qrImage.h"
#include "ui/Picture.h"

#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int kDefaultPort = 8080;
constexpr int kQrScale = 4;
// While the last server still lets its port go, the next start waits this long between looks.
constexpr int kReopenMs = 50;

// The card in the hall screens' corner: the QR code over the address and a
// line in both languages of the hall, on white; in pixels of a hall picture
// `hallHeight` high, of which it takes about a third.
QImage cornerCard(const QString& url, int hallHeight) {
    const QImage code = qrImage(url, 1);
    if (code.isNull()) return {};
    const int side = hallHeight / 4;
    const int line = std::max(10, hallHeight / 60);
    const int pad = line / 2;
    QImage card(side + 2 * pad, side + 4 * line + 3 * pad, QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::transparent);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(card.rect(), pad, pad);
    // Whole pixels per module, so the code stays sharp for the cameras of the phones.
    const int modules = code.width();
    const int scale = std::max(1, side / modules);
    painter.drawImage(QRect(pad + (side - modules * scale) / 2, pad, modules * scale, modules * scale), code);
    QFont font;
    font.setPixelSize(line);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRect text(pad, pad + side, side, 4 * line + pad);
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("Subtítulos · Captions\n") + url);
    return card;
}

// The name the phones' list shows for the speech itself.
QString speechLabel(const QString& source) {
    if (source == QLatin1String("es")) return QStringLiteral("Español");
    if (source == QLatin1String("en")) return QStringLiteral("English");
    return {};
}

}  // namespace

QList<QPair<QString, QString>> StudioWindow::phoneAddresses() {
    QList<QPair<QString, QString>> out;
    for (const QNetworkInterface& face : QNetworkInterface::allInterfaces()) {
        const auto flags = face.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : face.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol) continue;  // phones on the hall's Wi-Fi use IPv4
            out.append({ip.toString(), ip.toString() + " (" + face.humanReadableName() + ")"});
        }
    }
    out.append({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1 ") + T("(solo este equipo)")});
    return out;
}

QWidget* StudioWindow::buildPhoneGroup() {
    auto* group = new QGroupBox(T("Subtítulos en teléfonos"));
    phoneBox = new QCheckBox(T("Servir los subtítulos a los teléfonos de la red local"));
    phoneBox->setToolTip(T("Una página en la red de la iglesia: cada persona elige su idioma; nada que instalar"));
    phonePortBox = new QSpinBox;
    phonePortBox->setRange(1024, 65535);
    phonePortBox->setValue(std::clamp(settings.value("phone_port", kDefaultPort).toInt(), 1024, 65535));
    phoneAddressBox = new QComboBox;
    phoneAddressBox->setToolTip(T("La red en la que se sirve la página (nunca todas a la vez)"));
    const QString kept = settings.value("phone_address").toString();
    for (const auto& [address, label] : phoneAddresses()) phoneAddressBox->addItem(label, address);
    if (const int index = phoneAddressBox->findData(kept); index >= 0) phoneAddressBox->setCurrentIndex(index);
    phoneAddressLabel = new QLabel;
    phoneAddressLabel->setTextFormat(Qt::PlainText);
    phoneAddressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    phoneAddressLabel->setStyleSheet("font-size:16px;font-weight:bold;");
    phoneCountLabel = new QLabel;
    phoneCountLabel->setTextFormat(Qt::PlainText);
    phoneQrLabel = new QLabel;
    phoneQrLabel->setAlignment(Qt::AlignCenter);
    phoneCornerBox = new QCheckBox(T("Mostrar el QR y la dirección en las pantallas de sala los primeros minutos"));
    phoneCornerBox->setChecked(settings.value("phone_hall_corner", false).toBool());

    const QStringList keptLanguages = settings.value("phone_languages").toStringList();
    auto* languages = new QHBoxLayout;
    for (int at = 0; at < 2; ++at) {
        auto* box = new QComboBox;
        box->setToolTip(T("Otro idioma de traducción, solo para los teléfonos"));
        box->addItem(QStringLiteral("—"), QString());
        // The same list as the main target's.
        for (int item = 0; item < targetBox->count(); ++item)
            box->addItem(targetBox->itemText(item), targetBox->itemText(item));
        if (const int index = box->findData(keptLanguages.value(at)); index > 0) box->setCurrentIndex(index);
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            settings.setValue("phone_languages", phoneLanguages());
            translation.extraTargets = phoneLanguages();  // taken at the next start
        });
        phoneLanguageBoxes[at] = box;
        languages->addWidget(box);
    }
    translation.extraTargets = phoneLanguages();
    translation.extraCaption = [this](QString language, QString text, qint64) { phoneExtraCaption(language, text); };

    auto* form = new QFormLayout;
    form->addRow(T("Red"), phoneAddressBox);
    form->addRow(T("Puerto"), phonePortBox);
    form->addRow(T("Más idiomas"), languages);
    auto* text = new QVBoxLayout;
    text->addWidget(phoneBox);
    text->addLayout(form);
    text->addWidget(phoneCornerBox);
    text->addWidget(phoneAddressLabel);
    text->addWidget(phoneCountLabel);
    text->addStretch(1);
    auto* row = new QHBoxLayout(group);
    row->addLayout(text, 1);
    row->addWidget(phoneQrLabel);

    phoneCornerTimer.setSingleShot(true);
    connect(&phoneCornerTimer, &QTimer::timeout, this, [this] { showPhoneCorner(false); });
    connect(phoneCornerBox, &QCheckBox::toggled, this, [this](bool on) {
        settings.setValue("phone_hall_corner", on);
        showPhoneCorner(on);
    });
    phoneCountTimer.setInterval(1000);
    connect(&phoneCountTimer, &QTimer::timeout, this, [this] { showPhoneCount(); });
    connect(phoneBox, &QCheckBox::toggled, this, [this](bool on) {
        settings.setValue("phone_captions", on);
        applyPhoneCaptions();
    });
    connect(phonePortBox, &QSpinBox::editingFinished, this, [this] {
        settings.setValue("phone_port", phonePortBox->value());
        applyPhoneCaptions();
    });
    connect(phoneAddressBox, &QComboBox::currentIndexChanged, this, [this] {
        settings.setValue("phone_address", phoneAddressBox->currentData().toString());
        applyPhoneCaptions();
    });
    phoneBox->setChecked(settings.value("phone_captions", false).toBool());
    showPhoneAddress();
    return group;
}

void StudioWindow::applyPhoneCaptions() {
    CaptionServer::Settings wanted;
    wanted.address = phoneAddressBox->currentData().toString();
    wanted.port = quint16(phonePortBox->value());
    const bool on = phoneBox->isChecked() && !wanted.address.isEmpty();
    if (phoneServer && on && phoneServed.address == wanted.address && phoneServed.port == wanted.port) return;
    stopPhoneCaptions();
    if (!on) return;
    // The previous server closes on a worker; its port is free once it is done.
    if (phoneRetired.valid() && phoneRetired.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        QTimer::singleShot(kReopenMs, this, [this] { applyPhoneCaptions(); });
        return;
    }
    auto server = std::make_unique<CaptionServer>();
    if (!server->start(wanted)) {
        notify(T("No se pudo servir a los teléfonos: ") + server->error);
        const QSignalBlocker quiet(phoneBox);
        phoneBox->setChecked(false);
        settings.setValue("phone_captions", false);
        showPhoneAddress();
        return;
    }
    phoneServer = std::move(server);
    phoneServed = wanted;
    phoneCountTimer.start();
    logLine("Subtítulos en teléfonos: " + phoneUrl());
    showPhoneAddress();
    showPhoneCorner(true);
}

void StudioWindow::stopPhoneCaptions() {
    phoneCountTimer.stop();
    if (!phoneServer) return;
    showPhoneCorner(false);
    // Stopping joins the server's threads: never on the GUI thread.
    phoneRetired = retireSource(std::move(phoneServer));
    showPhoneAddress();
}

QString StudioWindow::phoneUrl() const {
    if (!phoneServer) return {};
    return QStringLiteral("http://%1:%2/").arg(phoneServed.address).arg(phoneServer->port());
}

void StudioWindow::showPhoneAddress() {
    const QString url = phoneUrl();
    phoneAddressLabel->setText(url.isEmpty() ? T("Apagado") : url);
    phoneQrLabel->setPixmap(url.isEmpty() ? QPixmap() : QPixmap::fromImage(qrImage(url, kQrScale)));
    phoneQrLabel->setVisible(!url.isEmpty());
    showPhoneCount();
}

void StudioWindow::showPhoneCount() {
    if (!phoneServer) {
        phoneCountLabel->clear();
        return;
    }
    const int phones = phoneServer->connectedPhones();
    phoneCountLabel->setText(phones == 1 ? T("1 teléfono conectado")
                                         : QString::number(phones) + T(" teléfonos conectados"));
}

void StudioWindow::phoneCaption(const QString& text) {
    if (!phoneServer) return;
    QString code = languageCode(translation.target);
    if (code.isEmpty()) code = QStringLiteral("translation");
    phoneServer->push({code, translation.target, text, wallClock()});
}

void StudioWindow::phoneHeard(const QString& text) {
    if (!phoneServer) return;
    phoneServer->push({QStringLiteral("original"), speechLabel(sourceLanguage), text, wallClock()});
}

QStringList StudioWindow::phoneLanguages() const {
    QStringList out;
    for (const QComboBox* box : phoneLanguageBoxes)
        if (box && !box->currentData().toString().isEmpty()) out.append(box->currentData().toString());
    return out;
}

void StudioWindow::phoneExtraCaption(const QString& language, const QString& text) {
    if (const auto cues = phoneCues.find(language); cues != phoneCues.end())
        cues->second.show(transcriptTime(monotonicClock()), text);
    if (!phoneServer) return;
    QString code = languageCode(language);
    if (code.isEmpty()) return;
    phoneServer->push({code, language, text, wallClock()});
}

// One file per extra language beside the recording's, "<stem>.<code>.vtt";
// none for the main target (its captions are in "<stem>.vtt") or for the
// speech's own language (the heard file has that name).
void StudioWindow::openPhoneTranscripts(const QString& stem) {
    phoneCues.clear();
    for (const QString& language : phoneLanguages()) {
        const QString code = languageCode(language);
        if (code.isEmpty() || code == sourceLanguage || code == languageCode(targetBox->currentText())) continue;
        auto [cues, added] = phoneCues.try_emplace(language);
        if (!added) continue;
        cues->second.longestMs = kCaptionLifetimeMs;
        if (!cues->second.open(stem + "." + code + ".vtt"))
            notify(T("No se pudo escribir la transcripción: ") + cues->second.error);
    }
}

void StudioWindow::closePhoneTranscripts(qint64 at) {
    for (auto& [language, cues] : phoneCues) cues.close(at);
    phoneCues.clear();
}

void StudioWindow::showPhoneCorner(bool on) {
    QImage card;
    if (on && phoneServer && phoneCornerBox->isChecked()) {
        card = cornerCard(phoneUrl(), hallSize.height());
        phoneCornerTimer.start(phoneCornerMs);
    } else {
        phoneCornerTimer.stop();
    }
    for (Picture* picture : {hallMonitor, hallWindow}) {
        if (!picture) continue;
        picture->corner = card;
        picture->update();
    }
}
