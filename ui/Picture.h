#pragma once
// A composed Program picture, letterboxed on black. The window uses three:
// the stream Program monitor, the hall-screens monitor and the top-level
// hall-screens window shown full screen on the chosen monitor. The owner
// (the main tick) sets `image` and asks for a repaint; nothing is composed
// here. GUI thread only.
#include <QImage>
#include <QWidget>
#include <functional>

class QCloseEvent;
class QHideEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

class Picture : public QWidget {
public:
    explicit Picture(QWidget* parent = nullptr);
    ~Picture() override;

    // The picture to show; handed over by assignment (implicitly shared, no
    // pixel copy). The owner calls update() afterwards.
    QImage image;
    // Drawn over the bottom-right corner of `image`, scaled with it (its size
    // is in `image` pixels); null: nothing. Set by the owner, like `image`.
    QImage corner;
    // Called on the GUI thread every time the widget is hidden (F, Escape,
    // double-click while full screen, close request, or the owner's hide()).
    std::function<void()> onHidden = [] {};

    // Where `image` lands inside a widget of `widget` size: the image size
    // scaled to fit keeping its aspect ratio, centred with integer offsets.
    // Empty for a null image.
    static QRect imageArea(const QSize& image, const QSize& widget);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};
