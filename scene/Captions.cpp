#include "scene/Captions.h"

#include "i18n/Text.h"

void fillCaptions(Layer& layer, const Captions& captions, bool preview) {
    layer.text = captions.show ? captions.text : QString();
    layer.reference.clear();
    // The phrase list outlives what is on screen (a pause keeps it for the
    // next start): only a caption text on screen is split into its phrases.
    if (!layer.text.isEmpty() && captions.lines.size() > 1 && captions.separator != " ") {
        layer.text = captions.lines.mid(0, captions.lines.size() - 1).join(captions.separator);
        layer.reference = (captions.separator == "\n\n" ? "\n" : "") + captions.lines.last();
    }
    if (preview && layer.text.isEmpty())
        layer.text = T("Aquí aparecerá la traducción en vivo: se escribe de izquierda a derecha y hacia abajo, sin "
                       "moverse; al llenarse salen las frases de arriba y la nueva queda resaltada.");
}
