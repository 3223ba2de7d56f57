#include "window/StudioWindow.h"

#include "media/AudioCapture.h"
#include "media/Media.h"
#include "ui/Canvas.h"
#include "ui/Picture.h"
#include "ui/WholeCharacterValidator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

StudioWindow::StudioWindow() {
    hallProgram = defaultScene(1);
    wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };

    setWindowTitle(T("Sorvanta · Brenmoor"));
    resize(1320, 920);
    setWindowIcon(QIcon(":/logo.png"));
    auto* central = new QWidget;
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(20, 14, 20, 14);
    root->setSpacing(12);
    setCentralWidget(central);

    buildHeader(root);
    buildMonitors(root);
    buildProgramControls(root);
    buildTabs(root);
    lockFormat();

    status = new QLabel;
    status->setWordWrap(true);
    root->addWidget(status);
    auto* footer = new QLabel("Brenmoor");
    footer->setAlignment(Qt::AlignRight);
    footer->setStyleSheet("color:#5a6d86;font-size:11px;");
    root->addWidget(footer);

    sourceLanguage = settings.value("source_language").toString();

    refreshDevices();
    camera = std::make_shared<Media>(format.width(), format.height(), nullptr, "", true, false);

    startTime = monotonicClock();
    nextFrame = startTime;

    scenes[0].clear();
    scenes[1].clear();
    scenes[0].push_back(defaultScene(0));
    scenes[1].push_back(defaultScene(1));
    current[0] = current[1] = 0;
    editing = 0;
    hallProgram = defaultScene(1);
    refreshSceneList();
    canvas->select(-1);

    connect(formatBox, &QComboBox::currentIndexChanged, this, [this](int i) { switchFormat(i); });
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, [this] { spaceTake(); });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) { screenRemoved(); });

    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, [this] { tick(); });
    timer.start();
}

StudioWindow::~StudioWindow() {
    timer.stop();
    if (hallWindow) {
        hallWindow->hide();
        delete hallWindow;
        hallWindow = nullptr;
    }
    videoDevices.clear();
    audioDevices.clear();
    if (canvas) canvas->scene = nullptr;
    scenes[0].clear();
    scenes[1].clear();
    streamProgram = SceneDef();
    hallProgram = SceneDef();
    for (auto& f : retiring) f.wait();
    retiring.clear();
}

