// The stream-key fields of "Transmitir y grabar": whether a key is kept
// for a destination shows as the field's placeholder, never as the key, and
// "Guardar claves en este equipo" stores only the rows the operator typed
// in, so saving one key leaves the other three as they are. GUI thread; the
// key store is asked on its worker (keys/KeyWorker.h) and answers here.
#include "window/StudioWindow.h"

#include "keys/KeyStore.h"
#include "keys/KeyWorker.h"

#include <vector>

namespace {

// One row handed to the key worker: the destination, its key's name and
// the value typed when "Guardar claves" was pressed.
struct KeyRow {
    int index;
    QString name;
    QString value;
};

// What the worker did with the rows: the first `saved` were stored; a
// refusal stops there and says why.
struct KeySave {
    int saved = 0;
    const char* failure = nullptr;
};

KeySave storeRows(const std::vector<KeyRow>& rows) {
    KeySave result;
    for (const KeyRow& row : rows) {
        if (!storeSecret(row.name, row.value)) {
            result.failure = storeFailureText("No se pudo guardar en el almacén seguro del sistema");
            return result;
        }
        ++result.saved;
    }
    return result;
}

void showSavingKeys(StudioWindow& w, bool saving) {
    w.savingKeys = saving;
    w.saveKeysButton->setEnabled(!saving);
    w.saveKeysButton->setText(saving ? T("Guardando claves…") : T("Guardar claves en este equipo"));
    if (saving) w.notify(T("Guardando claves en el almacén seguro…"));
}

void keysSaved(StudioWindow& w, const std::vector<KeyRow>& rows, const KeySave& result) {
    showSavingKeys(w, false);
    for (int k = 0; k < result.saved; ++k) {
        const KeyRow& row = rows[size_t(k)];
        Destination& d = w.destinations[row.index];
        // Typed on while the store was busy: the field keeps the newer key
        // for the next save.
        if (d.key->text() != row.value) continue;
        w.keyEdited[row.index] = false;
        // Out of the field once kept: the placeholder now says so, and a
        // start reads the key from the store.
        d.key->clear();
        w.showKeyStored(d, !row.value.isEmpty());
    }
    if (result.failure) {
        w.reportFailure(result.failure);
        return;
    }
    w.notify(T("Claves guardadas en Llavero / Credential Manager."));
}

}  // namespace

void StudioWindow::watchStreamKeys() {
    for (int i = 0; i < Destination::count; ++i) {
        Destination& d = destinations[i];
        // The window shows at once; "guardada" follows when the store answers.
        KeyWorker::run(
            this, [name = Destination::secretName(d.name)] { return secretStored(name); },
            [this, i](bool stored) { showKeyStored(destinations[i], stored); });
        // textEdited, not textChanged: a key filled in from the store when a
        // stream starts is no edit of the operator's.
        connect(d.key, &QLineEdit::textEdited, this, [this, i] { keyEdited[i] = true; });
    }
}

void StudioWindow::showKeyStored(Destination& d, bool stored) {
    d.key->setPlaceholderText(stored ? T("guardada") : T("Clave de transmisión"));
}

void StudioWindow::saveKeys() {
    if (savingKeys) return;  // one save at a time: a second press asks nothing more
    std::vector<KeyRow> rows;
    for (int i = 0; i < Destination::count; ++i)
        if (keyEdited[i])
            rows.push_back({i, Destination::secretName(destinations[i].name), destinations[i].key->text()});
    if (rows.empty()) {
        notify(T("No cambiaste ninguna clave; no había nada que guardar."));
        return;
    }
    showSavingKeys(*this, true);
    KeyWorker::run(
        this, [rows] { return storeRows(rows); }, [this, rows](KeySave result) { keysSaved(*this, rows, result); });
}
