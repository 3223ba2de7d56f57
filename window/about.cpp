// "Créditos" and "Donación voluntaria": the credits and licences dialog,
// which also tells where the technical log is, and the donation page.
#include "window/StudioWindow.h"

#include "base/BuildConfig.h"
#include "i18n/TextTable.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

void StudioWindow::about() {
    // Above the modal dialog it was opened from (the first-run wizard), so
    // that dialog stays where it was behind it; otherwise over the window.
    QWidget* over = QApplication::activeModalWidget();
    QMessageBox box(over ? over : this);
    box.setWindowTitle(T("Sorvanta · créditos y licencias"));
    box.setIcon(QMessageBox::Information);
    QPushButton* openLog = box.addButton(T("Abrir carpeta del registro"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Ok);
    box.setText(T(orvessa_i18n::kCreditsEs) + logPath());
    if (dialogs.message(box) != openLog) return;
    const QString folder = QFileInfo(logPath()).absolutePath();
    // False when the desktop has no program for it (xdg-open is only recommended).
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
    const QString problem = T("No se pudo abrir la carpeta del registro %1: falta el programa que abre carpetas "
                              "(xdg-open, del paquete xdg-utils).")
                                .arg(folder);
    notify(problem);
    showWarning(dialogs, this, T("Sorvanta"), problem);
}

void StudioWindow::openDonationPage() {
    QDesktopServices::openUrl(QUrl(QStringLiteral(SORVANTA_DONATION_URL)));
}
