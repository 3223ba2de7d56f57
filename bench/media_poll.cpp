// GUI-thread cost of Media::poll on a 1080p source (taking one picture, which
// the frame borrows without a copy), and memory over a run with four sources
// open.
//
//   bench_media_poll [seconds]     (default 90; the four-source run length)
//
// Both phases poll every 5 ms like the main tick. Build in Release for
// figures that mean something.
#include "media/Media.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gst/gst.h>

namespace {

using Clock = std::chrono::steady_clock;

// Resident memory of this process in KiB, from /proc.
long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads the first word of each line and drops the rest, until the wanted key turns up and the
    // number after it can be read.
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    // Also the result when the file cannot be opened, since the loop then never runs.
    return -1;
}

// Takes a copy, so sorting leaves the caller's samples in order. The index is clamped because p =
// 1.0 would land one past the end: of 300 values, 0.95 picks index 285 and 1.0 picks 299, the
// largest.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void pollCost() {
    Media source(1920, 1080, nullptr, "", true, false);
    std::vector<double> withFrame;
    std::vector<double> withoutFrame;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        // A poll counts as having taken a picture if it moved this counter, so the two kinds of
        // call are timed apart.
        const int before = source.frames;
        const auto t0 = Clock::now();
        source.poll();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        (source.frames != before ? withFrame : withoutFrame).push_back(ms);
        // The pause lies outside the timed span and comes on top of the poll's own time.
        g_usleep(5000);
    }
    double sum = 0;
    for (double v : withFrame) sum += v;
    std::printf("poll with a 1920x1080 picture: %zu frames, mean %.3f ms, median %.3f ms, p95 %.3f ms, max %.3f ms\n",
                withFrame.size(), withFrame.empty() ? 0.0 : sum / double(withFrame.size()), percentile(withFrame, 0.5),
                percentile(withFrame, 0.95), percentile(withFrame, 1.0));
    std::printf("poll without a picture: %zu calls, median %.4f ms, max %.4f ms\n", withoutFrame.size(),
                percentile(withoutFrame, 0.5), percentile(withoutFrame, 1.0));
}

void fourSources(int seconds) {
    std::vector<std::unique_ptr<Media>> sources;
    for (int i = 0; i < 4; ++i) sources.push_back(std::make_unique<Media>(1920, 1080, nullptr, "", true, false));
    const auto start = Clock::now();
    // Negative means not yet read; growth is measured from this figure.
    long first = -1;
    long peak = 0;
    int lastReport = -1;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        for (auto& s : sources) s->poll();
        const int elapsed = int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
        if (elapsed >= 2 && first < 0) first = residentKib();  // after start-up allocations
        peak = std::max(peak, residentKib());
        // Many passes fall within the same second, so lastReport keeps it to one line each at 0,
        // 15, 30 and so on; starting at -1 lets the line for 0 through.
        if (elapsed % 15 == 0 && elapsed != lastReport) {
            lastReport = elapsed;
            std::printf("  t=%3d s  rss %ld KiB  frames %d/%d/%d/%d\n", elapsed, residentKib(), sources[0]->frames,
                        sources[1]->frames, sources[2]->frames, sources[3]->frames);
            std::fflush(stdout);
        }
        g_usleep(5000);
    }
    // Read while the four sources are still open, so the growth compares like with like.
    const long last = residentKib();
    std::printf("four 1080p sources for %d s: rss at 2 s %ld KiB, at end %ld KiB (growth %ld KiB), peak %ld KiB\n",
                seconds, first, last, last - first, peak);
    for (auto& s : sources)
        if (!s->ok) std::printf("  a source stopped: %s\n", s->error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(nullptr, nullptr);
    // At least 5 seconds, which leaves time for the reading at 2 s; text that is not a number
    // gives 0 and so also becomes 5.
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 90;
    pollCost();
    fourSources(seconds);
    // Both phases own their sources locally, so these are destroyed before GStreamer shuts down.
    gst_deinit();
    return 0;
}
