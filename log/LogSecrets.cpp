#include "log/LogSecrets.h"

#include "base/maskedMediaUrl.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <mutex>

namespace {

// Guards both; `live` is rebuilt from `counts` on each change so that a
// reader copies one shared list and masks without the lock.
std::mutex secretsMutex;
QHash<QString, int> counts;
QStringList live;

void rebuild() {
    live = counts.keys();
    // The longest first: a key that holds another is hidden whole.
    std::sort(live.begin(), live.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

void change(const QString& text, int by) {
    if (text.isEmpty()) return;
    std::lock_guard<std::mutex> lock(secretsMutex);
    int& count = counts[text];
    count += by;
    if (count <= 0) counts.remove(text);
    rebuild();
}

}  // namespace

namespace orvessa {

void addLogSecret(const QString& text) {
    change(text, 1);
}

void removeLogSecret(const QString& text) {
    change(text, -1);
}

QString withoutLogSecrets(const QString& text) {
    QStringList secrets;
    {
        std::lock_guard<std::mutex> lock(secretsMutex);
        secrets = live;
    }
    return maskedLogText(text, secrets);
}

}  // namespace orvessa
