#include "ui/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QWizard>

Dialogs::Dialogs() {
    openFile = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    saveFile = [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, start, filter);
    };
    text = [](QWidget* parent, const QString& title, const QString& label,
              const QString& offered) -> std::optional<QString> {
        bool ok = false;
        const QString typed = QInputDialog::getText(parent, title, label, QLineEdit::Normal, offered, &ok);
        if (!ok) return std::nullopt;
        return typed;
    };
    color = [](QWidget* parent, const QColor& initial, const QString& title, bool alpha) {
        return QColorDialog::getColor(initial, parent, title,
                                      alpha ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions());
    };
    message = [](QMessageBox& box) {
        box.exec();
        return box.clickedButton();
    };
    wizard = [](QWizard& w) { return w.exec(); };
}

bool askYesNo(const Dialogs& dialogs, QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    QAbstractButton* pressed = dialogs.message(box);
    return pressed && pressed == box.button(QMessageBox::Yes);
}

void showWarning(const Dialogs& dialogs, QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    dialogs.message(box);
}
