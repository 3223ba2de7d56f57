#pragma once
// The one door through which the studio window opens its modal dialogs:
// file, text, colour and message boxes, and the first-run wizard. The window owns one `Dialogs`; each
// member defaults to the real dialog, and a test replaces the members it
// needs with functions that answer at once, so no test ever has to find and
// answer a modal window from a timer.
//
// Every member is called on the GUI thread and returns once the operator
// has answered; all texts arrive already translated.
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QMessageBox;
class QWizard;
class QWidget;

struct Dialogs {
    static constexpr int textDialogColumns = 64;
    // A file to open; empty when cancelled. `filter` as QFileDialog takes it.
    std::function<QString(QWidget* parent, const QString& title, const QString& filter)> openFile;
    // A file to write, starting at `start` (a path or a folder, may be
    // empty); empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& start, const QString& filter)> saveFile;
    // One line of text offered as `text`; nullopt when cancelled. The real
    // dialog is at least `textDialogColumns` characters wide.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                         const QString& text)>
        text;
    // A colour starting at `initial`, with an alpha channel when `alpha`;
    // an invalid colour when cancelled.
    std::function<QColor(QWidget* parent, const QColor& initial, const QString& title, bool alpha)> color;
    // Shows a message box the caller has fully prepared (title, text, icon,
    // buttons) and returns the button pressed, or null when it was closed
    // another way. The box stays the caller's.
    std::function<QAbstractButton*(QMessageBox& box)> message;
    // Runs a wizard the caller has fully built (pages, fields, size) and
    // returns its result: QDialog::Accepted when it was finished, Rejected
    // when it was cancelled or closed. The wizard stays the caller's.
    std::function<int(QWizard& wizard)> wizard;

    // The real dialogs.
    Dialogs();
};

// The two message boxes every caller builds the same way, through `dialogs`:
// a question answered Yes or No (true for Yes) and a warning with OK.
bool askYesNo(const Dialogs& dialogs, QWidget* parent, const QString& title, const QString& text);
void showWarning(const Dialogs& dialogs, QWidget* parent, const QString& title, const QString& text);
