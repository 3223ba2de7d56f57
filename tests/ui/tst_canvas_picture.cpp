// The Program picture and the hall-screens window: letterboxed painting and
// the ways the full-screen window is hidden (F, Escape, double-click, close
// request, the owner), each reported through onHidden.
#include "support/TestMain.h"
#include "ui/Picture.h"

#include <QPointer>
#include <QTest>
#include <QWindow>

namespace {

// A shown top-level picture counting its onHidden calls.
struct HallWindow {
    Picture picture;
    int hidden = 0;

    // The callback captures this, so the struct has to stay where it was built for as long as the
    // picture can report. It is set before the window is shown, so that no hide goes uncounted.
    explicit HallWindow(bool fullScreen = true) {
        picture.onHidden = [this] { ++hidden; };
        picture.resize(640, 360);
        if (fullScreen)
            picture.showFullScreen();
        else
            picture.show();
        // Keys and clicks are sent right after construction, so the window has to be on screen by
        // then.
        QVERIFY(QTest::qWaitForWindowExposed(&picture));
    }
};

}  // namespace

class PictureTest : public QObject {
    Q_OBJECT
private slots:
    void keysHideTheWindow_data();
    void keysHideTheWindow();
    void doubleClickHidesOnlyFullScreen_data();
    void doubleClickHidesOnlyFullScreen();
    void closeRequestHidesAndKeepsTheWindow_data();
    void closeRequestHidesAndKeepsTheWindow();
    void ownerHideIsReportedOnce();
    void paintsLetterboxed_data();
    void paintsLetterboxed();
};

void PictureTest::keysHideTheWindow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("visible");
    QTest::newRow("F hides it") << int(Qt::Key_F) << false;
    QTest::newRow("Escape hides it") << int(Qt::Key_Escape) << false;
    QTest::newRow("another key keeps it shown") << int(Qt::Key_Space) << true;
}

void PictureTest::keysHideTheWindow() {
    QFETCH(int, key);
    QFETCH(bool, visible);
    HallWindow w;
    // The column holds a plain int, which is turned back into Qt::Key here.
    QTest::keyClick(&w.picture, Qt::Key(key));
    QCOMPARE(w.picture.isVisible(), visible);
    // The count is checked along with visibility: a hide must be reported exactly once, and a key
    // that does nothing must report nothing.
    QCOMPARE(w.hidden, visible ? 0 : 1);
}

void PictureTest::doubleClickHidesOnlyFullScreen_data() {
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("full screen: double-click hides it") << true;
    QTest::newRow("windowed: double-click does nothing") << false;
}

void PictureTest::doubleClickHidesOnlyFullScreen() {
    QFETCH(bool, fullScreen);
    HallWindow w(fullScreen);
    // A user's double-click starts with an ordinary click, so one is sent first. In the windowed
    // row neither may hide the picture or call onHidden.
    QTest::mouseClick(&w.picture, Qt::LeftButton);
    QTest::mouseDClick(&w.picture, Qt::LeftButton);
    QCOMPARE(w.picture.isVisible(), !fullScreen);
    QCOMPARE(w.hidden, fullScreen ? 1 : 0);
}

void PictureTest::closeRequestHidesAndKeepsTheWindow_data() {
    QTest::addColumn<bool>("fromWindowSystem");
    QTest::newRow("close() hides and survives") << false;
    QTest::newRow("window close button hides and survives") << true;
}

void PictureTest::closeRequestHidesAndKeepsTheWindow() {
    QFETCH(bool, fromWindowSystem);
    // The object is on the heap because WA_DeleteOnClose would delete it if a close were accepted,
    // which must not happen to a local variable.
    auto* picture = new Picture;
    // QPointer turns null when the object is destroyed, so it can be tested even if the picture is
    // gone.
    QPointer<Picture> alive(picture);
    int hidden = 0;
    picture->onHidden = [&hidden] { ++hidden; };
    // A close that went through would delete the window object.
    picture->setAttribute(Qt::WA_DeleteOnClose);
    picture->showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(picture));
    // The two rows enter by different doors: closing the QWindow takes the route of the title
    // bar's button, while QWidget::close() is a direct call and returns false when the widget
    // refuses to close.
    if (fromWindowSystem)
        picture->windowHandle()->close();
    else
        QVERIFY(!picture->close());
    // Deletion on close is only posted, not done at once. Without this flush the check below would
    // pass even if a deletion were waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive);
    QVERIFY(!picture->isVisible());
    QCOMPARE(hidden, 1);
    // A second round shows that the refused close left a usable window: it can be shown again, and
    // the next hide raises the count from 1 to 2.
    picture->showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(picture));
    QTest::keyClick(picture, Qt::Key_Escape);
    QCOMPARE(hidden, 2);
    delete picture;
}

