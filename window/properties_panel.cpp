// The properties form of the selected layer (right column of "Escena y
// fuentes"). The form is rebuilt only when the selected layer (by pointer)
// or its kind changes; canvas drags reach refreshProps through the canvas's
// onChanged and only rewrite the four position boxes, so no widget is
// replaced under the mouse. Every control looks the selected layer up again
// when it fires and does nothing without one. GUI thread only.
#include "window/StudioWindow.h"

#include "base/cutText.h"
#include "media/Media.h"
#include "media/MediaUrl.h"
#include "ui/Canvas.h"
#include "ui/Placement.h"
#include "ui/WheelGuard.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <utility>

namespace {

constexpr int maxTextLength = 2000;
const char* const referenceSeparator = " · ";  // "Juan 3:16 · Reina-Valera 1909"

// Runs `f` on the layer selected when the control fires.
// Each change is one undo step (or continues the control's step).
template <class F> void onSelected(StudioWindow* w, F f) {
    if (Layer* layer = w->selectedLayer()) {
        f(*layer);
        w->recordEdit();
    }
}

QString colorStyle(const QColor& colour) {
    return QString("QPushButton{background:%1;border:1px solid #88a;}").arg(colour.name());
}

double frameAspect(int width, int height) {
    return height >= 1 ? double(width) / double(height) : 0.0;
}

QLabel* wrappedLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

QCheckBox* checkRow(StudioWindow* w, const char* text, bool Layer::*field, const Layer& layer) {
    auto* box = new QCheckBox(T(text));
    box->setChecked(layer.*field);
    QObject::connect(box, &QCheckBox::toggled, w,
                     [w, field](bool on) { onSelected(w, [&](Layer& l) { l.*field = on; }); });
    return box;
}

// Index 0 left, 1 centre, 2 right of the "Alineación" combo.
int alignmentIndex(int align) {
    if (align & Qt::AlignLeft) return 0;
    if (align & Qt::AlignRight) return 2;
    return 1;
}

QComboBox* alignmentBox(StudioWindow* w, const Layer& layer) {
    auto* box = new QComboBox;
    box->addItems({T("Izquierda"), T("Centro"), T("Derecha")});
    box->setCurrentIndex(alignmentIndex(layer.align));
    QObject::connect(box, &QComboBox::currentIndexChanged, w, [w](int i) {
        static const int flags[3] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter,
                                     Qt::AlignRight | Qt::AlignVCenter};
        if (i >= 0 && i < 3) onSelected(w, [&](Layer& l) { l.align = flags[i]; });
    });
    return box;
}

}  // namespace

