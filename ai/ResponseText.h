#pragma once
#include <QByteArray>
#include <QString>

// The text of a "/v1/responses" reply: every "output_text" piece of every
// output item's "content", in order, joined as they are (nothing inserted).
// A body that is not JSON or lacks those members gives an empty string.
// Shared by the translation engine and the verse translation.
QString responseText(const QByteArray& body);
