#pragma once
// What the verse tests of the real window share: API.Bible and the AI
// service as loopback servers of the test (tests/bible/FakeApiBible.h,
// tests/ai/FakeAiService.h) answering with their real reply shapes, new for
// every case, the operator's key, and readers of the verse layer.
#include "ai/ServiceConfig.h"
#include "bible/Api.h"
#include "bible/ApiConfig.h"
#include "bible/FakeApiBible.h"
#include "keys/KeyStore.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "window/WindowFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGroupBox>
#include <QJsonObject>
#include <QKeyEvent>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>

Q_DECLARE_METATYPE(FakeReply)

namespace verses_test {

using sorvanta_test::BoxAnswerer;
using sorvanta_test::DrivenWindow;

inline const char* const kBibleKey = "apib-k3y-0f-the-operator";
inline const char* const kOpenAiKey = "sk-openai-k3y-0f-the-operator";
inline const char* const kBibleId = "592420522e16049f-01";
inline const QString kRv1909 = QString::fromUtf8("Porque de tal manera amó Dios al mundo");
inline const QString kKjv = QStringLiteral("For God so loved the world");

// A window on screen (clicks need laid-out widgets) with its timer stopped.
struct VerseWindow : DrivenWindow {
    VerseWindow() {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) qWarning("the studio window was not exposed");
    }
};

// Types `text` key by key, accented letters included (QTest::keyClicks
// knows ASCII only).
inline void typeInto(QWidget* field, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
    }
}

// Types `text` into the quick reference field and presses Enter.
inline void typeQuick(StudioWindow* w, const QString& text) {
    w->quickRefEdit->clear();
    typeInto(w->quickRefEdit, text);
    QTest::keyClick(w->quickRefEdit, Qt::Key_Return);
}

inline Layer verseLayer(const QString& name) {
    Layer layer;
    layer.kind = Layer::Verse;
    layer.name = name;
    layer.text = "antes";
    layer.rect = {0.1, 0.1, 0.8, 0.3};
    return layer;
}

inline Layer solid(QColor colour) {
    Layer layer;
    layer.kind = Layer::Color;
    layer.name = "fondo";
    layer.fill = colour;
    return layer;
}

inline void writeSecretsFile(const QJsonObject& object) {
    QSaveFile file(secretsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    QVERIFY(file.commit());
}

QByteArray logText() {
    QFile file(StudioWindow::logPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Light pixels inside the verse rectangle of the Preview: the verse's
// white letters over a dark green background.
inline int lightPixels(const QImage& preview, const QRectF& rect) {
    int count = 0;
    const int x0 = int(rect.x() * preview.width()), x1 = int(rect.right() * preview.width());
    const int y0 = int(rect.y() * preview.height()), y1 = int(rect.bottom() * preview.height());
    for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2)
            if (qGray(preview.pixel(x, y)) > 200) ++count;
    return count;
}

// Waits until the client's network manager reported one more finished reply:
// its handlers have run by the time the wait returns.
QNetworkAccessManager* bibleNetwork(StudioWindow* w) {
    return w->bibleApi->findChild<QNetworkAccessManager*>();
}

QList<QPushButton*> heardButtons(QWidget* bar) {
    QList<QPushButton*> buttons;
    for (auto* b : bar->findChildren<QPushButton*>())
        if (b->isVisibleTo(bar)) buttons << b;
    return buttons;
}

inline QStringList texts(const QList<QPushButton*>& buttons) {
    QStringList out;
    for (auto* b : buttons) out << b->text();
    return out;
}

// Clicks the row of `list` whose reference is `reference`.
inline bool clickMatch(QListWidget* list, const QString& reference) {
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->data(Qt::UserRole).toString() != reference) continue;
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        return true;
    }
    return false;
}

class VersesTestBase : public QObject {
protected:
    // New servers for every case: a request still travelling from an
    // earlier case's window reaches that case's servers, never these.
    std::unique_ptr<FakeApiBible> apiBibleOwner;
    std::unique_ptr<FakeAiService> aiOwner;
    FakeApiBible& apiBible() { return *apiBibleOwner; }
    FakeAiService& ai() { return *aiOwner; }

    void settle(QSettings& s) { s.sync(); }
    // The API.Bible choice with Bible `id`, as the next window reads it.
    void chooseApiBible(const QString& id) {
        QSettings s("Brenmoor", "OrvessaStudio");
        s.setValue("bible_choice", "api");
        s.setValue("apibible_id", id);
        settle(s);
    }

    void prepareSession() { QStandardPaths::setTestModeEnabled(true); }
    void prepareTest() {
        orvessa_i18n::language() = "es";
        // A Spanish service unless a case says otherwise.
        QSettings fresh("Brenmoor", "OrvessaStudio");
        fresh.clear();
        fresh.setValue("translation_target", "Spanish");
        fresh.sync();
        QFile::remove(secretsFilePath());
        // No key from an earlier case may answer for the operator.
        QVERIFY(storeSecret("apibible", ""));
        QVERIFY(storeSecret("openai", ""));
        apiBibleOwner = std::make_unique<FakeApiBible>();
        aiOwner = std::make_unique<FakeAiService>();
        bible::setApiBibleBase(apiBible().base());
        setAiServiceOrigin(ai().origin());
        apiBible().server.handler = [](const FakeRequest&) { return FakeReply::held(); };
        ai().handler = [](const FakeRequest&) { return FakeReply::held(); };
    }
};

}  // namespace verses_test
