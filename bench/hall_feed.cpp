// What the hall feed costs at the studio size: the CPU seconds the process
// spends per second of video while nobody is connected (the encoder waits)
// and while one receiver (a process of its own) takes the stream, fed live
// at 30 frames per second by a 5 ms timer as the main tick does.
//
//   taskset -c 0,1 bench_hall_feed [seconds per phase=20]
#include "output/HallFeed.h"
#include "tests/output/OutputTestKit.h"
#include "tests/output/SrtReceiver.h"
#include "tests/output/StreamProbe.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int width = 1920, height = 1080;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Feeds `seconds` of live ticks from tick `first`; the CPU seconds per second.
double phase(HallFeed& hall, int& first, int seconds) {
    orvessa::Frame picture = output_test::solidFrame(width, height, 20, 20, 160);
    const std::vector<float> sound = output_test::toneBlock(0.2f);
    const double cpu = cpuSeconds();
    const int start = first;
    first += output_test::runLiveTicks(
        [&](int i) {
            // A moving bar, so the encoder does real work.
            const int x = ((start + i) * 24) % (width - 120);
            for (int y = 0; y < height; ++y)
                std::fill_n(&picture.data[(size_t(y) * width + x) * 4], 120 * 4, uint8_t((start + i) * 7));
            hall.feed(picture, sound, output_test::tickNs(start + i));
            hall.poll();
            return hall.ok && i + 1 < seconds * 30;
        },
        seconds * 1000 + 5000);
    return (cpuSeconds() - cpu) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
    {
        QTemporaryDir dir;
        const quint16 port = output_test::freeUdpPort();
        HallFeed hall(width, height, port, "");
        int tick = 0;
        const double idle = phase(hall, tick, seconds);
        output_test::SrtReceiverProcess receiver(dir.path(), {}, port);
        receiver.start();
        QDeadlineTimer deadline(10000);
        while (hall.receivers() == 0 && !deadline.hasExpired()) {
            hall.poll();
            g_usleep(10000);
        }
        const guint64 before = hall.encodedFrames;
        const double connected = phase(hall, tick, seconds);
        const guint64 encoded = hall.encodedFrames - before;
        receiver.kill();
        int received = 0;
        for (const output_test::Packet& p : output_test::probePackets(receiver.files.value(0))) received += p.video;
        std::printf("hall_feed %dx%d, %d s per phase%s\n", width, height, seconds, hall.ok ? "" : " (stopped)");
        std::printf("nobody connected     %.3f CPU s per s of video, %llu pictures encoded\n", idle,
                    (unsigned long long)before);
        std::printf("one receiver         %.3f CPU s per s of video, %llu pictures encoded, %d pictures received\n",
                    connected, (unsigned long long)encoded, received);
    }
    gst_deinit();
    return 0;
}
