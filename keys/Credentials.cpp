// GLib headers come before Qt's: gio uses "signals" as a member name, which
// Qt defines as a macro.
#ifndef _WIN32
#include <libsecret/secret.h>
#endif

#include "keys/Credentials.h"

#include "log/Log.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <string>
#include <wincred.h>
#include <windows.h>
#else
#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#endif

namespace orvessa {

#ifdef Q_OS_WIN

QByteArray readCredential(const QString& target) {
    const std::wstring wide = target.toStdWString();
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(wide.c_str(), CRED_TYPE_GENERIC, 0, &cred)) return {};  // absent
    const QByteArray blob(reinterpret_cast<const char*>(cred->CredentialBlob), qsizetype(cred->CredentialBlobSize));
    CredFree(cred);
    return blob;
}

bool writeCredential(const QString& target, const QByteArray& blob) {
    std::wstring wide = target.toStdWString();
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = wide.data();
    cred.CredentialBlobSize = DWORD(blob.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.constData()));
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (CredWriteW(&cred, 0)) return true;
    logLine(QString("Key store: writing %1 failed (error %2)").arg(target).arg(GetLastError()));
    return false;
}

bool credentialExists(const QString& target) {
    return !readCredential(target).isEmpty();
}

bool credentialStoreLocked() {
    return false;
}

#else

namespace {

// Longest time one Secret Service call may hold the GUI thread. A session
// bus that accepts the connection but never answers would otherwise block
// for the D-Bus default of 25 s.
constexpr std::chrono::milliseconds callLimit{4000};

// One schema for every entry: the target name is both the label and the
// only attribute, so entries are found by exactly that name.
const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "org.brenmoor.OrvessaStudio.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "target";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &value;
}

// Without an address and without the standard per-user socket GLib would
// try to autolaunch a bus through X11; there is no session to ask then.
bool sessionBusKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && QFileInfo::exists(QString::fromLocal8Bit(runtime) + "/bus");
}

// Cancels the guarded call from a helper thread once callLimit has passed.
// The helper only touches the cancellable (thread-safe in GLib) and the
// flag below, which the mutex guards.
class Deadline {
public:
    Deadline() : cancellable_(g_cancellable_new()), watcher_([this] { watch(); }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        wake_.notify_one();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }  // transfer none

private:
    void watch() {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, callLimit, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread watcher_;  // last: started once the members above exist
};

// One Secret Service call at a time in the whole process: the key worker
// makes them for the GUI thread, and code already on a worker (or a test)
// may make its own; libsecret's sync calls are kept off each other.
std::mutex& storeCalls() {
    static std::mutex value;
    return value;
}

void logFailure(const char* what, const QString& target, GError* error) {
    // The message names the entry and the service's reason, never the value.
    QString reason = error ? QString::fromUtf8(error->message) : QString("refused");
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        reason = QString("no answer within %1 ms").arg(callLimit.count());
    logLine(QString("Key store: %1 %2 failed: %3").arg(what, target, reason));
    if (error) g_error_free(error);
}

}  // namespace

QByteArray readCredential(const QString& target) {
    if (!sessionBusKnown()) return {};
    std::lock_guard calls(storeCalls());
    const QByteArray key = target.toUtf8();
    GError* error = nullptr;
    SecretValue* value = nullptr;
    {
        Deadline deadline;
        value = secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &error, "target", key.constData(),
                                                   nullptr);
    }
    if (!value) {
        if (error) logFailure("reading", target, error);  // absent entries give no error
        return {};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    const QByteArray blob(bytes, qsizetype(length));
    secret_value_unref(value);
    return blob;
}

// An empty value removes the entry: it reads back empty either way, and
// credentialExists then needs no value to tell whether a key is kept.
bool clearCredential(const QString& target) {
    const QByteArray key = target.toUtf8();
    GError* error = nullptr;
    {
        Deadline deadline;
        secret_password_clear_sync(schema(), deadline.cancellable(), &error, "target", key.constData(), nullptr);
    }
    if (!error) return true;  // also when there was nothing to remove
    logFailure("clearing", target, error);
    return false;
}

bool writeCredential(const QString& target, const QByteArray& blob) {
    std::lock_guard calls(storeCalls());
    if (!sessionBusKnown()) {
        logLine(QString("Key store: writing %1 failed: no session bus").arg(target));
        return false;
    }
    if (blob.isEmpty()) return clearCredential(target);
    const QByteArray key = target.toUtf8();
    SecretValue* value = secret_value_new(blob.constData(), blob.size(), "text/plain");
    GError* error = nullptr;
    gboolean stored = FALSE;
    {
        Deadline deadline;
        stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, key.constData(), value,
                                                   deadline.cancellable(), &error, "target", key.constData(), nullptr);
    }
    secret_value_unref(value);
    if (!stored) logFailure("writing", target, error);
    return stored;
}

// An entry stored empty by an older version counts as no key. A locked
// entry is not opened (that could prompt): it counts as kept.
bool holdsValue(SecretRetrievable* entry, GCancellable* cancellable) {
    GError* error = nullptr;
    SecretValue* value = secret_retrievable_retrieve_secret_sync(entry, cancellable, &error);
    if (!value) {
        if (error) g_error_free(error);
        return true;
    }
    gsize length = 0;
    secret_value_get(value, &length);
    secret_value_unref(value);
    return length > 0;
}

bool credentialExists(const QString& target) {
    if (!sessionBusKnown()) return false;
    std::lock_guard calls(storeCalls());
    const QByteArray key = target.toUtf8();
    GError* error = nullptr;
    bool exists = false;
    Deadline deadline;
    // No unlock flag: nothing here may put a password prompt on screen.
    GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, deadline.cancellable(), &error, "target",
                                               key.constData(), nullptr);
    if (error) logFailure("looking up", target, error);
    for (GList* at = found; at && !exists; at = at->next)
        exists = holdsValue(SECRET_RETRIEVABLE(at->data), deadline.cancellable());
    g_list_free_full(found, g_object_unref);
    return exists;
}

bool credentialStoreLocked() {
    if (!sessionBusKnown()) return false;
    std::lock_guard calls(storeCalls());
    GError* error = nullptr;
    bool locked = false;
    Deadline deadline;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
    if (!service) {
        if (error) g_error_free(error);
        return false;  // no service at all: not this case
    }
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &error);
    if (error) {
        g_error_free(error);
    } else {
        locked = !collection || secret_collection_get_locked(collection);
    }
    if (collection) g_object_unref(collection);
    g_object_unref(service);
    return locked;
}

#endif

}  // namespace orvessa
