// The outputs' own conversion of the Program picture to I420: the values a
// colour must get, the wide path against the scalar one, and the media
// framework's own converter on a smooth picture.
#include "output/RgbToI420.h"

#include "media/GstRef.h"

#include "support/TestMain.h"

#include <QTest>

#include <cstdlib>
#include <random>
#include <vector>

// Three kinds of evidence, each covering what the others cannot: known colours check the absolute
// values, random pictures check that the wide path equals the scalar one, and a gradient compares
// the result with GStreamer's converter. The helpers build a picture, convert it and read single
// samples through the layout the conversion reports.
class RgbToI420Test : public QObject {
    Q_OBJECT
private slots:
    void flatColours_data();
    void flatColours();
    void pathsGiveTheSameBytes_data();
    void pathsGiveTheSameBytes();
    void matchesTheFrameworkConverter_data();
    void matchesTheFrameworkConverter();
};

namespace {

using Path = RgbToI420::Path;

// A picture of `width` x `height` in `order`, rows `stride` bytes apart.
struct Picture {
    // stride must stay declared ahead of bytes: members are initialised in declaration order, and
    // the size of bytes is computed from stride.
    int width, height, stride;
    PixelOrder order;
    std::vector<uint8_t> bytes;

    // Padding is filled with 0xee, so a conversion that mistakes it for pixels produces visibly
    // wrong values instead of black.
    Picture(int w, int h, PixelOrder o, int padding = 0)
        : width(w), height(h), stride(w * 4 + padding), order(o), bytes(size_t(stride) * h, 0xee) {}

    // The coordinates are not checked; x and y must lie inside the picture.
    void set(int x, int y, int r, int g, int b) {
        uint8_t* p = &bytes[size_t(y) * stride + size_t(x) * 4];
        // The fourth byte is 255 in one order and 0 in the other, and must not influence the
        // result in either.
        if (order == PixelOrder::Rgba) {
            p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = 255;
        } else {
            p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = 0;  // BGRx, the painter's order
        }
    }
};

std::vector<uint8_t> converted(const RgbToI420& conversion, const Picture& picture, Path path) {
    // The layout gives the size, plane offsets and strides, so the buffer has to come from the
    // same conversion object that fills it.
    std::vector<uint8_t> out(conversion.layout().size, 0);
    conversion.convert(picture.bytes.data(), picture.stride, out.data(), path);
    return out;
}

uint8_t sample(const GstVideoInfo& layout, const std::vector<uint8_t>& out, int plane, int x, int y) {
    // In I420 the plane number is also the component number, which is why the callers can use the
    // component sizes as loop limits for a plane.
    return out[GST_VIDEO_INFO_PLANE_OFFSET(&layout, plane) + size_t(y) * GST_VIDEO_INFO_PLANE_STRIDE(&layout, plane) +
               x];
}

// The largest difference between two conversions over one plane.
int largestDifference(const GstVideoInfo& layout, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                      int plane) {
    // Only real samples are compared; bytes between the end of a row and its stride are left out.
    // The subtraction is done in int, so it can go negative before abs.
    int worst = 0;
    for (int y = 0; y < GST_VIDEO_INFO_COMP_HEIGHT(&layout, plane); ++y)
        for (int x = 0; x < GST_VIDEO_INFO_COMP_WIDTH(&layout, plane); ++x)
            worst = std::max(worst, std::abs(sample(layout, a, plane, x, y) - sample(layout, b, plane, x, y)));
    return worst;
}

// The same picture through the framework's converter, as videoconvert does it.
std::vector<uint8_t> frameworkConverted(const Picture& picture) {
    GstVideoInfo in, out;
    gst_video_info_set_format(&in, picture.order == PixelOrder::Rgba ? GST_VIDEO_FORMAT_RGBA : GST_VIDEO_FORMAT_BGRx,
                              guint(picture.width), guint(picture.height));
    // Setting the format assumes tightly packed rows, so the picture's own stride has to replace
    // that value before mapping.
    in.stride[0] = picture.stride;
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_I420, guint(picture.width), guint(picture.height));
    std::vector<uint8_t> bytes(out.size, 0);
    GstVideoFrame source{}, target{};
    // The buffers wrap the vectors' memory without copying it and without a release function, so
    // both vectors must outlive them. The read-only flag goes with the const_cast: the picture
    // must not be written through this buffer.
    orvessa::GstRef<GstBuffer> inBuffer = orvessa::GstRef<GstBuffer>::adopt(
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(picture.bytes.data()),
                                    picture.bytes.size(), 0, picture.bytes.size(), nullptr, nullptr));
    orvessa::GstRef<GstBuffer> outBuffer = orvessa::GstRef<GstBuffer>::adopt(
        gst_buffer_new_wrapped_full(GstMemoryFlags(0), bytes.data(), bytes.size(), 0, bytes.size(), nullptr, nullptr));
    // An empty vector reports a failed mapping; the caller has to check for it before reading
    // samples.
    if (!gst_video_frame_map(&source, &in, inBuffer.get(), GST_MAP_READ)) return {};
    if (!gst_video_frame_map(&target, &out, outBuffer.get(), GST_MAP_WRITE)) {
        gst_video_frame_unmap(&source);
        return {};
    }
    GstVideoConverter* converter = gst_video_converter_new(&in, &out, nullptr);
    gst_video_converter_frame(converter, &source, &target);
    gst_video_converter_free(converter);
    // Both frames are unmapped before the bytes are handed back, which ends the framework's access
    // to them.
    gst_video_frame_unmap(&target);
    gst_video_frame_unmap(&source);
    return bytes;
}

