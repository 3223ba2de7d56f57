// Composition and Program control: the Preview scene, the edited Program,
// take (cut or 0.4 s fade), off air and the Space take.
#include "window/StudioWindow.h"

#include "media/Media.h"
#include "ui/Canvas.h"
#include "ui/Picture.h"
#include "ui/WholeCharacterValidator.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

// Moves scenes from preparation to the two Programs. `editing` picks one of two scene lists, 0 for
// the stream and 1 for the hall; scene() gives the current scene of that list, and take() or
// offAir() replaces the matching Program. On the stream side the outgoing picture is composed into
// fadeFrom first and startFade() follows the replacement, while the hall simply cuts. The two
// build methods create the widgets the others use, so they must run before them.
SceneDef StudioWindow::defaultScene(int program) const {
    // Without the leading :: the member would call itself without end.
    return ::defaultScene(program);
}

// Pictures are kept just large enough to cover 1920 x 1920: every output of
// both Programs in either format (1920 x 1080 or 1080 x 1920) without a
// visible loss, whatever layer rectangle within them they fill.
std::shared_ptr<orvessa::Frame> StudioWindow::decodeImage(const QString& path) {
    return ::decodeImage(path, QSize(1920, 1920));
}

// For callers that want a picture of their own, such as the outgoing one of a take.
QImage StudioWindow::compose(SceneDef scene, const QString& title, bool band, int width, int height, bool hall,
                             bool preview) {
    QImage picture;
    composeInto(picture, scene, title, band, QSize(width, height), hall, preview);
    return picture;
}

// Title and band come from the caller, so a Program can be drawn with the ones it was taken with.
// Camera frame and captions are read from the window at the time of the call.
void StudioWindow::composeInto(QImage& target, const SceneDef& scene, const QString& title, bool band, QSize size,
                               bool hall, bool preview) {
    Composition c;
    c.width = size.width();
    c.height = size.height();
    c.title = title;
    c.band = band;
    c.hall = hall;
    c.preview = preview;
    c.camera = camera ? &camera->frame : nullptr;
    c.captions.text = captionText;
    c.captions.lines = captionLines;
    // As long as the checkbox does not exist, captions count as shown.
    c.captions.show = !showCaptionsBox || showCaptionsBox->isChecked();
    c.captions.separator = captionSeparator();
    compositor.compose(target, scene, c);
}

// Gives the scene being edited and never null: an empty list first gets a default scene. The
// pointer goes into the list itself, so do not keep it across adding or removing scenes.
SceneDef* StudioWindow::scene() {
    const int p = editing;
    if (scenes[p].empty()) {
        scenes[p].push_back(defaultScene(p));
        current[p] = 0;
    }
    // A stale index is pulled into range: with three scenes, 5 becomes 2 and -1 becomes 0.
    current[p] = std::clamp(current[p], 0, int(scenes[p].size()) - 1);
    return &scenes[p][current[p]];
}

void StudioWindow::chooseProgram(int program) {
    editing = program;
    // setChecked does not emit clicked, so this does not come back here. It also checks the button
    // again when the operator clicks the one already active, which would otherwise switch itself
    // off.
    editStreamButton->setChecked(program == 0);
    editHallButton->setChecked(program == 1);
    const QSize size = program == 1 ? hallSize : format;
    canvas->aspect = double(size.width()) / double(size.height());
    // The selection is an index into the other Program's layers and means nothing here. Writing
    // the field calls nobody, so the handler is run by hand below to refresh the layer list.
    canvas->selected = -1;
    canvas->update();
    if (canvas->onSelected) canvas->onSelected();
    refreshSceneList();
    takeButton->setText(program == 1 ? T("A PANTALLAS  →") : T("AL AIRE  →"));
    notify(program == 1 ? T("Editando las escenas de las pantallas de sala.") : T("Editando las escenas de Redes."));
}

// Gives each "file:" video of the edited scene a newly opened source; other addresses keep theirs.
// It stops at the first failure: layers before that one already have their new source, the failing
// one keeps its old.
bool StudioWindow::restartFileVideos() {
    for (Layer& layer : scene()->layers) {
        if (layer.kind != Layer::Video || !layer.uri.startsWith("file:")) continue;
        try {
            auto fresh = openMedia(layer.uri);
            // Needs the old source still in layer.media; the next line moves it out.
            swapSourceInHistory(layer.media, fresh);  // the old one is not kept for undo
            retireMedia(std::move(layer.media));
            layer.media = std::move(fresh);
        } catch (const std::exception& error) {
            notify(T(error.what()));
            return false;
        }
    }
    return true;
}

