#include "keys/KeyStore.h"

#include "keys/Credentials.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString credentialTarget(const QString& name) {
    return "OrvessaStudio/" + name;
}

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Rewrites the secrets file without name; the file keeps holding the user's
// other keys, so it never becomes readable by anyone but its owner.
bool writeSecretsFile(const QJsonObject& object) {
    const QString path = secretsFilePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(ownerOnly);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (file.write(json) != json.size() || !file.commit()) return false;
    return QFile::setPermissions(path, ownerOnly);
}

// True when the file holds no copy of name that could hide a new value.
bool removeFromSecretsFile(const QString& name) {
    QJsonObject object = readSecretsFile();
    if (!object.contains(name)) return true;  // untouched, also when malformed
    object.remove(name);
    if (writeSecretsFile(object)) return true;
    // Not rewritten: only a non-empty string member still shadows the store.
    return readSecretFile(name).isEmpty();
}

}  // namespace

QString secretsFilePath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + "/secrets.json";
}

QJsonObject readSecretsFile() {
    QFile file(secretsFilePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString readSecretFile(const QString& name) {
    return readSecretsFile().value(name).toString();
}

QString readSecret(const QString& name) {
    const QString fromFile = readSecretFile(name);
    if (!fromFile.isEmpty()) return fromFile;
    return QString::fromUtf8(orvessa::readCredential(credentialTarget(name)));
}

// The store first: the file's copy may be the only one, and a store that
// refuses the key (no service, a locked keyring) must not cost it.
bool storeSecret(const QString& name, const QString& value) {
    if (!orvessa::writeCredential(credentialTarget(name), value.toUtf8())) return false;
    return removeFromSecretsFile(name);
}

bool secretStored(const QString& name) {
    return !readSecretFile(name).isEmpty() || orvessa::credentialExists(credentialTarget(name));
}

const char* storeFailureText(const char* fallback) {
    if (orvessa::credentialStoreLocked())
        return "El almacén seguro del sistema está bloqueado o no tiene llavero por defecto";
    return fallback;
}
