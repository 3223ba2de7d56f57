#pragma once
// Answering the studio window's dialogs as an operator would, through the
// window's own Dialogs seam: an answerer replaces one kind of dialog for as
// long as it lives, answers at once when the window asks, and records what
// was asked. Nothing here looks for modal windows, so nothing can race one.
// The window's previous answer comes back when the answerer goes.
#include "ui/Dialogs.h"
#include "window/StudioWindow.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWizard>
#include <functional>
#include <optional>

namespace sorvanta_test {

// Dialogs that answer nothing: every file, text and colour dialog is
// cancelled and every message box closed, with a warning naming it, so a
// test that did not expect a dialog fails on its checks instead of hanging.
inline void refuseDialogs(Dialogs& d) {
    d.openFile = [](QWidget*, const QString& title, const QString&) {
        qWarning("unexpected file dialog \"%s\"", qPrintable(title));
        return QString();
    };
    d.saveFile = [](QWidget*, const QString& title, const QString&, const QString&) {
        qWarning("unexpected save dialog \"%s\"", qPrintable(title));
        return QString();
    };
    d.text = [](QWidget*, const QString& title, const QString&, const QString&) -> std::optional<QString> {
        qWarning("unexpected text dialog \"%s\"", qPrintable(title));
        return std::nullopt;
    };
    d.color = [](QWidget*, const QColor&, const QString& title, bool) {
        qWarning("unexpected colour dialog \"%s\"", qPrintable(title));
        return QColor();
    };
    d.message = [](QMessageBox& box) -> QAbstractButton* {
        qWarning("unexpected message box \"%s\": %s", qPrintable(box.windowTitle()), qPrintable(box.text()));
        return nullptr;
    };
    // The first-run wizard opens in every fresh home, so it is cancelled
    // without a warning, as an operator closing it: nothing is stored.
    d.wizard = [](QWizard&) { return int(QDialog::Rejected); };
}

// Installs `answer` into the window's member `slot` and puts the previous
// function back on destruction (if the window still exists).
template <class Fn> class Installed {
public:
    Installed(StudioWindow& w, Fn Dialogs::*slot, Fn answer) : window(&w), slot(slot), previous(w.dialogs.*slot) {
        w.dialogs.*slot = std::move(answer);
    }
    ~Installed() {
        if (window) window->dialogs.*slot = previous;
    }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    QPointer<StudioWindow> window;
    Fn Dialogs::*slot;
    Fn previous;
};

using OpenFn = decltype(Dialogs::openFile);
using SaveFn = decltype(Dialogs::saveFile);
using TextFn = decltype(Dialogs::text);
using ColorFn = decltype(Dialogs::color);
using MessageFn = decltype(Dialogs::message);
using WizardFn = decltype(Dialogs::wizard);

// Open and save dialogs: chooses `path`, or cancels when it is empty.
class FileAnswer {
public:
    bool seen = false;
    QString title;
    QStringList filters;  // as the dialog would list them
    QString start;        // where a save dialog starts
    FileAnswer(StudioWindow& w, const QString& path)
        : open(w, &Dialogs::openFile,
               [this, path](QWidget*, const QString& t, const QString& filter) { return answer(t, filter, {}, path); }),
          save(w, &Dialogs::saveFile,
               [this, path](QWidget*, const QString& t, const QString& from, const QString& filter) {
                   return answer(t, filter, from, path);
               }) {}

private:
    QString answer(const QString& t, const QString& filter, const QString& from, const QString& path) {
        seen = true;
        title = t;
        filters = filter.split(";;");
        start = from;
        return path;
    }
    Installed<OpenFn> open;
    Installed<SaveFn> save;
};

// A text dialog: types `typed` (nullopt keeps the offered text) and presses
// OK, or cancels when `accept` is false.
class TextAnswer {
public:
    bool seen = false;
    QString title, label, offered;
    TextAnswer(StudioWindow& w, std::optional<QString> typed, bool accept = true)
        : installed(w, &Dialogs::text,
                    [this, typed, accept](QWidget*, const QString& t, const QString& l,
                                          const QString& o) -> std::optional<QString> {
                        seen = true;
                        title = t;
                        label = l;
                        offered = o;
                        if (!accept) return std::nullopt;
                        return typed.value_or(o);
                    }) {}

private:
    Installed<TextFn> installed;
};

// The colour dialog: picks `colour`, or cancels when it is invalid.
class ColorAnswer {
public:
    bool seen = false;
    bool alphaShown = false;
    QString title;
    QColor offered;
    ColorAnswer(StudioWindow& w, const QColor& colour)
        : installed(w, &Dialogs::color, [this, colour](QWidget*, const QColor& initial, const QString& t, bool alpha) {
              seen = true;
              title = t;
              offered = initial;
              alphaShown = alpha;
              return colour;
          }) {}

private:
    Installed<ColorFn> installed;
};

// Message boxes: presses `button` (closes the box when it has none),
// recording the last box's title and text and how many were shown.
class BoxAnswerer {
public:
    bool seen = false;
    int count = 0;
    QString title, text;
    QStringList buttons;  // the texts of the last box's buttons
    BoxAnswerer(StudioWindow& w, QMessageBox::StandardButton button)
        : installed(w, &Dialogs::message, [this, button](QMessageBox& box) -> QAbstractButton* {
              seen = true;
              ++count;
              title = box.windowTitle();
              text = box.text();
              buttons.clear();
              for (QAbstractButton* b : box.buttons()) buttons << b->text();
              return box.button(button);
          }) {}

private:
    Installed<MessageFn> installed;
};

// The first-run wizard: shows it as exec() would (the window has made it
// modal) and hands it to `drive`, which operates its real widgets and
// normally ends by pressing Finish or Cancel. A wizard still open when
// `drive` returns is closed like its window's close button. Answers the
// wizard's result; counts the wizards shown.
class WizardAnswer {
public:
    int count = 0;
    WizardAnswer(StudioWindow& w, std::function<void(QWizard&)> drive)
        : installed(w, &Dialogs::wizard, [this, drive](QWizard& wizard) {
              ++count;
              wizard.show();
              drive(wizard);
              if (wizard.isVisible()) wizard.reject();
              return wizard.result();
          }) {}

private:
    Installed<WizardFn> installed;
};

}  // namespace sorvanta_test
