/*
 * Splits the caption into earlier phrases and the newest one for a subtitle layer, and separately
 * measures joined phrases to drop the oldest until the rest fit the hall box.
 */
#include "scene/Captions.h"

#include "i18n/Text.h"
#include "scene/Overlay.h"
#include "scene/drawLayer.h"

#include <QFontMetrics>

void fillCaptions(Layer& layer, const Captions& captions, bool preview) {
    layer.text = captions.show ? captions.text : QString();
    // Cleared first, so a reference the layer already had does not stay beside a hidden or unsplit
    // caption.
    layer.reference.clear();
    // The phrase list outlives what is on screen (a pause keeps it for the
    // next start): only a caption text on screen is split into its phrases.
    if (!layer.text.isEmpty() && captions.lines.size() > 1 && captions.separator != " ") {
        // Phrases A, B, C joined by "\n\n" give text "A\n\nB" and reference "\nC"; joined by "\n",
        // the reference is just "C".
        layer.text = captions.lines.mid(0, captions.lines.size() - 1).join(captions.separator);
        layer.reference = (captions.separator == "\n\n" ? "\n" : "") + captions.lines.last();
    }
    if (preview && layer.text.isEmpty())
        layer.text = T("Aquí aparecerá la traducción en vivo: se escribe de izquierda a derecha y hacia abajo, sin "
                       "moverse; al llenarse salen las frases de arriba y la nueva queda resaltada.");
}

QStringList captionLinesThatFit(QStringList lines, const QString& separator, const Layer* subtitle, QSize hall) {
    const int W = hall.width(), H = hall.height();
    Layer defaultBox;
    defaultBox.font = "Sans Serif";
    defaultBox.size = 68;
    defaultBox.bold = true;
    const QRect hallBox = Overlay::hallCaptionRect(W, H);
    const double innerW = subtitle ? W * subtitle->rect.width() - 24 : hallBox.width();
    const double innerH = subtitle ? H * subtitle->rect.height() - 16 : hallBox.height();
    const QFontMetrics metrics(layer_paint::textFont(subtitle ? *subtitle : defaultBox, H));
    // Stops at one phrase, which stays even when it is too tall alone; an empty list comes back
    // empty.
    while (lines.size() > 1) {
        // The rectangle is very tall so that only its width shapes the text, and the height
        // returned is what the wrapped lines need.
        const int needed = metrics
                               .boundingRect(QRect(0, 0, int(innerW), 100000),
                                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, lines.join(separator))
                               .height();
        if (needed <= innerH) break;
        lines.removeFirst();
    }
    return lines;
}
