#pragma once
// A project file (".orvessa"): both Programs' scene lists with their current
// indexes and the few window options that go with them. Never keys, devices,
// destinations or what is on Program. Written as version 3; versions 1-3 are
// read. Plain value built by the window when saving and applied by it after
// reading; everything here runs on the GUI thread.
//
// The window's "Guardar proyecto" / "Abrir proyecto" handlers:
//   ProjectFile::checkOutputsStopped(anyOutputRunning);   // before any dialog
//   save: fill a ProjectFile from the window, file.save(path)
//   open: auto file = ProjectFile::read(path);            // nothing changed yet
//         set the format from file.vertical;
//         QStringList problems = file.openLayers(openers);
//         retire old sources, take file.scenes / file.hall / current indexes,
//         empty both Programs, set band, title and gain, warn with problems.
#include "project/LayerOpeners.h"
#include "scene/SceneDef.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

struct ProjectFile {
    static constexpr int writtenVersion = 3;
    static constexpr qint64 maxBytes = 4 * 1024 * 1024;  // larger files are refused unread
    static constexpr int maxTitle = 500;
    static constexpr size_t maxScenes = 200;  // per list; more are left out when reading
    // Texts the window shows through T around the dialogs.
    static constexpr const char* fileFilter = "Sorvanta (*.orvessa)";
    static constexpr const char* doneStatus =
        "Proyecto guardado/abierto. Programa comienza en negro; claves no se incluyen.";

    bool vertical = false;         // stream output taller than wide
    std::vector<SceneDef> scenes;  // stream Program ("Redes")
    std::vector<SceneDef> hall;    // hall-screens Program ("Pantallas de sala")
    int current = 0;
    int currentHall = 0;
    bool band = false;     // "Banda" lower-third switch
    QString title;         // band text, at most maxTitle characters
    int gain = 100;        // audio gain slider, 0..200
    QStringList warnings;  // what reading left out (scenes, layers), for the operator; never saved

    // Throws "Detén salidas antes de abrir/guardar proyecto" while any
    // stream or the recording runs.
    static void checkOutputsStopped(bool anyOutputRunning);

    // The version 3 document with its nine root keys.
    QJsonObject toJson() const;
    // Validates version and gain (throws "Versión de proyecto inválida",
    // "Opciones de proyecto inválidas"), builds both lists (a list left empty
    // gets its Program's default scene; at most maxScenes scenes of at most
    // SceneDef::maxLayers layers, the rest named in `warnings`) and clamps
    // the current indexes. The title is cut to maxTitle at a character.
    // Layers come without pictures or sources: see openLayers.
    static ProjectFile fromJson(const QJsonObject& root);

    // Atomic write: the old file stays intact unless the new one is complete.
    // Throws "No se pudo guardar proyecto".
    void save(const QString& path) const;
    // Throws "Proyecto inválido" for a file that cannot be opened or is over
    // maxBytes, then as fromJson (unparsable text reads as an empty object).
    static ProjectFile read(const QString& path);

    // Decodes pictures and opens sources of both lists, layer by layer in
    // order. A layer whose opener throws keeps no picture or source (it
    // paints the placeholder) and gives one line: name + ": " + T(message).
    QStringList openLayers(const LayerOpeners& openers);
};
