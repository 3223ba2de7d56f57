// The "Escena y fuentes" tab: the scene list of the edited Program with its
// commands, the source list of the Preview scene (front-most first) with
// show/hide boxes, ordering and deletion, and the "+ Fuente" menu. GUI
// thread only; the tick reads the same scenes between events. Sources let go
// here go to retireMedia, never destroyed on this thread.
#include "window/StudioWindow.h"

#include "ui/Canvas.h"
#include "ui/Placement.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

// One row's text: an eye or barred sign for visibility, the name, the kind's label, and a padlock
// at the end when the layer is locked.
QString itemText(const Layer& layer) {
    return QString(layer.visible ? "👁  " : "🚫  ") + layer.name + "   ·  " + Layer::label(layer.kind) +
           (layer.locked ? "  🔒" : "");
}

// Rewrites a row from its layer. The setters make the list emit itemChanged, so the caller must
// block the list's signals first, as refreshLayerList does.
void fillItem(QListWidgetItem* item, const Layer& layer, int index) {
    item->setText(itemText(layer));
    // The row carries its layer's index because rows run opposite to the layers; both handlers in
    // connectSourceList read it back instead of using the row number.
    item->setData(Qt::UserRole, index);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(layer.visible ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(T("Marca para mostrar, desmarca para ocultar"));
}

// Menu entries whose failures show on the status line only.
template <class F> void runQuietly(StudioWindow& w, F f) {
    try {
        f();
    } catch (const std::exception& error) {
        w.notify(T(error.what()));
    }
}

// Starts a layer with the placement for its kind. The name is not set here: unless the caller
// gives one, addLayer makes it up.
Layer placedLayer(Layer::Kind kind) {
    Layer layer;
    layer.kind = kind;
    layer.rect = initialRect(kind);
    return layer;
}

// Builds the scene commands and leaves the buttons in the window's fields. They are created
// without a parent and get one when the column joins the page's layout.
QVBoxLayout* sceneColumn(StudioWindow& w) {
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(T("Escenas")));
    w.newSceneButton = StudioWindow::button(T("+ Escena"));
    w.renameSceneButton = StudioWindow::button(T("Renombrar"));
    w.duplicateSceneButton = StudioWindow::button(T("Duplicar"));
    w.deleteSceneButton = StudioWindow::button(T("Eliminar escena"));
    for (QPushButton* b : {w.newSceneButton, w.renameSceneButton, w.duplicateSceneButton, w.deleteSceneButton})
        column->addWidget(b);
    column->addStretch();
    w.action(w.newSceneButton, [&w] { w.newScene(); });
    w.action(w.renameSceneButton, [&w] { w.renameScene(); });
    w.action(w.duplicateSceneButton, [&w] { w.duplicateScene(); });
    w.action(w.deleteSceneButton, [&w] { w.deleteScene(); });
    return column;
}

// Also creates the buttons that addShortcuts later gives tooltips to, so the tab has to be built
// before addShortcuts runs.
QHBoxLayout* sourceButtons(StudioWindow& w) {
    auto* row = new QHBoxLayout;
    w.addSourceButton = StudioWindow::button(T("+ Fuente"));
    w.addSourceButton->setMenu(w.buildAddSourceMenu());
    w.raiseLayerButton = StudioWindow::button("▲");
    w.lowerLayerButton = StudioWindow::button("▼");
    w.deleteLayerButton = StudioWindow::button(T("Eliminar"));
    for (QPushButton* b : {w.addSourceButton, w.raiseLayerButton, w.lowerLayerButton, w.deleteLayerButton})
        row->addWidget(b);
    // Up in the list means a higher index in the scene's layers, hence +1 for raising and -1 for
    // lowering.
    w.action(w.raiseLayerButton, [&w] { w.moveLayer(+1); });
    w.action(w.lowerLayerButton, [&w] { w.moveLayer(-1); });
    w.action(w.deleteLayerButton, [&w] { w.deleteLayer(); });
    return row;
}

