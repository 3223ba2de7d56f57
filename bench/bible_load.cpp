// The built-in Bibles: cost of the first load (decompress + parse, once per
// run, on the interface thread) and of a lookup afterwards.
//   taskset -c 0 ./bench_bible_load
#include "bible/Local.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {

double elapsedMs(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Takes the loader as a function so that its first call happens inside the timed span; a reference
// to the loaded Bible would leave nothing to measure.
void firstLoad(const char* label, const bible::Local& (*load)()) {
    QElapsedTimer timer;
    timer.start();
    const bool ok = load().ok;
    std::printf("first load %-8s %7.1f ms  ok=%d\n", label, elapsedMs(timer), int(ok));
}

void lookups(const char* label, const bible::Local& bible, const char* reference, int rounds) {
    // Parsed before the timer starts, so the figure covers the passage lookup alone; parsing is
    // timed separately in main.
    const bible::Ref ref = bible::parse(QString::fromUtf8(reference));
    qsizetype characters = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) characters += bible.passage(ref).size();
    // Milliseconds times 1000, divided by the rounds: 50 ms over 2000 rounds prints 25.0 us.
    std::printf("lookup %-8s %-14s %8.1f us each (%lld chars)\n", label, reference, elapsedMs(timer) * 1000.0 / rounds,
                qlonglong(characters / rounds));
}

}  // namespace

int main() {
    // Both first loads must precede the lookups, which call the same functions and would otherwise
    // trigger the loading themselves.
    firstLoad("RV1909", bible::spanish);
    firstLoad("KJV", bible::english);
    for (const char* reference : {"Juan 3:16", "1 Co 13:4-7", "Salmos 119"}) {
        lookups("RV1909", bible::spanish(), reference, 2000);
        lookups("KJV", bible::english(), reference, 2000);
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 2000; ++i) (void)bible::parse(QStringLiteral("1 Co 13:4-7"));
    std::printf("parse \"1 Co 13:4-7\"        %8.1f us each\n", elapsedMs(timer) * 1000.0 / 2000);
    return 0;
}