QList<Path> paths() {
    // The scalar path is always tested; the wide one joins only where the processor has it, as
    // asking for it elsewhere could execute unsupported instructions.
    QList<Path> all{Path::Scalar};
    if (RgbToI420::available(Path::Avx2)) all << Path::Avx2;
    return all;
}

}  // namespace

Q_DECLARE_METATYPE(PixelOrder)

// Broadcast values: BT.709 for HD, BT.601 below 577 lines, limited range;
// odd sizes repeat the last column and row into their chroma.
void RgbToI420Test::flatColours_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<PixelOrder>("order");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("v");
    const PixelOrder bgrx = PixelOrder::Bgrx, rgba = PixelOrder::Rgba;
    // Limited range puts black at 16 and white at 235, with 128 as neutral chroma. A width of 48
    // is three full steps of 16 pixels.
    QTest::newRow("HD black") << 48 << 720 << bgrx << 0 << 0 << 0 << 16 << 128 << 128;
    QTest::newRow("HD white") << 48 << 720 << bgrx << 255 << 255 << 255 << 235 << 128 << 128;
    QTest::newRow("HD grey") << 48 << 720 << rgba << 128 << 128 << 128 << 126 << 128 << 128;
    // BT.709 weighs red at 0.2126, so Y = 16 + 219 x 0.2126 = 62.6, rounded to 63.
    QTest::newRow("HD red") << 48 << 720 << bgrx << 255 << 0 << 0 << 63 << 102 << 240;
    QTest::newRow("HD green") << 48 << 720 << rgba << 0 << 255 << 0 << 173 << 42 << 26;
    QTest::newRow("HD blue") << 48 << 720 << bgrx << 0 << 0 << 255 << 32 << 240 << 118;
    QTest::newRow("HD red, RGBA") << 48 << 720 << rgba << 255 << 0 << 0 << 63 << 102 << 240;
    // 33 x 721 has chroma planes of 17 x 361, so the last chroma column and row each lack a
    // neighbour.
    QTest::newRow("HD red, odd size") << 33 << 721 << bgrx << 255 << 0 << 0 << 63 << 102 << 240;
    // The same red as above, but 480 lines select BT.601: Y = 16 + 219 x 0.299 = 81.5, which comes
    // out as 81 here.
    QTest::newRow("SD red") << 48 << 480 << bgrx << 255 << 0 << 0 << 81 << 90 << 240;
    QTest::newRow("SD blue, odd size") << 17 << 7 << rgba << 0 << 0 << 255 << 41 << 240 << 110;
    // The single pixel supplies its one chroma sample on its own, repeated in both directions.
    QTest::newRow("one pixel") << 1 << 1 << bgrx << 255 << 255 << 255 << 235 << 128 << 128;
}

void RgbToI420Test::flatColours() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(PixelOrder, order);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(int, y);
    QFETCH(int, u);
    QFETCH(int, v);
    // Twelve bytes of padding make the stride differ from width x 4, so a path that ignores the
    // stride drifts into the filler.
    Picture picture(width, height, order, 12);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) picture.set(x, row, r, g, b);
    const RgbToI420 conversion(width, height, order);
    const GstVideoInfo& layout = conversion.layout();
    for (Path path : paths()) {
        const std::vector<uint8_t> out = converted(conversion, picture, path);
        const int expected[3] = {y, u, v};
        // All samples are checked without tolerance, edges included, since a flat picture must
        // give one value per plane.
        for (int plane = 0; plane < 3; ++plane)
            for (int row = 0; row < GST_VIDEO_INFO_COMP_HEIGHT(&layout, plane); ++row)
                for (int x = 0; x < GST_VIDEO_INFO_COMP_WIDTH(&layout, plane); ++x)
                    if (sample(layout, out, plane, x, row) != expected[plane])
                        QFAIL(qPrintable(QString("path %1, plane %2 at %3,%4: %5, not %6")
                                             .arg(int(path))
                                             .arg(plane)
                                             .arg(x)
                                             .arg(row)
                                             .arg(sample(layout, out, plane, x, row))
                                             .arg(expected[plane])));
    }
}

