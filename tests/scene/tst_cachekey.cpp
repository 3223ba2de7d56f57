// The compositor's cache keys: two keys are equal exactly when the same
// values went into them in the same order. Each row builds two keys and
// says whether they must be equal; a key that mixes up two fields would
// make two different scenes share a cached picture.
#include "scene/CacheKey.h"
#include "support/TestMain.h"

#include <QTest>
#include <functional>

using Build = std::function<void(CacheKey&)>;
// Test table columns hold their values as metatypes, so the function type is declared as one
// before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(Build)

class CacheKeyTest : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this first, then the function of the same name without the suffix once per row.
    // The lambdas are only stored here; they run there, each on its own empty key.
    void keysAreEqualExactlyForEqualValues_data() {
        QTest::addColumn<Build>("first");
        QTest::addColumn<Build>("second");
        QTest::addColumn<bool>("equal");
        // The Build parameters convert each lambda to the exact type of the columns, which
        // streaming a bare lambda would not do.
        const auto row = [](const char* name, Build a, Build b, bool equal) { QTest::newRow(name) << a << b << equal; };
        row(
            "nothing equals nothing", [](CacheKey&) {}, [](CacheKey&) {}, true);
        row(
            "the same numbers", [](CacheKey& k) { k.add(3).add(0.5).add(true); },
            [](CacheKey& k) { k.add(3).add(0.5).add(true); }, true);
        row(
            "another opacity", [](CacheKey& k) { k.add(0.5); }, [](CacheKey& k) { k.add(0.25); }, false);
        row(
            "the same values in another order", [](CacheKey& k) { k.add(1).add(2); },
            [](CacheKey& k) { k.add(2).add(1); }, false);
        // Both sides hold the characters abc in order, so only a recorded boundary between the
        // texts can tell the keys apart.
        row(
            "texts split differently", [](CacheKey& k) { k.add(QString("ab")).add(QString("c")); },
            [](CacheKey& k) { k.add(QString("a")).add(QString("bc")); }, false);
        // If an empty text left no trace, the values after it could pass for the ones before.
        row(
            "an empty text is not nothing", [](CacheKey& k) { k.add(QString()); }, [](CacheKey&) {}, false);
        row(
            "the same text", [](CacheKey& k) { k.add(QString("Juan 3:16")); },
            [](CacheKey& k) { k.add(QString("Juan 3:16")); }, true);
        row(
            "a colour differing in alpha only", [](CacheKey& k) { k.add(QColor(10, 20, 30, 255)); },
            [](CacheKey& k) { k.add(QColor(10, 20, 30, 254)); }, false);
        row(
            "the same colour", [](CacheKey& k) { k.add(QColor(10, 20, 30, 40)); },
            [](CacheKey& k) { k.add(QColor(10, 20, 30, 40)); }, true);
        // The heights differ by 1e-7, less than the step between floats near 4 (about 4.8e-7), so
        // a key that narrowed to float would fail here.
        row(
            "a rectangle differing in height only", [](CacheKey& k) { k.add(QRectF(1, 2, 3, 4)); },
            [](CacheKey& k) { k.add(QRectF(1, 2, 3, 4.0000001)); }, false);
        row(
            "a size with its sides swapped", [](CacheKey& k) { k.add(QSize(1920, 1080)); },
            [](CacheKey& k) { k.add(QSize(1080, 1920)); }, false);
        row(
            "another object at another address", [](CacheKey& k) { k.add(&k); },
            [](CacheKey& k) {
                // Static, so the address added still belongs to a live object when the keys are
                // compared.
                static int other;
                k.add(&other);
            },
            false);
        // Flattened, both sides would read 1, 2, 3; the parts are {1, 2}, {3} against {1}, {2, 3}.
        row(
            "parts split differently",
            [](CacheKey& k) {
                CacheKey a, b;
                a.add(1).add(2);
                b.add(3);
                k.add(a).add(b);
            },
            [](CacheKey& k) {
                CacheKey a, b;
                a.add(1);
                b.add(2).add(3);
                k.add(a).add(b);
            },
            false);
        // The parts are separate local objects, so a nested key has to count by its contents, not
        // its address.
        row(
            "the same parts",
            [](CacheKey& k) {
                CacheKey a;
                a.add(QString("x")).add(7);
                k.add('r').add(QSize(4, 4)).add(a);
            },
            [](CacheKey& k) {
                CacheKey a;
                a.add(QString("x")).add(7);
                k.add('r').add(QSize(4, 4)).add(a);
            },
            true);
        // Even a part with a single value must leave its own boundary in the outer key.
        row(
            "a part is not its values laid in",
            [](CacheKey& k) {
                CacheKey a;
                a.add(5);
                k.add(a);
            },
            [](CacheKey& k) { k.add(5); }, false);
    }
    void keysAreEqualExactlyForEqualValues() {
        QFETCH(Build, first);
        QFETCH(Build, second);
        QFETCH(bool, equal);
        CacheKey a, b;
        first(a);
        second(b);
        QCOMPARE(a == b, equal);
        // The stored data has to agree with operator==, in the unequal rows too.
        QCOMPARE(a.data() == b.data(), equal);
    }
};

SORVANTA_TEST_MAIN(CacheKeyTest, Offscreen)
#include "tst_cachekey.moc"