void StudioWindow::refreshProps() {
    if (!propsPanel) return;
    Layer* layer = selectedLayer();
    if (propsBuilt && layer == propsLayer) {
        if (!layer) return;
        if (layer->kind == propsKind) {
            writePositionBoxes(layer->rect);
            return;
        }
    }
    propsBuilt = true;
    propsLayer = layer;
    propsKind = layer ? layer->kind : Layer::Camera;
    for (auto*& box : positionBoxes) box = nullptr;
    propsName = propsCite = nullptr;
    propsBible = nullptr;
    propsText = nullptr;

    QLayout* panel = propsPanel->layout();
    while (QLayoutItem* item = panel->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Silenced first: a box losing focus as it hides would commit its
            // text to the newly selected layer. Deleted later because this
            // can run inside one of the old form's own signals.
            for (QObject* child : old->findChildren<QObject*>()) child->blockSignals(true);
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    propsForm = new QWidget;
    auto* form = new QFormLayout(propsForm);
    if (layer)
        buildPropsForm(*layer, form);
    else
        form->addRow(new QLabel(T("Selecciona una fuente en la lista o en Preparación.")));
    guardWheel(propsForm);  // the wheel scrolls the panel, not a value under it
    panel->addWidget(propsForm);
    static_cast<QVBoxLayout*>(panel)->addStretch();
}

void StudioWindow::buildPropsForm(Layer& layer, QFormLayout* form) {
    form->addRow(new QLabel("<b>" + Layer::label(layer.kind) + "</b>"));
    addCommonRows(layer, form);
    if (layer.kind == Layer::Verse) addVerseRows(layer, form);
    if (layer.kind == Layer::Subtitle)
        form->addRow(
            wrappedLabel(T("El texto lo pone la traducción IA. Aquí eliges posición, tamaño, color y fondo.")));
    if (isTextKind(layer.kind)) addTextRows(layer, form);
    addKindRows(layer, form);
}

void StudioWindow::addCommonRows(Layer& layer, QFormLayout* form) {
    auto* name = new QLineEdit(layer.name);
    propsName = name;
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) {
        onSelected(this, [&](Layer& l) { l.name = text; });
        refreshLayerList();  // rewrites the items in place; the form stays
    });
    form->addRow(T("Nombre"), name);
    form->addRow(T("Posición"), positionRow(layer));
    form->addRow(T("Alinear en pantalla"), alignmentGrid());

    auto* opacity = new QSlider(Qt::Horizontal);
    opacity->setRange(0, 100);
    opacity->setValue(int(layer.opacity * 100));
    connect(opacity, &QSlider::valueChanged, this,
            [this](int v) { onSelected(this, [&](Layer& l) { l.opacity = v / 100.0; }); });
    form->addRow(T("Opacidad"), opacity);

    auto* lock = checkRow(this, "Bloquear en Preparación (no se mueve con el ratón)", &Layer::locked, layer);
    connect(lock, &QCheckBox::toggled, this, [this] { refreshLayerList(); });  // the lock mark
    form->addRow(lock);

    auto* fit = button(T("Ajustar a pantalla completa"));
    action(fit, [this] { fitLayer(); });
    form->addRow(fit);
}

QWidget* StudioWindow::positionRow(const Layer& layer) {
    auto* row = new QWidget;
    auto* boxes = new QHBoxLayout(row);
    boxes->setContentsMargins(0, 0, 0, 0);
    static const char* const prefixes[4] = {"X ", "Y ", "W ", "H "};
    for (int i = 0; i < 4; ++i) {
        auto* box = new QDoubleSpinBox;
        box->setPrefix(prefixes[i]);
        box->setSuffix("%");
        box->setDecimals(1);
        box->setRange(i < 2 ? -95.0 : 3.0, i < 2 ? 95.0 : 300.0);
        box->setKeyboardTracking(false);
        box->setMinimumWidth(78);
        positionBoxes[i] = box;
        boxes->addWidget(box);
    }
    writePositionBoxes(layer.rect);
    for (int i = 0; i < 4; ++i)
        connect(positionBoxes[i], &QDoubleSpinBox::valueChanged, this, [this, i] { editPosition(i); });
    return row;
}

QWidget* StudioWindow::alignmentGrid() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    static const char* const arrows[9] = {"↖", "↑", "↗", "←", "●", "→", "↙", "↓", "↘"};
    for (int i = 0; i < 9; ++i) {
        auto* b = button(arrows[i]);
        b->setFixedSize(30, 26);
        b->setProperty("compact", true);  // the sheet's padding would leave no room for the arrow
        b->setToolTip(T("Alinear"));
        const int column = i % 3, row = i / 3;
        connect(b, &QPushButton::clicked, this, [this, column, row] { alignLayer(column, row); });
        layout->addWidget(b, row, column);
    }
    layout->setColumnStretch(3, 1);
    return grid;
}

namespace {

// "Juan 3:16 · RV1909" -> the "Cita" text and the "Biblia" label.
std::pair<QString, QString> splitReference(const QString& full) {
    const int at = full.indexOf(referenceSeparator);
    if (at < 0) return {full, QString()};
    return {full.left(at), full.mid(at + QString(referenceSeparator).size())};
}

}  // namespace

