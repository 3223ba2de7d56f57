// Picture-sized blocks go back to the system when they are freed, even
// between small allocations that stay: the pattern of a long service, where
// frames come and go among long-lived small objects. Measured on this
// process's resident memory.
#include "base/largeBlocks.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

qint64 residentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

}  // namespace

class LargeBlocksTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { returnLargeBlocksToTheSystem(); }

    void freedPicturesLeaveTheProcess() {
        constexpr size_t picture = 1920 * 1080 * 4;
        // One picture freed first: glibc's own rule would now keep blocks of
        // this size in the heap.
        void* first = std::malloc(picture);
        std::memset(first, 1, picture);
        std::free(first);
        const qint64 before = residentKiB();
        QVERIFY(before > 0);
        std::vector<void*> pictures, small;
        for (int i = 0; i < 40; ++i) {
            pictures.push_back(std::malloc(picture + size_t(i) * 4096));
            std::memset(pictures.back(), 2, picture);
            small.push_back(std::malloc(64));  // stays, between the pictures
        }
        QVERIFY(residentKiB() - before > 200 * 1024);  // 40 pictures are resident
        for (void* p : pictures) std::free(p);
        const qint64 after = residentKiB();
        for (void* p : small) std::free(p);
        QVERIFY2(after - before < 16 * 1024, qPrintable(QString("%1 KiB still resident").arg(after - before)));
    }
};

SORVANTA_TEST_MAIN(LargeBlocksTest, Offscreen)
#include "tst_largeblocks.moc"
