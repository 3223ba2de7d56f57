// A typed reference put on a verse layer by the real window: parse, the
// built-in passage, the layer's fields, the source list and the properties
// form built again, and the status line (with its log line). The Bibles are
// loaded before measuring (bench_bible_load measures that). Settings and
// the log go to a throw-away folder. Medians of repeated runs, one core:
//   taskset -c 0 ./bench_verse_lookup [runs]
// Target: <= 2 ms per lookup.
#include "WindowBench.h"
#include "bible/Local.h"
#include "ui/Canvas.h"
#include "window/StudioWindow.h"

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // What the event loop does between two commands of the operator:
        // pending layout and paint requests are handled, replaced forms go.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    WindowBench::privateFolders();
    WindowBench bench(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    (void)bible::spanish().ok;
    (void)bible::english().ok;

    StudioWindow w;
    WindowBench::skipWizard(w.dialogs);
    w.timer.stop();
    Layer verse;
    verse.kind = Layer::Verse;
    verse.size = 48;
    verse.rect = QRectF(0.08, 0.62, 0.84, 0.30);
    w.scene()->layers.push_back(verse);
    w.refreshSceneList();
    // The verse is selected, as after the quick field: its form (with the
    // font list and the text editor) is what every lookup builds again.
    const int index = int(w.scene()->layers.size()) - 1;
    w.canvas->select(index);

    std::printf("reference into the layer (parse + passage + list and form refresh), median of %d\n", runs);
    for (const char* target : {"Spanish", "English"}) {
        w.settings.setValue("translation_target", target);
        for (const char* typed : {"Juan 3:16", "1 Co 13:4-7", "Jn 3:16, 18-20", "Salmos 23"}) {
            const double ms = medianMs(runs, [&] { w.lookupVerse(index, QString::fromUtf8(typed)); });
            std::printf("  %-16s %-8s %7.3f ms\n", typed, target, ms);
        }
    }
    std::printf("quick field command (front verse found and selected, then looked up), median of %d\n", runs);
    w.quickRefEdit->setText("Juan 3:16");
    std::printf("  %-16s %-8s %7.3f ms\n", "Juan 3:16", "English",
                medianMs(runs, [&] { w.guarded([&] { w.quickReference(); }); }));
    return 0;
}
