#include "ui/HallScreen.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

QString screenLabel(const QString& name, const QString& manufacturer, const QString& model, QSize size) {
    const QString separator = QString::fromUtf8(" · ");
    QStringList parts;
    if (!name.trimmed().isEmpty()) parts << name.trimmed();
    QString maker = manufacturer.trimmed();
    const QString product = model.trimmed();
    // Some monitors repeat their maker at the start of the model.
    if (!maker.isEmpty() && product.startsWith(maker, Qt::CaseInsensitive)) maker.clear();
    const QString device = (maker + " " + product).trimmed();
    if (!device.isEmpty() && device != parts.value(0)) parts << device;
    parts << QString::number(size.width()) + QString::fromUtf8(" × ") + QString::number(size.height());
    return parts.join(separator);
}

QString screenLabel(const QScreen& screen) {
    return screenLabel(screen.name(), screen.manufacturer(), screen.model(), screen.size());
}

void showFullScreenOn(QWidget& window, QScreen& screen) {
    if (window.screen() != &screen) {
        // A window already made on another X screen is made again on this
        // one; a hidden one is only told where it will appear.
        window.setScreen(&screen);
        if (QWindow* handle = window.windowHandle()) handle->setScreen(&screen);
    }
    window.setGeometry(screen.geometry());
    window.showFullScreen();
}