// `with` is taken by value, so the Program gets its own copy and later edits of the scene's layout
// do not reach it until the next take.
void StudioWindow::replaceProgram(SceneDef& program, SceneDef with) {
    for (Layer& layer : program.layers) retireMedia(std::move(layer.media));
    program = std::move(with);
}

void StudioWindow::startFade() {
    fadeStart = monotonicClock();
    // 0.0 begins with the outgoing picture; 1.0 counts as a finished fade, so the new scene is
    // there at once.
    fade = fadeEnabled ? 0.0 : 1.0;
}

void StudioWindow::take() {
    // Comes first, so a video that fails to open leaves both Programs as they were.
    if (!restartFileVideos()) return;
    if (editing == 1) {
        replaceProgram(hallProgram, *scene());
        notify(T("Escena enviada a las pantallas de sala."));
        return;
    }
    // Must come before the replacement: from there on streamProgram, title and band describe the
    // new picture.
    fadeFrom = compose(streamProgram, programTitle, programBand, format.width(), format.height(), false, false);
    replaceProgram(streamProgram, *scene());
    // Copied at the take, so typing in the box afterwards does not change the title on air.
    programTitle = titleEdit->text();
    programBand = bandCheck->isChecked();
    startFade();
}

// Only the Program is emptied. The edited scene, the title box and the band checkbox stay, so the
// next take brings them back.
void StudioWindow::offAir() {
    if (editing == 1) {
        replaceProgram(hallProgram, SceneDef());
        notify(T("Pantallas de sala en negro."));
        return;
    }
    fadeFrom = compose(streamProgram, programTitle, programBand, format.width(), format.height(), false, false);
    replaceProgram(streamProgram, SceneDef());
    programTitle.clear();
    programBand = false;
    startFade();
    notify(T("Programa en negro (fuera del aire)."));
}

void StudioWindow::spaceTake() {
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == titleEdit || focus == keyEdit)) return;
    // Space has to type a blank in a text field. With no focused widget the casts give null and
    // the take goes ahead.
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus))
        return;
    take();
}

void StudioWindow::buildMonitors(QVBoxLayout* root) {
    auto* row = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* choose = new QHBoxLayout;
    choose->addWidget(new QLabel(T("PREPARACIÓN para:")));
    editStreamButton = button(T("Redes (YouTube/Facebook)"));
    editHallButton = button(T("Pantallas de sala"));
    for (QPushButton* b : {editStreamButton, editHallButton}) {
        // The buttons are in no exclusive group; chooseProgram keeps exactly one of them checked.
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
    canvas->onDropped = [this](const QList<QUrl>& urls, QPointF at) { dropFiles(urls, at); };
    // A click on the canvas takes the focus out of a text field, so spaceTake no longer returns
    // early.
    canvas->setFocusPolicy(Qt::ClickFocus);
    left->addWidget(canvas, 1);
    row->addLayout(left, 2);

    // The two Programs side by side: each keeps a 16:9 picture as wide as
    // its column, instead of two short strips stacked in one column.
    auto monitorColumn = [row](const QString& title, Picture* monitor) {
        auto* column = new QVBoxLayout;
        auto* label = new QLabel(title);
        label->setWordWrap(true);
        column->addWidget(label);
        column->addWidget(monitor, 1);
        row->addLayout(column, 1);
    };
    programMonitor = new Picture;
    hallMonitor = new Picture;
    monitorColumn(T("PROGRAMA REDES · lo que sale a YouTube/Facebook"), programMonitor);
    monitorColumn(T("PANTALLAS DE SALA · lo que ve la congregación"), hallMonitor);
    root->addLayout(row, 3);

    // Has no parent and joins no layout, so it opens as a window of its own.
    hallWindow = new Picture;
    hallWindow->setWindowTitle(T("Sorvanta · Programa"));
    // Only the studio window keeps the program running: closing it ends the
    // process even while the hall screens show on their monitor.
    hallWindow->setAttribute(Qt::WA_QuitOnClose, false);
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
    // Set before the connection, so it does not write fadeEnabled, whose initial value must match
    // the ticked box.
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
