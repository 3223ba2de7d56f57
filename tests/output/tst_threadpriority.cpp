// The outputs' thread priority without privileges: the lowest nice value a
// user's RLIMIT_NICE allows, and a thread that lacks the right to set its
// own priority getting what RealtimeKit (where it runs) or the limit grants,
// said once in the log.
#include "output/ThreadPriority.h"

#include "OutputTestKit.h"
#include "support/TestMain.h"

#include <QTest>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

using namespace output_test;
using thread_priority::Grant;
using thread_priority::Way;

namespace {

// Takes CAP_SYS_NICE from the calling thread only (capabilities are per
// thread at the system call), as an ordinary user lacks it.
bool dropNiceRight() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

int threadNice() {
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

}  // namespace

class ThreadPriorityTest : public QObject {
    Q_OBJECT

private slots:
    void theLimitSetsTheLowestNice_data() {
        QTest::addColumn<qulonglong>("limit");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("allowed");
        QTest::newRow("no limit given: nothing lower than 19") << 0ull << -15 << 19;
        QTest::newRow("20 allows 0") << 20ull << -15 << 0;
        QTest::newRow("25 allows -5") << 25ull << -15 << -5;
        QTest::newRow("35 allows exactly the wanted -15") << 35ull << -15 << -15;
        QTest::newRow("40 allows -20, still only -15 wanted") << 40ull << -15 << -15;
        QTest::newRow("unlimited") << qulonglong(RLIM_INFINITY) << -15 << -15;
    }
    void theLimitSetsTheLowestNice() {
        QFETCH(qulonglong, limit);
        QFETCH(int, wanted);
        QFETCH(int, allowed);
        QCOMPARE(thread_priority::lowestAllowed(rlim_t(limit), wanted), allowed);
    }

    void withTheRightTheThreadIsSetDirectly() {
        if (geteuid() != 0) QSKIP("needs CAP_SYS_NICE (runs as root in the test session)");
        Grant grant;
        int after = 0;
        std::thread([&] {
            grant = thread_priority::raiseCallingThread(-15);
            after = threadNice();
        }).join();
        QCOMPARE(grant.way, Way::Direct);
        QCOMPARE(grant.nice, -15);
        QCOMPARE(after, -15);
    }

    // A thread without the right: RealtimeKit where it answers, else what
    // the limit allows (-5 under a limit of 25; nothing under the usual 0,
    // and the thread keeps its value). What the grant says is what the
    // thread got, and the log says it.
    void withoutTheRightTheLimitOrRealtimeKitGrants() {
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_NICE, &saved) == 0);
        rlimit raised = saved;
        raised.rlim_cur = std::min<rlim_t>(25, saved.rlim_max);  // a soft limit may rise to the hard one
        QVERIFY(setrlimit(RLIMIT_NICE, &raised) == 0);
        const qint64 logStart = logSize();
        Grant grant;
        int before = 0, after = 0;
        bool dropped = false;
        std::thread([&] {
            dropped = geteuid() != 0 || dropNiceRight();
            before = threadNice();
            grant = thread_priority::raiseCallingThread(-15);
            after = threadNice();
        }).join();
        setrlimit(RLIMIT_NICE, &saved);
        QVERIFY(dropped);
        QVERIFY2(grant.way != Way::Direct, qPrintable(thread_priority::describe(grant)));
        const int byLimit = thread_priority::lowestAllowed(raised.rlim_cur, -15);
        if (grant.way == Way::Limit) QCOMPARE(grant.nice, byLimit);
        if (grant.way == Way::Unchanged) {
            QVERIFY2(byLimit >= before, "the limit allowed more than was granted");
            QCOMPARE(grant.nice, before);
        }
        QCOMPARE(after, grant.nice);
        QVERIFY2(logSince(logStart).contains("Salida: prioridad de los hilos de salida: " +
                                             thread_priority::describe(grant)),
                 qPrintable(logSince(logStart)));
    }
};

SORVANTA_TEST_MAIN(ThreadPriorityTest, Offscreen)
#include "tst_threadpriority.moc"