// Carries the user's clicks from the list to the canvas and the layers. refreshLayerList writes
// the other way with signals blocked, so the two do not chase each other.
void connectSourceList(StudioWindow& w) {
    QObject::connect(w.sourceList, &QListWidget::itemSelectionChanged, &w, [&w] {
        const auto items = w.sourceList->selectedItems();
        // An emptied selection is ignored; the canvas keeps the layer it has.
        if (items.isEmpty()) return;
        const int index = items.first()->data(Qt::UserRole).toInt();
        // Selecting the layer the canvas already has would only start another round of updates.
        if (index != w.canvas->selected) w.canvas->select(index);
    });
    QObject::connect(w.sourceList, &QListWidget::itemChanged, &w, [&w](QListWidgetItem* item) {
        auto& layers = w.scene()->layers;
        const int index = item->data(Qt::UserRole).toInt();
        // The index was stored at the last refresh, so it is checked against the layers as they
        // are now.
        if (index < 0 || index >= int(layers.size())) return;
        const bool checked = item->checkState() == Qt::Checked;
        // itemChanged comes for a change of text or tooltip too; only a box that disagrees with
        // the layer is a real show or hide.
        if (checked == layers[size_t(index)].visible) return;
        layers[size_t(index)].visible = checked;
        // Rewrites the row so that its eye sign follows the box.
        w.refreshLayerList();
    });
}

QVBoxLayout* sourceColumn(StudioWindow& w) {
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(T("Fuentes de la escena (arriba = encima)")));
    // Until this line runs sourceList is null, and refreshLayerList returns at once.
    w.sourceList = new QListWidget;
    w.sourceList->setMinimumWidth(260);
    w.sourceList->setSelectionMode(QAbstractItemView::SingleSelection);
    column->addWidget(w.sourceList, 1);
    connectSourceList(w);

    auto* quick = new QHBoxLayout;
    w.quickRefEdit = new QLineEdit;
    w.quickRefEdit->setPlaceholderText(T("Cita bíblica rápida: Juan 3:16, Salmos 23, 1 Co 13:4-7  ⏎"));
    quick->addWidget(w.quickRefEdit, 1);
    quick->addWidget(w.buildQuickBible());
    w.showVerseButton = StudioWindow::button(T("Mostrar versículo"));
    quick->addWidget(w.showVerseButton);
    column->addLayout(quick);
    column->addWidget(w.buildHeardBar());
    column->addWidget(w.buildQuickMatches());
    w.action(w.showVerseButton, [&w] { w.quickReference(); });
    // Enter in the field runs the same quickReference as the button, through guarded.
    QObject::connect(w.quickRefEdit, &QLineEdit::returnPressed, &w, [&w] { w.guarded([&w] { w.quickReference(); }); });
    column->addLayout(sourceButtons(w));
    return column;
}

// The form's panel inside a vertical scroll area. The panel follows the area's width, so with the
// horizontal bar off its contents have to fit across.
QScrollArea* propertiesColumn(StudioWindow& w) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.propsPanel = new QWidget;
    w.propsPanel->setMinimumWidth(330);
    auto* layout = new QVBoxLayout(w.propsPanel);
    layout->setContentsMargins(0, 0, 8, 0);
    scroll->setWidget(w.propsPanel);
    return scroll;
}

}  // namespace

// Needs canvas and sceneBox to exist already. The columns come first because they create the
// widgets that later refreshes fill.
void StudioWindow::buildSceneTab(QTabWidget* tabs) {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->addLayout(sceneColumn(*this));
    row->addLayout(sourceColumn(*this), 1);
    row->addWidget(propertiesColumn(*this), 1);
    tabs->insertTab(0, page, T("Escena y fuentes"));
    tabs->setCurrentIndex(0);
    // The 0 here is the position the page was inserted at just above; both must change together.
    canvas->onActivated = [tabs] { tabs->setCurrentIndex(0); };
    connect(sceneBox, &QComboBox::currentIndexChanged, this, [this](int i) { chooseScene(i); });
    refreshProps();
}

// Index 1 is the hall's Program, which has its own picture size; any other uses the stream's
// format.
QSize StudioWindow::editedSize() const {
    return editing == 1 ? hallSize : format;
}

// Null when there is no canvas, nothing is selected, or the index is past the end. The pointer
// leads into the scene's layer list, so don't keep it across an add, a delete or a reorder.
Layer* StudioWindow::selectedLayer() {
    const int index = canvas ? canvas->selected : -1;
    if (index < 0) return nullptr;
    auto& layers = scene()->layers;
    return index < int(layers.size()) ? &layers[size_t(index)] : nullptr;
}

void StudioWindow::refreshSceneList() {
    SceneDef* shown = scene();  // appends the default scene to an empty list
    {
        // Without the block, adding the first name to the cleared box would make it current and
        // run chooseScene(0): with scene 2 being edited, current[editing] would be 0 before it is
        // read below.
        const QSignalBlocker block(sceneBox);
        sceneBox->clear();
        for (const SceneDef& s : scenes[editing]) sceneBox->addItem(s.name);
        sceneBox->setCurrentIndex(current[editing]);
    }
    // Adding, inserting or erasing scenes can move them in memory, so the canvas gets a fresh
    // pointer each time.
    canvas->scene = shown;
    if (canvas->selected >= int(shown->layers.size())) canvas->selected = -1;
    canvas->update();
    // The list may have been replaced: another layer can now live where the
    // form's layer was, so the form is built again.
    propsBuilt = false;
    refreshLayerList();
}

