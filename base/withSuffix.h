#pragma once
#include <QString>

// `path` ending in `suffix` (".orvessa", ".webm"): unchanged when it already
// ends so, in any letter case, or is empty; otherwise with `suffix` appended.
QString withSuffix(const QString& path, const QString& suffix);
