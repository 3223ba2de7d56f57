#pragma once
// Answering the window's modal dialogs and menus as an operator would: each
// answerer polls the top-level widgets from the dialog's own nested event
// loop, finds the first visible dialog of its type and answers it. Create
// the answerer before the click that opens the dialog and keep it alive
// until the click returns. A dialog still open when the answerer gives up
// (5 s) is rejected, so a test that expected no dialog fails instead of hanging.
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

namespace sorvanta_test {

template <class Dialog> class Answerer : public QObject {
public:
    QString title;      // window title of the answered dialog
    bool seen = false;  // a dialog was found and answered

    // `again`: answer the same dialog once more every 100 ms while it stays
    // open (a file dialog may still be loading its folder the first time).
    explicit Answerer(std::function<void(Dialog*)> reply, int timeoutMs = 5000, bool again = false) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, reply, poll, again] {
            Dialog* dialog = openDialog();
            if (!dialog) {
                if (seen) poll->stop();
                return;
            }
            if (!again) poll->stop();
            if (seen && !again) return;
            if (seen) poll->setInterval(100);
            seen = true;
            title = dialog->windowTitle();
            reply(dialog);
        });
        poll->start(10);
        QTimer::singleShot(timeoutMs, this, [this, poll] {
            poll->stop();
            if (Dialog* dialog = openDialog()) dialog->reject();
        });
    }

private:
    static Dialog* openDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<Dialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }
};

// A text-input dialog: types `typed` (nullopt keeps the offered text) and
// presses OK, or cancels when `accept` is false.
class TextAnswer : public Answerer<QInputDialog> {
public:
    QString label, offered;
    explicit TextAnswer(std::optional<QString> typed, bool accept = true)
        : Answerer([this, typed, accept](QInputDialog* d) {
              label = d->labelText();
              offered = d->textValue();
              if (typed) d->setTextValue(*typed);
              if (accept)
                  d->accept();
              else
                  d->reject();
          }) {}
};

// A file dialog: chooses `path`, or cancels when it is empty.
class FileAnswer : public Answerer<QFileDialog> {
public:
    QStringList filters;
    explicit FileAnswer(const QString& path)
        : Answerer(
              [this, path](QFileDialog* d) {
                  filters = d->nameFilters();
                  if (path.isEmpty()) {
                      d->reject();
                      return;
                  }
                  d->selectFile(path);
                  // The whole path typed as an operator could: the dialog may
                  // still be moving to the file's folder, and a bare name would
                  // resolve against the folder it shows.
                  if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
                  static_cast<QDialog*>(d)->accept();  // protected in QFileDialog, public in QDialog
              },
              5000, true) {}
};

// The colour dialog: picks `colour`, or cancels when it is invalid.
class ColorAnswer : public Answerer<QColorDialog> {
public:
    bool alphaShown = false;
    QColor offered;
    explicit ColorAnswer(const QColor& colour)
        : Answerer([this, colour](QColorDialog* d) {
              alphaShown = d->testOption(QColorDialog::ShowAlphaChannel);
              offered = d->currentColor();
              if (!colour.isValid()) {
                  d->reject();
                  return;
              }
              d->setCurrentColor(colour);
              d->accept();
          }) {}
};

// Opens `button`'s menu with a real click and chooses the entry whose text
// is `entry` with the keyboard. False when the menu or the entry was not
// found (the menu is then closed).
inline bool chooseMenuEntry(QPushButton* button, const QString& entry) {
    bool chosen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll.stop();
        for (QAction* action : menu->actions()) {
            if (action->text() != entry) continue;
            chosen = true;
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        menu->close();
    });
    poll.start(10);
    QTimer::singleShot(5000, &poll, [&poll] {
        poll.stop();
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    return chosen;
}

}  // namespace sorvanta_test
