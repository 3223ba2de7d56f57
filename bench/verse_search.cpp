// Verses on screen: a typed reference read from a built-in Bible (parse +
// passage + the layer's reference text), the word index of each built-in
// Bible (built once, off the interface thread in the program) and a word
// search over the whole Bible. Medians of repeated runs, one core:
//   taskset -c 0 ./bench_verse_search
// Targets: lookup <= 2 ms, index build <= 500 ms, search <= 50 ms.
#include "bible/Local.h"
#include "bible/Lookup.h"
#include "bible/VerseIndex.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double medianMs(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    times.reserve(size_t(rounds));
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    // The Bibles load on first use (measured by bench_bible_load).
    (void)bible::spanish().ok;
    (void)bible::english().ok;

    std::printf("lookup (parse + passage + reference), median of 200\n");
    for (const char* typed :
         {"Juan 3:16", "1 Co 13:4-7", "Jn 3:16, 18-20", "Mateo 5:43-6:4", "Primera de Juan 4:8", "Salmos 119"})
        for (const char* lang : {"es", "en"}) {
            qsizetype size = 0;
            const double ms =
                medianMs(200, [&] { size += bible::localVerse(QString::fromUtf8(typed), lang).text.size(); });
            std::printf("  %-22s %s %8.3f ms\n", typed, lang, ms);
        }

    std::printf("index build, median of 5\n");
    for (const auto& [label, bible] : {std::pair{"RV1909", &bible::spanish()}, std::pair{"KJV", &bible::english()}}) {
        int verses = 0;
        const double ms = medianMs(5, [&] { verses = bible::VerseIndex(*bible).verseCount(); });
        std::printf("  %-8s %8.1f ms (%d verses)\n", label, ms, verses);
    }

    std::printf("index build as the program does it (own copy of the Bible loaded first), median of 5\n");
    for (const char* resource : {":/bible-es-rv1909.qz", ":/bible-en-kjv.qz"}) {
        const double ms =
            medianMs(5, [&] { (void)bible::VerseIndex(bible::Local(QString::fromLatin1(resource))).verseCount(); });
        std::printf("  %-22s %8.1f ms\n", resource, ms);
    }

    const bible::VerseIndex spanish(bible::spanish());
    const bible::VerseIndex english(bible::english());
    std::printf("search over the whole Bible, median of 50\n");
    const std::pair<const bible::VerseIndex*, const char*> queries[] = {{&spanish, "de tal manera amó"},
                                                                        {&spanish, "Dios"},
                                                                        {&spanish, "de la"},
                                                                        {&spanish, "y el que"},
                                                                        {&english, "the"},
                                                                        {&english, "so loved the world"},
                                                                        {&english, "and the"},
                                                                        {&english, "the lord is my shep"}};
    for (const auto& [index, words] : queries) {
        qsizetype found = 0;
        const double ms = medianMs(50, [&] { found = index->search(QString::fromUtf8(words)).size(); });
        std::printf("  %-6s %-22s %8.3f ms (%lld matches)\n", qPrintable(index->id), words, ms, qlonglong(found));
    }
    return 0;
}
