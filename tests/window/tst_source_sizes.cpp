// Live sources asked for the size the current scenes draw them at: the
// largest over every scene of both lists and both Programs, hidden layers
// included, at most the studio size; the pictures of that size arrive and
// are placed where the full-size pictures were.
#include "WindowFixture.h"
#include "media/Media.h"
#include "support/TestMain.h"

using sorvanta_test::DrivenWindow;

namespace {

Layer videoAt(QRectF rect, bool cover = false) {
    Layer layer;
    layer.kind = Layer::Video;
    layer.rect = rect;
    layer.cover = cover;
    layer.media = std::make_shared<Media>(1920, 1080, nullptr, "", true, false);
    return layer;
}

}  // namespace

class SourceSizesTest : public QObject {
    Q_OBJECT

private slots:
    void largestDrawnSizeIsAsked_data() {
        QTest::addColumn<QRectF>("edited");  // the video in the edited scene
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QRectF>("elsewhere");  // the same source in another scene of the list; empty: none
        QTest::addColumn<bool>("hidden");       // that other layer is hidden
        QTest::addColumn<QSize>("asked");
        const QRectF none;
        QTest::newRow("a third of the frame")
            << QRectF(0.65, 0.65, 0.3, 0.3) << false << none << false << QSize(576, 324);
        QTest::newRow("fitted into a square: the width decides")
            << QRectF(0, 0, 0.25, 0.25 * 16 / 9) << false << none << false << QSize(480, 270);
        QTest::newRow("covering a square: the height decides, the sides cropped")
            << QRectF(0, 0, 0.25, 0.25 * 16 / 9) << true << none << false << QSize(853, 480);
        QTest::newRow("larger than the frame: the studio size")
            << QRectF(-0.5, -0.5, 2, 2) << false << none << false << QSize(1920, 1080);
        QTest::newRow("larger in another scene")
            << QRectF(0.65, 0.65, 0.3, 0.3) << false << QRectF(0, 0, 0.5, 0.5) << false << QSize(960, 540);
        QTest::newRow("larger in a hidden layer of another scene")
            << QRectF(0.65, 0.65, 0.3, 0.3) << false << QRectF(0, 0, 1, 1) << true << QSize(1920, 1080);
    }
    void largestDrawnSizeIsAsked() {
        QFETCH(QRectF, edited);
        QFETCH(bool, cover);
        QFETCH(QRectF, elsewhere);
        QFETCH(bool, hidden);
        QFETCH(QSize, asked);
        DrivenWindow w;
        Layer video = videoAt(edited, cover);
        w->scene()->layers.push_back(video);
        if (!elsewhere.isNull()) {
            Layer copy = video;  // the same running source
            copy.rect = elsewhere;
            copy.visible = !hidden;
            w->scenes[0].push_back(SceneDef{"otra", {copy}});
        }
        w->sizeSources();
        const Media::Size size = video.media->requestedSize();
        QCOMPARE(QSize(size.width, size.height), asked);
    }

    void cameraShrinksOnlyWhenDrawnSmallerEverywhere() {
        DrivenWindow w;
        const auto asked = [&] {
            w->sizeSources();
            return QSize(w->camera->requestedSize().width, w->camera->requestedSize().height);
        };
        w->take();
        QCOMPARE(asked(), QSize(1920, 1080));  // the default scene fills the frame
        w->scene()->layers[0].rect = QRectF(0.5, 0.5, 0.25, 0.25);
        QCOMPARE(asked(), QSize(1920, 1080));  // the stream Program still shows it whole
        w->take();
        QCOMPARE(asked(), QSize(480, 270));
        w->scene()->layers.clear();
        w->take();
        QCOMPARE(asked(), QSize(1920, 1080));  // shown nowhere: ready at the studio size
    }

    // The Program composed from the small pictures shows them where the
    // full-size ones were: inside the layer's rectangle, filling it.
    void smallPicturesArriveAndFillTheirPlace() {
        DrivenWindow w;
        w->fadeBox->setChecked(false);  // a cut: the Program is the new scene alone
        w->scene()->layers.clear();
        Layer video = videoAt(QRectF(0.65, 0.65, 0.3, 0.3));
        w->scene()->layers.push_back(video);
        w->take();
        const QRect place(1248, 702, 576, 324);
        // Test bars: white at the top left of the picture, black around it.
        // Sources are polled every 5 ms and frames composed every 33, so
        // the Program shows a small picture one frame after it arrives.
        const auto lightness = [&](QPoint at) { return w->programImage.pixelColor(at).lightness(); };
        const auto placed = [&] {
            return !w->programImage.isNull() && lightness(place.topLeft() + QPoint(2, 2)) > 150 &&
                   lightness(place.topLeft() - QPoint(2, 2)) < 30 && lightness(place.bottomRight() + QPoint(2, 2)) < 30;
        };
        const auto small = [&] {
            return video.media->frame.width == 576 && video.media->frame.height == 324 && video.media->frames > 3;
        };
        QVERIFY(sorvanta_test::runUntil(*w.window, [&] { return small() && placed(); }));
    }
};

SORVANTA_TEST_MAIN(SourceSizesTest, Offscreen)
#include "tst_source_sizes.moc"