void StudioWindow::refreshLayerList() {
    if (!sourceList) return;
    const auto& layers = scene()->layers;
    const int count = int(layers.size());
    {
        const QSignalBlocker block(sourceList);
        // Items are rewritten in place when the count is unchanged: this runs
        // from the list's own selection and check signals, which must not see
        // their item deleted under them.
        if (sourceList->count() != count) {
            sourceList->clear();
            for (int row = 0; row < count; ++row) sourceList->addItem(new QListWidgetItem);
        }
        // Leaves no row highlighted when the canvas has nothing selected; the loop below selects
        // one only on a match.
        sourceList->clearSelection();
        for (int row = 0; row < count; ++row) {
            // The last layer is the front-most and goes on top: with 3 layers, row 0 shows index 2
            // and row 2 shows index 0.
            const int index = count - 1 - row;
            QListWidgetItem* item = sourceList->item(row);
            fillItem(item, layers[size_t(index)], index);
            if (index == canvas->selected) sourceList->setCurrentItem(item);
        }
    }
    refreshProps();
    recordEdit();  // every editing command of the tab ends here
}

// Appends the layer, which puts it in front of the others, then selects it on the canvas.
void StudioWindow::addLayer(Layer layer) {
    SceneDef* target = scene();
    if (layer.name.isEmpty()) layer.name = newLayerName(*target, layer.kind);
    target->layers.push_back(std::move(layer));
    refreshLayerList();
    const int last = int(target->layers.size()) - 1;
    // The canvas may be without a scene, or on one too short to hold this index; then nothing is
    // selected.
    canvas->selected = canvas->scene && int(canvas->scene->layers.size()) > last ? last : -1;
    canvas->update();
    // selected was assigned directly, without select(), so the callback is run by hand.
    if (canvas->onSelected) canvas->onSelected();
}

// The picture is decoded first because its size in pixels decides the placement. addLayer comes
// last, so an exception before it leaves the scene as it was.
void StudioWindow::addImageLayer(const QString& path) {
    Layer layer;
    layer.kind = Layer::Image;
    layer.path = path;
    layer.image = decodeImage(path);
    layer.name = QFileInfo(path).fileName();
    layer.rect = picturePlacement(QSize(layer.image->width, layer.image->height), editedSize());
    addLayer(std::move(layer));
}

QString StudioWindow::chooseImagePath() {
    return dialogs.openFile(this, T("Imagen"), T("Imágenes (*.png *.jpg *.jpeg *.bmp *.webp)"));
}

void StudioWindow::newScene() {
    // The suggested name counts the scenes: with 2 in the list it offers "Escena 3".
    const auto typed = dialogs.text(this, T("Nueva escena"), T("Nombre"),
                                    T("Escena") + " " + QString::number(scenes[editing].size() + 1));
    // A cancelled dialog and a name of blanks both end up empty here, and nothing is added.
    const QString name = typed.value_or(QString()).trimmed();
    if (name.isEmpty()) return;
    SceneDef fresh = defaultScene(editing);
    fresh.name = name;
    scenes[editing].push_back(std::move(fresh));
    current[editing] = int(scenes[editing].size()) - 1;
    refreshSceneList();
}

void StudioWindow::renameScene() {
    // Cancelling or clearing the name keeps the old one. Names are not compared with other
    // scenes', so two may be equal.
    const QString name = dialogs.text(this, T("Renombrar"), T("Nombre"), scene()->name).value_or(QString()).trimmed();
    if (name.isEmpty()) return;
    scene()->name = name;
    refreshSceneList();
}

void StudioWindow::duplicateScene() {
    SceneDef copy = *scene();  // layers share their pictures and sources
    copy.name += " " + T("copia");
    auto& list = scenes[editing];
    const int at = current[editing] + 1;
    // The copy goes right after its original and becomes current: duplicating scene 1 of 0 to 2
    // puts the copy at 2 and moves the old 2 to 3.
    list.insert(list.begin() + at, std::move(copy));
    current[editing] = at;
    refreshSceneList();
}

