#pragma once
// One source placed in a scene: what it shows, where (a rectangle in
// fractions of the output frame) and the properties of its kind. Every field
// exists for every kind; a kind uses only its own and the others travel
// through copies untouched. Plain value; copies share `image` and `media`.
#include "base/Frame.h"

#include <QColor>
#include <QJsonObject>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>

class Media;

struct Layer {
    // The number is the value kept in memory; the JSON spelling is lower case.
    enum Kind : int32_t { Camera = 0, Image = 1, Text = 2, Video = 3, Screen = 4, Color = 5, Verse = 6, Subtitle = 7 };

    Kind kind = Camera;
    QString name;
    bool visible = true;
    double opacity = 1.0;                   // 0..1, applied to everything the layer paints
    QRectF rect{0.0, 0.0, 1.0, 1.0};        // x, w of the output width; y, h of its height
    QString path;                           // Image: the picture file
    std::shared_ptr<orvessa::Frame> image;  // Image: decoded picture, never modified, never saved
    QString text;                           // Text, Verse; Subtitle: earlier captions
    QString reference;                      // Verse: reference line; Subtitle: newest caption
    QString font = "Arial";
    int32_t size = 56;  // pixels at 1080 output lines, 8..400
    bool bold = true;
    QColor color{255, 255, 255, 255};
    QColor background{0, 0, 0, 150};  // painted behind the text when its alpha is above 0
    int32_t align = 132;              // Qt::Alignment flags (centre both ways)
    bool shadow = true;               // dark outline behind the text
    QString uri;                      // Video: file path or network address
    std::shared_ptr<Media> media;     // Video, Screen: running source, never saved
    bool sound = true;                // Video: its audio is heard while on Program
    bool cover = false;               // picture kinds: fill and crop instead of fit
    QColor fill{12, 48, 88, 255};     // Color
    bool locked = false;              // the Preview editor does not move or resize it

    // The operator's name of a kind, through T; empty outside the eight kinds.
    static QString label(Kind kind);
    // The JSON spelling of a kind ("camera" ... "subtitle"); empty outside them.
    static QString kindName(Kind kind);

    // The project-file form: common keys for every kind plus the kind's own.
    QJsonObject toJson() const;
    // Lenient reader: unknown keys ignored, bad values take defaults and clamps.
    static Layer fromJson(const QJsonObject& object);
};

// What a kind paints, shared by every painter and editor of layers.
// Picture kinds (Camera, Image, Video, Screen) show a frame and keep its
// aspect when resized; text kinds (Text, Verse, Subtitle) lay out text.
bool isPictureKind(Layer::Kind kind);
bool isTextKind(Layer::Kind kind);

// A verse layer still showing the instruction it was added with ("Escribe
// la cita en Propiedades…", in either language): Preview shows it so the
// operator knows what to do; Programs and outputs never do.
bool showsVerseInstruction(const Layer& layer);
extern const char* const verseInstruction;
