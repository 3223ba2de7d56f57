#pragma once
// What went wrong inside a pipeline, for the log: a state change that fails
// posts its error on the bus before it returns, and the error names the
// element, says what failed and carries the framework's debug string.
#include <QString>
#include <QStringList>

#include <gst/gst.h>

namespace orvessa {

// The first error waiting on `bus` (transfer none), popped without waiting,
// as "element: text (debug)"; "?" when none is waiting. Every occurrence of
// a `hidden` string (a stream key, a password) is replaced by "•••" so the
// line is safe to log.
QString takeBusFailure(GstBus* bus, const QStringList& hidden = {});

}  // namespace orvessa
