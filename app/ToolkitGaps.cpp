/*
 * Answers lookups in one translation context from a small fixed table and returns a null string
 * for everything else, which lets Qt go on to the other installed translators.
 */
#include "app/ToolkitGaps.h"

#include <cstring>

QString ToolkitGaps::translate(const char* context, const char* sourceText, const char*, int) const {
    static const char* const iconProvider[][2] = {
        {"Folder", "Carpeta"}, {"File Folder", "Carpeta de archivos"},
        {"Drive", "Unidad"},   {"Shortcut", "Acceso directo"},
        {"Alias", "Alias"},
    };
    if (!context || !sourceText || std::strcmp(context, "QAbstractFileIconProvider") != 0) return {};
    for (const auto& pair : iconProvider)
        if (std::strcmp(sourceText, pair[0]) == 0) return QString::fromUtf8(pair[1]);
    return {};
}