void PictureTest::ownerHideIsReportedOnce() {
    HallWindow w;
    // The second call finds the window already hidden, so it must not reach onHidden again.
    w.picture.hide();
    w.picture.hide();
    QCOMPARE(w.hidden, 1);
}

void PictureTest::paintsLetterboxed_data() {
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QRect>("area");
    // Full width gives a height of 1000 × 1080 / 1920 = 562.5, cut to 562, and a top bar of (1000
    // - 562) / 2 = 219.
    QTest::newRow("landscape picture in a square widget: bars top and bottom")
        << QSize(1000, 1000) << QSize(1920, 1080) << QRect(0, 219, 1000, 562);
    // Full height gives a width of 450 × 1080 / 1920 = 253.1, cut to 253. The left bar is (800 -
    // 253) / 2 = 273.5, cut to 273.
    QTest::newRow("portrait picture in a landscape widget: bars left and right")
        << QSize(800, 450) << QSize(1080, 1920) << QRect(273, 0, 253, 450);
    QTest::newRow("exact fit: no bars") << QSize(960, 540) << QSize(1920, 1080) << QRect(0, 0, 960, 540);
    // A default QSize is invalid, so the test assigns no image, and the null area selects the
    // all-black checks.
    QTest::newRow("null picture: all black") << QSize(400, 300) << QSize() << QRect();
}

void PictureTest::paintsLetterboxed() {
    QFETCH(QSize, widget);
    QFETCH(QSize, image);
    QFETCH(QRect, area);
    Picture picture;
    picture.resize(widget);
    if (image.isValid()) {
        picture.image = QImage(image, QImage::Format_RGBA8888);
        picture.image.fill(QColor(0, 200, 0));
    }
    // grab() renders the widget into a pixmap without its being shown. The size check that follows
    // also ensures that one image pixel is one widget pixel, as the samples below assume.
    const QImage shot = picture.grab().toImage();
    QCOMPARE(shot.size(), widget);
    const QColor green(0, 200, 0), black(Qt::black);
    if (area.isNull()) {
        QCOMPARE(shot.pixelColor(0, 0), black);
        QCOMPARE(shot.pixelColor(widget.width() / 2, widget.height() / 2), black);
        return;
    }
    const QPoint middle = area.center();
    // QRect's right() and bottom() are the last pixels inside. For the square widget, bottom() is
    // 219 + 562 - 1 = 780, so row 780 must be green and row 781 black.
    QCOMPARE(shot.pixelColor(area.left(), middle.y()), green);
    QCOMPARE(shot.pixelColor(area.right(), middle.y()), green);
    QCOMPARE(shot.pixelColor(middle.x(), area.top()), green);
    QCOMPARE(shot.pixelColor(middle.x(), area.bottom()), green);
    // Each outside sample is taken only where there is a bar; without the guard, an area that
    // touches the widget's edge would be sampled outside the image.
    if (area.left() > 0) QCOMPARE(shot.pixelColor(area.left() - 1, middle.y()), black);
    if (area.right() < widget.width() - 1) QCOMPARE(shot.pixelColor(area.right() + 1, middle.y()), black);
    if (area.top() > 0) QCOMPARE(shot.pixelColor(middle.x(), area.top() - 1), black);
    if (area.bottom() < widget.height() - 1) QCOMPARE(shot.pixelColor(middle.x(), area.bottom() + 1), black);
}

SORVANTA_TEST_MAIN(PictureTest, Offscreen)
#include "tst_canvas_picture.moc"
