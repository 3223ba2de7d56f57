/*
 * Converts layers to and from their project-file JSON and sorts kinds into picture and text kinds
 * for other code. One table indexed by the kind's number gives both the JSON spelling and the
 * operator's label, so reading, writing and labelling agree. Writing emits the common keys plus
 * those of the layer's own kind. Reading starts from a default layer and looks for the keys of all
 * kinds, and numbers, flags and colours pass through helpers that check the JSON value, so one bad
 * value does not spoil the others.
 */
#include "scene/Layer.h"

#include "i18n/Text.h"

#include <QJsonValue>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// `json` is read as Latin-1 when compared and written, so it must stay plain ASCII; `label` is
// handed to T.
struct KindInfo {
    const char* json;
    const char* label;
};

// The position is the kind's number: "video" at index 3 is Layer::Video. Reordering rows would
// change how files are read, written and labelled.
constexpr std::array<KindInfo, 8> kinds{{
    {"camera", "Cámara"},
    {"image", "Imagen"},
    {"text", "Texto"},
    {"video", "Video"},
    {"screen", "Pantalla"},
    {"color", "Color"},
    {"verse", "Versículo"},
    {"subtitle", "Subtítulos (IA)"},
}};

// The enum's underlying type is int32_t, so a Kind can hold a number outside the table; check here
// before indexing `kinds`.
bool inRange(Layer::Kind kind) {
    return int(kind) >= 0 && size_t(kind) < kinds.size();
}

// The match is exact and case-sensitive. A missing or non-string value becomes an empty string,
// matches no row and gives Camera.
Layer::Kind readKind(const QJsonValue& value) {
    const QString name = value.toString();
    for (size_t i = 0; i < kinds.size(); ++i)
        if (name == QLatin1String(kinds[i].json)) return Layer::Kind(i);
    return Layer::Camera;
}

double readNumber(const QJsonValue& value, double fallback) {
    return value.isDouble() ? value.toDouble() : fallback;
}

bool readBool(const QJsonValue& value, bool fallback) {
    return value.isBool() ? value.toBool() : fallback;
}

// Integers only: 56.5, a string or a missing key keep the fallback.
double readInteger(const QJsonValue& value, double fallback) {
    if (!value.isDouble()) return fallback;
    const double d = value.toDouble();
    return std::trunc(d) == d ? d : fallback;
}

// A colour is taken only when the key is present and the parser accepts it;
// an unreadable spelling keeps the colour the layer already has.
void readColor(const QJsonObject& object, const char* key, QColor& color) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Undefined means the key is missing. A null or a number passes this test but becomes an empty
    // string, which is not a valid colour, so `color` is kept then too.
    if (value.isUndefined()) return;
    const QColor parsed = QColor::fromString(value.toString());
    if (parsed.isValid()) color = parsed;
}

// Keeps alpha, as #AARRGGBB: the default background (0, 0, 0, 150) is written "#96000000".
QString colorName(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QRectF readRect(const QJsonObject& object) {
    const QRectF rect(readNumber(object.value("x"), 0.0), readNumber(object.value("y"), 0.0),
                      readNumber(object.value("w"), 1.0), readNumber(object.value("h"), 1.0));
    // One side that is too small or negative discards the position as well: x 0.4 with w 0.005
    // gives the full frame, not a full-width layer at 0.4.
    if (rect.width() <= 0.01 || rect.height() <= 0.01) return QRectF(0.0, 0.0, 1.0, 1.0);
    return rect;
}

void readTextKeys(const QJsonObject& object, Layer& layer) {
    layer.text = object.value("text").toString();
    layer.reference = object.value("reference").toString();
    // Without the key test a missing font would replace the default "Arial" with an empty string;
    // a missing text or reference is meant to read as empty.
    if (object.contains("font")) layer.font = object.value("font").toString();
    // The fallback comes first, then the clamp: 500 gives 400, 3 gives 8, and 56.5 gives 56.
    layer.size = int32_t(std::clamp(readInteger(object.value("size"), 56.0), 8.0, 400.0));
    layer.bold = readBool(object.value("bold"), true);
    readColor(object, "color", layer.color);
    readColor(object, "background", layer.background);
    // Clamped while still a double, because converting a double outside the int32_t range is
    // undefined behaviour.
    layer.align = int32_t(std::clamp(readInteger(object.value("align"), 132.0), double(INT32_MIN), double(INT32_MAX)));
    layer.shadow = readBool(object.value("shadow"), true);
}

void writeTextKeys(const Layer& layer, QJsonObject& object) {
    object.insert("text", layer.text);
    object.insert("reference", layer.reference);
    object.insert("font", layer.font);
    object.insert("size", layer.size);
    object.insert("bold", layer.bold);
    object.insert("color", colorName(layer.color));
    object.insert("background", colorName(layer.background));
    object.insert("align", layer.align);
    object.insert("shadow", layer.shadow);
}

}  // namespace

QString Layer::label(Kind kind) {
    return inRange(kind) ? T(kinds[size_t(kind)].label) : QString();
}

QString Layer::kindName(Kind kind) {
    return inRange(kind) ? QString::fromLatin1(kinds[size_t(kind)].json) : QString();
}

// Values belonging to another kind are not written: text left in an Image layer is gone after
// saving and loading.
QJsonObject Layer::toJson() const {
    QJsonObject object{{"kind", kindName(kind)}, {"name", name},       {"visible", visible},
                       {"opacity", opacity},     {"x", rect.x()},      {"y", rect.y()},
                       {"w", rect.width()},      {"h", rect.height()}, {"cover", cover}};
    if (kind == Image) object.insert("path", path);
    if (isTextKind(kind)) writeTextKeys(*this, object);
    if (kind == Video) {
        object.insert("uri", uri);
        object.insert("sound", sound);
    }
    if (kind == Color) object.insert("fill", colorName(fill));
    // Only when set: files of unlocked layers stay as older versions wrote
    // them, and older readers ignore the key.
    if (locked) object.insert("locked", true);
    return object;
}

Layer Layer::fromJson(const QJsonObject& object) {
    Layer layer;
    layer.kind = readKind(object.value("kind"));
    layer.name = object.value("name").toString();
    layer.visible = readBool(object.value("visible"), true);
    layer.opacity = std::clamp(readNumber(object.value("opacity"), 1.0), 0.0, 1.0);
    layer.rect = readRect(object);
    layer.path = object.value("path").toString();
    readTextKeys(object, layer);
    layer.uri = object.value("uri").toString();
    layer.sound = readBool(object.value("sound"), true);
    layer.cover = readBool(object.value("cover"), false);
    readColor(object, "fill", layer.fill);
    layer.locked = readBool(object.value("locked"), false);
    return layer;
}

bool isPictureKind(Layer::Kind kind) {
    return kind == Layer::Camera || kind == Layer::Image || kind == Layer::Video || kind == Layer::Screen;
}

bool isTextKind(Layer::Kind kind) {
    return kind == Layer::Text || kind == Layer::Verse || kind == Layer::Subtitle;
}

const char* const verseInstruction = "Escribe la cita en Propiedades, p. ej. Juan 3:16";

bool showsVerseInstruction(const Layer& layer) {
    if (layer.kind != Layer::Verse) return false;
    // The comparison covers both languages because the instruction is stored in the layer as
    // ordinary text, whichever language it was added in.
    static const QString spanish = QString::fromUtf8(verseInstruction);  // asked on every frame
    // Without the English table no English instruction was ever made.
    return layer.text == spanish ||
           (orvessa_i18n::englishBuilt() && layer.text == orvessa_i18n::english().value(spanish));
}
