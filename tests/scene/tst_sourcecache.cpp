// Source pictures as the compositor's cache hands them to the painter:
// opacity from a delivered frame's format, and pictures the painter draws as
// they are used without a conversion.
#include "support/TestMain.h"

#include "Pictures.h"
#include "scene/SourceCache.h"

#include <QTest>

using Format = orvessa::Frame::Format;

namespace {

// A borrowed frame of `format` whose every 32-bit word is `word`.
orvessa::Frame filled(int w, int h, Format format, quint32 word) {
    auto pixels = std::make_shared<std::vector<quint32>>(size_t(w) * h, word);
    return orvessa::Frame::borrow(w, h, format, reinterpret_cast<const uint8_t*>(pixels->data()), w * 4, pixels);
}

}  // namespace

Q_DECLARE_METATYPE(orvessa::Frame::Format)

class SourceCacheTest : public QObject {
    Q_OBJECT

private slots:
    void opacityComesFromTheFormat_data() {
        QTest::addColumn<Format>("format");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<bool>("opaque");
        // Nothing is read: the format says it.
        QTest::newRow("opaque words") << Format::Rgb32 << 0xff336699u << true;
        // Pictures with alpha are painted over what is below: never taken for opaque.
        QTest::newRow("alpha words, every pixel at full alpha") << Format::Argb32 << 0xff336699u << false;
        QTest::newRow("RGBA bytes, every pixel at full alpha") << Format::Rgba << 0xff336699u << true;
        QTest::newRow("RGBA bytes, every pixel translucent") << Format::Rgba << 0xfe336699u << false;
    }
    void opacityComesFromTheFormat() {
        QFETCH(Format, format);
        QFETCH(quint32, word);
        QFETCH(bool, opaque);
        SourceCache cache;
        cache.beginTick();
        const orvessa::Frame frame = filled(64, 36, format, word);
        QCOMPARE(cache.opaque(frame), opaque);
    }

    void oneTranslucentRgbaPixelIsFound() {
        orvessa::Frame frame(333, 7);  // rows not a multiple of the scan's block
        frame.data[(size_t(6) * 333 + 332) * 4 + 3] = 254;
        SourceCache cache;
        cache.beginTick();
        QVERIFY(!cache.opaque(frame));
    }

    void livePicturesInThePaintersFormatAreNotConverted_data() {
        QTest::addColumn<Format>("format");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QImage::Format>("painted");
        QTest::newRow("opaque words are drawn as they are") << Format::Rgb32 << true << QImage::Format_RGB32;
        QTest::newRow("alpha words are premultiplied once")
            << Format::Argb32 << false << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("RGBA bytes are premultiplied once")
            << Format::Rgba << false << QImage::Format_ARGB32_Premultiplied;
    }
    void livePicturesInThePaintersFormatAreNotConverted() {
        QFETCH(Format, format);
        QFETCH(bool, shared);
        QFETCH(QImage::Format, painted);
        // Half-transparent red in the frame's own layout.
        const quint32 word = format == Format::Rgba ? 0x800000ffu : 0x80ff0000u;
        const orvessa::Frame frame = filled(40, 20, format, word);
        SourceCache cache;
        cache.beginTick();
        const QImage image = cache.live(frame);
        QCOMPARE(image.format(), painted);
        QCOMPARE(image.constBits() == frame.bits(), shared);
        const QColor seen = image.pixelColor(5, 5);
        QCOMPARE(seen.red(), 255);
        QCOMPARE(seen.alpha(), format == Format::Rgb32 ? 255 : 128);
    }
};

SORVANTA_TEST_MAIN(SourceCacheTest, Offscreen)
#include "tst_sourcecache.moc"
