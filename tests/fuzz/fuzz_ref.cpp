// The reference parser and formatter: any typed text. Parsing never fails; a
// recognised reference formats to a text that parses back to the same
// book, chapter and verses.
#include "FuzzInput.h"
#include "bible/Ref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString typed = fuzz_input::text(data, size);
    (void)bible::fold(typed);
    const bible::Ref ref = bible::parse(typed);
    for (const char* lang : {"es", "en"}) {
        const QString formatted = bible::formatRef(ref, QString::fromLatin1(lang));
        if ((ref.book < 0) != formatted.isEmpty()) FUZZ_FAIL();
        if (ref.book < 0) continue;
        const bible::Ref again = bible::parse(formatted);
        // A range into another chapter reads back exactly: its last verse
        // belongs to that chapter and may be lower than its first.
        if (ref.crossesChapters()) {
            if (again != ref) FUZZ_FAIL();
            continue;
        }
        // A range written backwards formats as its first verse alone.
        const int last = ref.lastVerse > ref.verse ? ref.lastVerse : ref.verse;
        if (again.book != ref.book || again.chapter != ref.chapter || again.verse != ref.verse ||
            (ref.verse > 0 && again.lastVerse != last))
            FUZZ_FAIL();
        // Every piece of a list reads back as itself.
        if (ref.isList() && again.more != ref.more) FUZZ_FAIL();
    }
    return 0;
}
