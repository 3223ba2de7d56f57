#pragma once
// "Probar API key ahora": one short request to the text model with the key,
// and what its answer says. The window owns the network manager and the
// context; the reply is read through collectBody (bounded) and handled on
// the GUI thread.
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <functional>

struct KeyTestOutcome {
    bool ok = false;     // the service answered 2xx with a body under the cap
    int httpStatus = 0;  // the HTTP status, 0 when none came
    qint64 elapsedMs = 0;
    QString message;  // the service's error message, else the transfer's error text; empty when ok
};

// Posts the test on `manager`; `done` runs once, on `context`'s thread, with
// the outcome (never when `context` is gone first).
void testAiKey(QNetworkAccessManager& manager, const QString& key, int timeoutMs, QObject* context,
               std::function<void(const KeyTestOutcome&)> done);