void StudioWindow::deleteScene() {
    auto& list = scenes[editing];
    // The list must keep at least one scene; the refusal is an exception, thrown before any
    // question is asked.
    if (list.size() <= 1) throw std::runtime_error("Debe quedar al menos una escena");
    SceneDef* doomed = scene();
    const QString question = T("¿Eliminar la escena") + " \"" + doomed->name + "\"?";
    if (!askYesNo(dialogs, this, T("Eliminar escena"), question)) return;
    // Handed over before the erase, which would otherwise drop these references on this thread.
    for (Layer& layer : doomed->layers) retireMedia(std::move(layer.media));
    canvas->scene = nullptr;  // re-pointed by refreshSceneList below
    list.erase(list.begin() + current[editing]);
    // The scene before the deleted one becomes current: deleting 2 gives 1. Deleting 0 stays at 0,
    // now the scene that followed it.
    current[editing] = std::max(0, current[editing] - 1);
    refreshSceneList();
}

void StudioWindow::chooseScene(int index) {
    // Drops the -1 that the box sends when it has no current entry.
    if (index < 0 || index >= int(scenes[editing].size())) return;
    current[editing] = index;
    canvas->scene = scene();
    // A layer index from the previous scene means nothing in this one, so the selection is
    // cleared.
    canvas->select(-1);
    refreshLayerList();
}

void StudioWindow::moveLayer(int step) {
    auto& layers = scene()->layers;
    const int from = canvas->selected;
    const int to = from + step;
    // Both ends are checked: with nothing selected, from is -1 and a step of +1 would give a
    // valid-looking 0. Raising the front-most layer or lowering the last one does nothing.
    if (from < 0 || from >= int(layers.size()) || to < 0 || to >= int(layers.size())) return;
    std::swap(layers[size_t(from)], layers[size_t(to)]);
    // The selection follows the moved layer, so repeated presses keep moving the same one.
    canvas->select(to);
}

// Runs from the button and from the Delete key; without a valid selection it does nothing.
void StudioWindow::deleteLayer() {
    auto& layers = scene()->layers;
    const int index = canvas->selected;
    if (index < 0 || index >= int(layers.size())) return;
    retireMedia(std::move(layers[size_t(index)].media));
    layers.erase(layers.begin() + index);
    propsBuilt = false;  // the next layer now sits where the deleted one was
    // The index stays, or steps back at the end: deleting 2 of 3 layers' indices 0 to 2 selects 1,
    // and deleting the only layer gives -1, no selection.
    canvas->select(std::min(index, int(layers.size()) - 1));
}

void StudioWindow::addSubtitleLayer() {
    const auto& layers = scene()->layers;
    // One subtitle layer per scene through this command; a second request only shows a notice.
    if (std::any_of(layers.begin(), layers.end(), [](const Layer& l) { return l.kind == Layer::Subtitle; })) {
        notify(T("Esta escena ya tiene una fuente de subtítulos."));
        return;
    }
    Layer layer = placedLayer(Layer::Subtitle);
    layer.name = T("Subtítulos (IA)");
    layer.size = 44;
    // Black at 190 of 255, about three quarters opaque, so the picture still shows through a
    // little.
    layer.background = QColor(0, 0, 0, 190);
    addLayer(std::move(layer));
}

// The menu belongs to the window. Entries that need no file or address add their layer at once;
// the others ask first, with failures going through runQuietly or guarded.
QMenu* StudioWindow::buildAddSourceMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(T("Cámara / capturadora"), this, [this] { addLayer(placedLayer(Layer::Camera)); });
    menu->addAction(T("Imagen..."), this, [this] {
        const QString path = chooseImagePath();
        // An empty path means no file was chosen, and no layer is added.
        if (!path.isEmpty()) runQuietly(*this, [&] { addImageLayer(path); });
    });
    menu->addAction(T("Texto"), this, [this] {
        Layer layer = placedLayer(Layer::Text);
        layer.text = T("Texto nuevo");
        addLayer(std::move(layer));
    });
    menu->addAction(T("Video..."), this, [this] { guarded([this] { chooseVideoFile(); }); });
    menu->addAction(T("Fuente de red..."), this, [this] { guarded([this] { askNetworkSource(); }); });
    menu->addAction(T("Captura de pantalla"), this, [this] { runQuietly(*this, [this] { addScreenLayer(); }); });
    menu->addAction(T("Color sólido"), this, [this] { addLayer(placedLayer(Layer::Color)); });
    menu->addAction(T("Subtítulos (IA): posición y estilo"), this, [this] { addSubtitleLayer(); });
    menu->addAction(T("Versículo bíblico"), this, [this] {
        Layer layer = placedLayer(Layer::Verse);
        layer.size = 48;
        // The new layer shows the instruction as its text.
        layer.text = T(verseInstruction);
        addLayer(std::move(layer));
    });
    return menu;
}
