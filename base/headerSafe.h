#pragma once
// A text that goes into an HTTP header line (a key): control characters
// would end the line and let a pasted key add headers of its own, so they
// never reach the wire. UTF-8, everything else kept.
#include <QByteArray>
#include <QString>

QByteArray headerSafe(const QString& text);