void StudioWindow::closeEvent(QCloseEvent* event) {
    if (outputsExist()) {
        const auto answer = QMessageBox::question(this, T("Cerrar"), T("Hay salidas activas. ¿Detenerlas y cerrar?"),
                                                  QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    timer.stop();
    finishRecording();
    event->accept();
}

void StudioWindow::notify(const QString& text) {
    status->setText(text);
    logLine("UI: " + text);
}

QPushButton* StudioWindow::button(const QString& text) {
    auto* b = new QPushButton(text);
    b->setMinimumHeight(36);
    b->setMinimumWidth(b->sizeHint().width());
    return b;
}

void StudioWindow::buildHeader(QVBoxLayout* root) {
    auto* row1 = new QHBoxLayout;
    auto* logo = new QLabel;
    logo->setPixmap(QPixmap(":/logo.png").scaled(58, 58, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row1->addWidget(logo);
    row1->addWidget(new QLabel("<span style=\"font-size:24px;font-weight:bold\">Sorvanta</span><br>"
                               "<span style=\"color:#95abc5\">" +
                               T("Producir · compartir · traducir").toHtmlEscaped() + "</span>"));
    row1->addStretch();
    languageBox = new QComboBox;
    languageBox->addItems({"ES", "EN"});
    languageBox->setToolTip(T("Idioma"));
    languageBox->setCurrentIndex(orvessa_i18n::language() == QLatin1String("en") ? 1 : 0);
    connect(languageBox, &QComboBox::currentIndexChanged, this, [this](int i) { switchLanguage(i); });
    row1->addWidget(languageBox);
    root->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    formatBox = new QComboBox;
    formatBox->addItems({T("Horizontal · 1920 × 1080"), T("Vertical · 1080 × 1920")});
    row2->addWidget(formatBox);
    openProjectButton = button(T("Abrir proyecto"));
    saveProjectButton = button(T("Guardar proyecto"));
    creditsButton = button(T("Créditos"));
    donationButton = button(T("Donación voluntaria"));
    for (QPushButton* b : {openProjectButton, saveProjectButton, creditsButton, donationButton}) row2->addWidget(b);
    row2->addStretch();
    root->addLayout(row2);
    action(openProjectButton, [this] { project(false); });
    action(saveProjectButton, [this] { project(true); });
    action(creditsButton, [this] { about(); });
    action(donationButton, [this] { openDonationPage(); });
}

void StudioWindow::buildMonitors(QVBoxLayout* root) {
    auto* row = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* choose = new QHBoxLayout;
    choose->addWidget(new QLabel(T("PREPARACIÓN para:")));
    editStreamButton = button(T("Redes (YouTube/Facebook)"));
    editHallButton = button(T("Pantallas de sala"));
    for (QPushButton* b : {editStreamButton, editHallButton}) {
        b->setCheckable(true);
        choose->addWidget(b);
    }
    editStreamButton->setChecked(true);
    connect(editStreamButton, &QPushButton::clicked, this, [this] { chooseProgram(0); });
    connect(editHallButton, &QPushButton::clicked, this, [this] { chooseProgram(1); });
    choose->addStretch();
    left->addLayout(choose);
    canvas = new Canvas;
    canvas->onChanged = [this] { refreshProps(); };
    canvas->onSelected = [this] { refreshLayerList(); };
    canvas->setFocusPolicy(Qt::ClickFocus);
    left->addWidget(canvas, 1);
    row->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(T("PROGRAMA REDES · lo que sale a YouTube/Facebook")));
    programMonitor = new Picture;
    right->addWidget(programMonitor, 1);
    right->addWidget(new QLabel(T("PANTALLAS DE SALA · lo que ve la congregación")));
    hallMonitor = new Picture;
    right->addWidget(hallMonitor, 1);
    row->addLayout(right, 2);
    root->addLayout(row, 3);

    hallWindow = new Picture;
    hallWindow->setWindowTitle(T("Sorvanta · Programa"));
    hallWindow->onHidden = [this] { hallButton->setText(T("Pantallas de sala en el monitor elegido")); };
}

void StudioWindow::buildProgramControls(QVBoxLayout* root) {
    auto* row = new QHBoxLayout;
    sceneBox = new QComboBox;
    sceneBox->setMinimumWidth(150);
    sceneBox->setToolTip(T("Escena en Preparación"));
    row->addWidget(sceneBox);
    titleEdit = new QLineEdit;
    titleEdit->setPlaceholderText(T("Título, versículo o cinta inferior..."));
    titleEdit->setMaxLength(500);
    titleEdit->setValidator(new WholeCharacterValidator(titleEdit));  // the cut at 500 keeps whole characters
    row->addWidget(titleEdit, 1);
    bandCheck = new QCheckBox(T("Banda"));
    row->addWidget(bandCheck);
    fadeBox = new QCheckBox(T("Fundido 0.4 s"));
    fadeBox->setChecked(true);
    connect(fadeBox, &QCheckBox::toggled, this, [this](bool on) { fadeEnabled = on; });
    row->addWidget(fadeBox);
    takeButton = button(T("AL AIRE  →"));
    takeButton->setObjectName("take");
    takeButton->setMinimumWidth(150);
    connect(takeButton, &QPushButton::clicked, this, [this] { take(); });
    row->addWidget(takeButton);
    offAirButton = button(T("Fuera del aire"));
    offAirButton->setObjectName("offair");
    offAirButton->setToolTip(T("Manda pantalla negra al Programa"));
    connect(offAirButton, &QPushButton::clicked, this, [this] { offAir(); });
    row->addWidget(offAirButton);
    root->addLayout(row);
}

void StudioWindow::buildTabs(QVBoxLayout* root) {
    tabs = new QTabWidget;
    tabs->setMinimumHeight(250);
    tabs->setMaximumHeight(330);
    tabs->addTab(buildSourcesTab(), T("Fuentes y pantallas"));
    // The pages of the other concerns are filled by their own builders as
    // those concerns join the window.
    buildSceneTab(tabs);
    tabs->addTab(buildAudioTab(), T("Audio"));
    tabs->addTab(buildOutputTab(), T("Transmitir y grabar"));
    tabs->addTab(new QWidget, T("Traducción IA y Biblia"));
    root->addWidget(tabs);
}

QWidget* StudioWindow::buildSourcesTab() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(T("Cámara / capturadora")), 0, 0);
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
    grid->addWidget(screenBox, 4, 0, 1, 2);
    hallButton = button(T("Pantallas de sala en el monitor elegido"));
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
