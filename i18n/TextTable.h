/*
 * Declares the Spanish and English pairs that english() loads into its hash, and defines the
 * longest texts as shared constants. The Spanish string is the key and is compared whole, so a
 * changed space or line break is enough to make T miss the twin and show Spanish. The constants
 * are inline, so including the header in several sources still gives one definition of each.
 */
#pragma once
#include <vector>

// The fixed list behind orvessa_i18n::english(): every Spanish interface text
// with its English twin, in the order the table is built.
namespace orvessa_i18n {

// Both strings are UTF-8, as english() decodes them with fromUtf8.
struct TextPair {
    const char* spanish;
    const char* english;
};

// english() reads the list once and copies the texts into its own table, so the list has to be
// complete before the first English lookup.
const std::vector<TextPair>& textPairs();

// The three long texts, named because the dialogs that show them use the
// same Spanish keys.
inline constexpr const char* kCreditsEs =
    "Brenmoor · contacto: info@brenmoor.org\n\n\n\n\n\n"
    "GStreamer: LGPL-2.1-or-later; Qt Core/Gui/Widgets/Network: LGPL-3.0; OpenSSL: Apache-2.0; SDL "
    "diagnóstico: zlib. Se permite sustituir/re-enlazar y depurar bibliotecas conforme sus licencias. "
    "Fuentes y avisos completos deben acompañar la distribución oficial.\n\n"
    "La traducción es automática y puede contener errores. El audio seleccionado se envía a OpenAI solo "
    "al activar IA. La voz es sintética. API con facturación separada.\n\n"
    "Esta versión requiere pruebas de hardware y emisión antes de usarla en un culto.\n\n"
    "Registro técnico: ";
// This wording can change freely, while an edit to the Spanish text also changes the key.
inline constexpr const char* kCreditsEn =
    "Brenmoor · contact: info@brenmoor.org\n\n\n\n\n\n"
    "GStreamer: LGPL-2.1-or-later; Qt Core/Gui/Widgets/Network: LGPL-3.0; OpenSSL: Apache-2.0; SDL "
    "diagnostics: zlib. Replacing/relinking and debugging libraries is allowed under their licenses. "
    "Complete sources and notices must accompany the official distribution.\n\n"
    "Translation is automatic and may contain errors. The selected audio is sent to OpenAI only when AI "
    "is started. The voice is synthetic. API billed separately.\n\n"
    "This version requires hardware and streaming tests before use in a service.\n\n"
    "Technical log: ";
inline constexpr const char* kWizardIntroEs =
    "Brenmoor ofrece Sorvanta de uso gratuito; las donaciones son voluntarias.\n"
    "Programa local para la pantalla de la iglesia y la transmisión a tus destinos.";
inline constexpr const char* kWizardIntroEn = "Brenmoor offers Sorvanta free of charge; donations are voluntary.\n"
                                              "Local Program for the church screen and streaming to your destinations.";
inline constexpr const char* kBibleKeyPlaceholderEs = "Clave de API.Bible (api.bible) · se guarda en el almacén seguro";
inline constexpr const char* kBibleKeyPlaceholderEn = "API.Bible key (api.bible) · saved in the secure store";

}  // namespace orvessa_i18n