bool StudioWindow::rewriteVerseForm(const Layer& layer) {
    if (!propsBuilt || propsLayer != &layer || propsKind != Layer::Verse || layer.kind != Layer::Verse) return false;
    if (!propsName || !propsCite || !propsBible || !propsText) return false;
    const auto [reference, bible] = splitReference(layer.reference);
    // Silenced: the editors must not write their new text back as an edit.
    const QSignalBlocker blockName(propsName), blockCite(propsCite), blockText(propsText);
    propsName->setText(layer.name);
    propsCite->setText(reference);
    propsBible->setText(bible);
    propsText->setPlainText(layer.text);
    return true;
}

void StudioWindow::addVerseRows(Layer& layer, QFormLayout* form) {
    const auto [reference, bible] = splitReference(layer.reference);
    // Enter here and "Buscar versículo" look the reference up; the lookup
    // rebuilds this form, so the field is read before anything else.
    auto* cite = new QLineEdit(reference);
    cite->setPlaceholderText(T("Juan 3:16"));
    form->addRow(T("Cita"), cite);
    auto* find = button(T("Buscar versículo"));
    form->addRow(find);
    const auto lookUp = [this, cite] {
        const QString typed = cite->text();
        guarded([&] { propertiesReference(typed); });
    };
    connect(cite, &QLineEdit::returnPressed, cite, lookUp);
    connect(find, &QPushButton::clicked, cite, lookUp);
    propsCite = cite;
    propsBible = new QLabel(bible);
    form->addRow(T("Biblia"), propsBible);
}

void StudioWindow::addTextRows(Layer& layer, QFormLayout* form) {
    if (layer.kind != Layer::Subtitle) {
        auto* text = new QPlainTextEdit(layer.text);
        propsText = text;
        text->setMaximumHeight(64);
        connect(text, &QPlainTextEdit::textChanged, this, [this, text] {
            onSelected(this, [&](Layer& l) { l.text = cutText(text->toPlainText(), maxTextLength); });
        });
        form->addRow(T("Texto"), text);
    }
    auto* font = new QFontComboBox;
    font->setCurrentFont(QFont(layer.font));
    connect(font, &QFontComboBox::currentFontChanged, this,
            [this](const QFont& f) { onSelected(this, [&](Layer& l) { l.font = f.family(); }); });
    form->addRow(T("Tipo de letra"), font);

    auto* size = new QSpinBox;
    size->setRange(8, 400);
    size->setValue(layer.size);
    connect(size, &QSpinBox::valueChanged, this, [this](int v) { onSelected(this, [&](Layer& l) { l.size = v; }); });
    form->addRow(T("Tamaño"), size);
    form->addRow(checkRow(this, "Negrita", &Layer::bold, layer));
    form->addRow(T("Color del texto"), colorButton(layer, &Layer::color, false));
    form->addRow(T("Fondo (con transparencia)"), colorButton(layer, &Layer::background, true));
    form->addRow(checkRow(this, "Sombra / contorno oscuro", &Layer::shadow, layer));
    form->addRow(T("Alineación"), alignmentBox(this, layer));
}

void StudioWindow::addKindRows(Layer& layer, QFormLayout* form) {
    if (isPictureKind(layer.kind))
        form->addRow(checkRow(this, "Rellenar el recuadro (recorta bordes, sin franjas negras)", &Layer::cover, layer));
    if (layer.kind == Layer::Color) form->addRow(T("Color"), colorButton(layer, &Layer::fill, false));
    if (layer.kind == Layer::Image) {
        form->addRow(T("Archivo"), wrappedLabel(QFileInfo(layer.path).fileName()));
        auto* change = button(T("Cambiar imagen..."));
        action(change, [this] { changeImage(); });
        form->addRow(change);
    }
    if (layer.kind == Layer::Video) {
        form->addRow(checkRow(this, "Audio del video cuando esté en Programa", &Layer::sound, layer));
        form->addRow(T("Origen"), wrappedLabel(maskedMediaUrl(layer.uri)));
        auto* restart = button(T("Reiniciar video"));
        action(restart, [this] { restartVideo(); });
        form->addRow(restart);
    }
    if (layer.kind == Layer::Camera)
        form->addRow(wrappedLabel(T("Muestra la cámara conectada en \"Fuentes y pantallas\".")));
    if (layer.kind == Layer::Screen) form->addRow(wrappedLabel(T("Captura la pantalla principal de este equipo.")));
}

