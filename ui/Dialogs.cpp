/*
 * Gives each dialog member a lambda that runs Qt's own modal dialog and blocks until it is
 * answered, and builds the two common message boxes on top of `message`. Those helpers keep the
 * box on their own stack and call through the `Dialogs` they are given, so replacing `message`
 * redirects them too.
 */
#include "ui/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QWizard>

#include <algorithm>

Dialogs::Dialogs() {
    openFile = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    saveFile = [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, start, filter);
    };
    text = [](QWidget* parent, const QString& title, const QString& label,
              const QString& offered) -> std::optional<QString> {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(title);
        dialog.setLabelText(label);
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextValue(offered);
        // Wide enough to read a whole network address as it is typed.
        const int wide = dialog.fontMetrics().horizontalAdvance(QLatin1Char('x')) * textDialogColumns;
        // Only the width is raised, to 64 times the width of an x when the size hint is narrower;
        // the height stays as hinted.
        dialog.resize(std::max(dialog.sizeHint().width(), wide), dialog.sizeHint().height());
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.textValue();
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

// The button belongs to the local box, so it is compared before the box goes out of scope. No, and
// a null from a box closed without a button, both give false.
bool askYesNo(const Dialogs& dialogs, QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    QAbstractButton* pressed = dialogs.message(box);
    return pressed && pressed == box.button(QMessageBox::Yes);
}

void showWarning(const Dialogs& dialogs, QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    dialogs.message(box);
}
