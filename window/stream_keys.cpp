// The stream-key fields of "Transmitir y grabar": whether a key is kept
// for a destination shows as the field's placeholder, never as the key, and
// "Guardar claves en este equipo" stores only the rows the operator typed
// in, so saving one key leaves the other three as they are. GUI thread.
#include "window/StudioWindow.h"

#include "keys/KeyStore.h"

void StudioWindow::watchStreamKeys() {
    for (int i = 0; i < Destination::count; ++i) {
        Destination& d = destinations[i];
        showKeyStored(d, secretStored(Destination::secretName(d.name)));
        // textEdited, not textChanged: a key filled in from the store when a
        // stream starts is no edit of the operator's.
        connect(d.key, &QLineEdit::textEdited, this, [this, i] { keyEdited[i] = true; });
    }
}

void StudioWindow::showKeyStored(Destination& d, bool stored) {
    d.key->setPlaceholderText(stored ? T("guardada") : T("Clave de transmisión"));
}

void StudioWindow::saveKeys() {
    int saved = 0;
    for (int i = 0; i < Destination::count; ++i) {
        if (!keyEdited[i]) continue;
        Destination& d = destinations[i];
        if (!storeSecret(Destination::secretName(d.name), d.key->text()))
            throw std::runtime_error(storeFailureText("No se pudo guardar en el almacén seguro del sistema"));
        keyEdited[i] = false;
        ++saved;
        // Out of the field once kept: the placeholder now says so, and a
        // start reads the key from the store.
        const bool stored = !d.key->text().isEmpty();
        d.key->clear();
        showKeyStored(d, stored);
    }
    notify(saved ? T("Claves guardadas en Llavero / Credential Manager.")
                 : T("No cambiaste ninguna clave; no había nada que guardar."));
}
