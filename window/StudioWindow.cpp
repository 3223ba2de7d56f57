/*
 * Builds the studio's main window, starts the tick that drives it and takes it all down at the
 * end. The constructor goes from widgets to devices and default scenes, then to the signals and
 * services that act on them, and starts the timer last. The project, credits and donation buttons
 * run through action() and guarded(), so an exception ends in reportFailure(), which uses notify()
 * for the status line and log before it opens a warning. The destructor stops the tick first and
 * waits for the teardown tasks last.
 */
#include "window/StudioWindow.h"

#include "window/FramePacing.h"

#include "media/AudioCapture.h"
#include "media/Media.h"
#include "ui/Canvas.h"
#include "ui/Picture.h"

#include <QApplication>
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

    // notify() writes through `status`, which is null until here, so the builders above must not
    // report through it.
    status = new QLabel;
    status->setWordWrap(true);
    // Service and engine messages are shown as they are, never as markup.
    status->setTextFormat(Qt::PlainText);
    buildStatusBar();
    auto* footer = new QLabel("Brenmoor");
    footer->setAlignment(Qt::AlignRight);
    footer->setStyleSheet("color:#5a6d86;font-size:11px;");
    root->addWidget(footer);
    fitScreen();

    sourceLanguage = settings.value("source_language").toString();

    refreshDevices();
    camera = std::make_shared<Media>(format.width(), format.height(), nullptr, "", true, false);

    // On the frame grid, so that every output's time stamps are whole
    // thirtieths of a second from their first picture.
    startTime = FramePacing::atOrBefore(monotonicClock());
    // The first frame is due at once, since its grid point is not after the clock: a clock at
    // 50,000 µs gives k = 1 and a start of 33,334 µs.
    nextFrame = startTime;

    scenes[0].clear();
    scenes[1].clear();
    // One scene in each list (0 stream, 1 hall) keeps index 0 in `current` valid.
    scenes[0].push_back(defaultScene(0));
    scenes[1].push_back(defaultScene(1));
    current[0] = current[1] = 0;
    editing = 0;
    hallProgram = defaultScene(1);
    refreshSceneList();
    canvas->select(-1);

    // Connected only now: filling the box in buildHeader() already changes its index, which would
    // run switchFormat() on a half-built window.
    connect(formatBox, &QComboBox::currentIndexChanged, this, [this](int i) { switchFormat(i); });
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, [this] { spaceTake(); });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) { screenRemoved(); });
    watchStreamKeys();
    startUndo();
    addShortcuts();
    startAutosave();
    watchSessionEnd();

    timer.setTimerType(Qt::PreciseTimer);
    // A frame lasts about 33.3 ms, so polling every 5 ms finds a due one soon after its time while
    // the event loop is free.
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, [this] { tick(); });
    timer.start();
    // After construction, once the event loop runs: the window is shown first.
    if (!settings.value("onboarding_complete", false).toBool()) QTimer::singleShot(0, this, [this] { onboarding(); });
}

StudioWindow::~StudioWindow() {
    timer.stop();
    translation.stop();
    stopKeyTests();
    // The hall window has no parent, so the widget tree would not delete it.
    if (hallWindow) {
        hallWindow->hide();
        delete hallWindow;
        hallWindow = nullptr;
    }
    retireCameraReopen();
    retireRecordingOpen();
    videoDevices.clear();
    audioDevices.clear();
    // The canvas is a child widget and outlives this body, so it lets go of the scene before the
    // lists are emptied.
    if (canvas) canvas->scene = nullptr;
    scenes[0].clear();
    scenes[1].clear();
    streamProgram = SceneDef();
    hallProgram = SceneDef();
    // Comes after the steps that can retire something. wait() does not rethrow a task's exception,
    // as get() would, and one leaving a destructor ends the program.
    for (auto& f : retiring) f.wait();
    retiring.clear();
}

void StudioWindow::notify(const QString& text) {
    status->setText(text);
    // Starting a running timer begins its count again: with the default 15 s, a message that comes
    // 14 s after another still gets its full time.
    statusExpiry.start(statusTimeoutMs);
    logLine("UI: " + text);
}

// `message` is the Spanish source text that T() looks up, so code throwing to guarded() puts that
// text in what(), not a translated one.
void StudioWindow::reportFailure(const char* message) {
    notify(T(message));
    showWarning(dialogs, this, T("Sorvanta"), T(message));
}

QPushButton* StudioWindow::button(const QString& text) {
    auto* b = new QPushButton(text);
    b->setMinimumHeight(36);
    // Measured once, from the first text: a longer text set later does not raise this minimum.
    b->setMinimumWidth(b->sizeHint().width());
    return b;
}

void StudioWindow::buildHeader(QVBoxLayout* root) {
    auto* row1 = new QHBoxLayout;
    auto* logo = new QLabel;
    logo->setPixmap(QPixmap(":/logo.png").scaled(58, 58, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row1->addWidget(logo);
    // The label is rich text, so the translated line is escaped to keep a "<" or "&" in it from
    // being read as markup.
    row1->addWidget(new QLabel("<span style=\"font-size:24px;font-weight:bold\">Sorvanta</span><br>"
                               "<span style=\"color:#95abc5\">" +
                               T("Producir · compartir · traducir").toHtmlEscaped() + "</span>"));
    row1->addStretch();
    addOutputControls(row1);
    languageBox = new QComboBox;
    languageBox->addItems({"ES", "EN"});
    languageBox->setToolTip(T("Idioma"));
    // Set before the connection below, so showing the current language does not count as a switch.
    // Any language but "en" selects row 0, ES.
    languageBox->setCurrentIndex(orvessa_i18n::language() == QLatin1String("en") ? 1 : 0);
    connect(languageBox, &QComboBox::currentIndexChanged, this, [this](int i) { switchLanguage(i); });
    row1->addWidget(languageBox);
    root->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    formatBox = new QComboBox;
    // Row 0, selected when the box is filled, agrees with the initial `format` of 1920 × 1080.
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
    tabs->addTab(buildTranslationTab(), T("Traducción IA y Biblia"));
    root->addWidget(tabs);
}