// Random pictures, widths around the wide path's 16 pixels and rows with
// padding: the wide path and its scalar tail give exactly the scalar bytes.
void RgbToI420Test::pathsGiveTheSameBytes_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<PixelOrder>("order");
    // 15 pixels are less than one wide step, 16 are exactly one, 17 and 33 leave one pixel for the
    // scalar tail, and 250 = 15 x 16 + 10 leaves ten.
    QTest::newRow("15 x 3") << 15 << 3 << PixelOrder::Bgrx;
    QTest::newRow("16 x 2") << 16 << 2 << PixelOrder::Bgrx;
    QTest::newRow("17 x 5") << 17 << 5 << PixelOrder::Rgba;
    QTest::newRow("33 x 4") << 33 << 4 << PixelOrder::Bgrx;
    QTest::newRow("1920 x 6") << 1920 << 6 << PixelOrder::Bgrx;
    // The one row above 576 lines, so the one that compares the paths with the BT.709 weights.
    QTest::newRow("250 x 721") << 250 << 721 << PixelOrder::Rgba;
}

void RgbToI420Test::pathsGiveTheSameBytes() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(PixelOrder, order);
    if (!RgbToI420::available(Path::Avx2)) QSKIP("this processor has only the scalar path");
    Picture picture(width, height, order, 20);
    // The seed comes from the size, so a row gets the same bytes on each run and a failure can be
    // repeated.
    std::mt19937 random(uint32_t(width * 7919 + height));
    // The padding and the fourth byte of each pixel are random too, so a path that lets them into
    // its sums shows a difference.
    for (uint8_t& byte : picture.bytes) byte = uint8_t(random());
    // The extremes too: the sums of four pixels at their largest.
    for (int x = 0; x < std::min(width, 8); ++x) picture.set(x, 0, 255, 255, 255);
    const RgbToI420 conversion(width, height, order);
    const std::vector<uint8_t> scalar = converted(conversion, picture, Path::Scalar);
    const std::vector<uint8_t> wide = converted(conversion, picture, Path::Avx2);
    for (int plane = 0; plane < 3; ++plane) QCOMPARE(largestDifference(conversion.layout(), wide, scalar, plane), 0);
}

// On a smooth picture the framework's converter and ours agree within the
// rounding of their fixed point and the siting of chroma: the encoders get
// what they got before.
void RgbToI420Test::matchesTheFrameworkConverter_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<PixelOrder>("order");
    QTest::newRow("HD, painter's order") << 320 << 720 << PixelOrder::Bgrx;
    QTest::newRow("HD, RGBA") << 320 << 720 << PixelOrder::Rgba;
    QTest::newRow("SD, painter's order") << 320 << 240 << PixelOrder::Bgrx;
}

void RgbToI420Test::matchesTheFrameworkConverter() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(PixelOrder, order);
    Picture picture(width, height, order);
    // Red rises to the right, green rises downwards and blue falls along the diagonal.
    // Neighbouring pixels differ little, so a different chroma siting shifts the values only
    // slightly; sharp edges would break the tolerances below.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.set(x, y, x * 255 / width, y * 255 / height, 255 - (x + y) * 255 / (width + height));
    const RgbToI420 conversion(width, height, order);
    // For 320 x 720 this is 230,400 + 2 x 57,600 = 345,600 bytes. The formula has no row padding
    // and holds because 320 and 160 are already multiples of GStreamer's 4-byte row alignment.
    QCOMPARE(conversion.layout().size, gsize(width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2)));
    const std::vector<uint8_t> framework = frameworkConverted(picture);
    // Must come before the comparisons, which would otherwise index into an empty vector.
    QVERIFY(!framework.empty());
    const std::vector<uint8_t> ours = converted(conversion, picture, Path::Best);
    // Luma has no siting and may differ only by rounding; the chroma planes get one step more for
    // their averaging over neighbours.
    QVERIFY(largestDifference(conversion.layout(), ours, framework, 0) <= 1);
    QVERIFY(largestDifference(conversion.layout(), ours, framework, 1) <= 2);
    QVERIFY(largestDifference(conversion.layout(), ours, framework, 2) <= 2);
}

SORVANTA_TEST_MAIN(RgbToI420Test, Offscreen)
#include "tst_rgbtoi420.moc"