QPushButton* StudioWindow::colorButton(const Layer& layer, QColor Layer::*field, bool alpha) {
    auto* b = button("■");
    b->setToolTip(T("Elegir color"));
    b->setStyleSheet(colorStyle(layer.*field));
    connect(b, &QPushButton::clicked, this, [this, b, field, alpha] {
        Layer* l = selectedLayer();
        if (!l) return;
        // The dialog runs the event loop: a verse reply may rebuild the form,
        // and this button with it, before it returns.
        const QPointer<QPushButton> shown(b);
        const QColor chosen = dialogs.color(this, l->*field, T("Color"), alpha);
        if (!chosen.isValid()) return;
        // Looked up again for the same reason.
        onSelected(this, [&](Layer& now) { now.*field = chosen; });
        if (shown) {
            shown->setStyleSheet(colorStyle(chosen));
            return;
        }
        propsBuilt = false;  // the new form shows the colour as it was
        refreshProps();
    });
    return b;
}

void StudioWindow::writePositionBoxes(const QRectF& rect) {
    const double values[4] = {rect.x(), rect.y(), rect.width(), rect.height()};
    for (int i = 0; i < 4; ++i) {
        if (!positionBoxes[i]) continue;
        const QSignalBlocker block(positionBoxes[i]);
        positionBoxes[i]->setValue(values[i] * 100.0);
    }
}

void StudioWindow::editPosition(int box) {
    Layer* layer = selectedLayer();
    if (!layer || !positionBoxes[box]) return;
    layer->rect = editedRect(layer->rect, box, positionBoxes[box]->value() / 100.0, isPictureKind(layer->kind));
    writePositionBoxes(layer->rect);
    canvas->update();
    recordEdit();
}

void StudioWindow::alignLayer(int column, int row) {
    Layer* layer = selectedLayer();
    if (!layer) return;
    layer->rect = alignedRect(layer->rect, column, row);
    writePositionBoxes(layer->rect);
    canvas->update();
    recordEdit();
}

void StudioWindow::fitLayer() {
    Layer* layer = selectedLayer();
    if (!layer) return;
    double aspect = 0.0;
    if (layer->kind == Layer::Image && layer->image) {
        aspect = frameAspect(layer->image->width, layer->image->height);
    } else if (isPictureKind(layer->kind)) {
        // A camera layer shows the window's camera unless it holds a source.
        const Media* source = layer->media ? layer->media.get() : layer->kind == Layer::Camera ? camera.get() : nullptr;
        if (source) aspect = frameAspect(source->frame.width, source->frame.height);
    }
    layer->rect = isPictureKind(layer->kind) ? fitRect(aspect, editedSize()) : QRectF(0, 0, 1, 1);
    refreshProps();
    recordEdit();
}

void StudioWindow::changeImage() {
    if (!selectedLayer()) return;
    const QString path = chooseImagePath();
    if (path.isEmpty()) return;
    auto image = decodeImage(path);  // throws; the layer stays as it was
    Layer* layer = selectedLayer();  // the dialog ran the event loop
    if (!layer) return;
    layer->image = std::move(image);
    layer->path = path;
    layer->name = QFileInfo(path).fileName();
    refreshLayerList();
    propsBuilt = false;
    refreshProps();
}

void StudioWindow::restartVideo() {
    Layer* layer = selectedLayer();
    if (!layer) return;
    auto fresh = openMedia(layer->uri);  // throws; the layer keeps its source
    swapSourceInHistory(layer->media, fresh);
    retireMedia(std::move(layer->media));
    layer->media = std::move(fresh);
}
