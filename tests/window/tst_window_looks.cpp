// The studio window as an operator on a laptop sees it: it fits a
// 1366 × 768 screen with every control on it, it comes back with the size,
// position and maximised state it was closed with, every text it shows has
// its glyphs in the installed fonts (the source list's visible and hidden
// marks among them, checked on the painted row), and the English interface
// has no Spanish preset left; the gain slider shows its value.
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "ui/Picture.h"
#include "window/EditingFixture.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QGlyphRun>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTextLayout>

using sorvanta_test::DrivenWindow;
using sorvanta_test::named;
using sorvanta_test::ShownWindow;

namespace {

// A hidden background under a visible text: both marks of the source list.
std::vector<Layer> hiddenAndShown() {
    Layer background = named(Layer::Color, "Fondo");
    background.visible = false;
    return {background, named(Layer::Text, "Lema")};
}

// Whether `w` sits inside a scroll area's viewport: it may be scrolled out
// of sight and is reached by scrolling, so only the area itself must fit.
bool scrolled(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return true;
    return false;
}

// The controls of the window that are shown and lie (partly) off it.
QStringList offWindow(QWidget* window) {
    QStringList off;
    const QRect frame(QPoint(0, 0), window->size());
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || scrolled(w)) continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!frame.contains(r))
            off << QString("%1 \"%2\" at %3,%4 %5x%6")
                       .arg(w->metaObject()->className(), w->objectName())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height());
        // Inside its parent too: a page shorter than its own layout clips the
        // controls at its bottom while they still lie inside the window.
        const QRect inParent(QPoint(0, 0), w->parentWidget()->size());
        if (w->parentWidget() != window && !inParent.contains(w->geometry()))
            off << QString("%1 \"%2\" clipped by its %3")
                       .arg(w->metaObject()->className(), w->objectName(),
                            w->parentWidget()->metaObject()->className());
        const bool control =
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w);
        if (control && (w->width() < 12 || w->height() < 12))
            off << QString("%1 squeezed to %2x%3").arg(w->metaObject()->className()).arg(w->width()).arg(w->height());
    }
    return off;
}

// The characters of `text` that no installed font can draw in `font`
// (the font's own fallbacks included).
QString missingGlyphs(const QString& text, const QFont& font) {
    QString flat = text;
    flat.replace('\n', ' ');
    QTextLayout layout(flat, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(1e6);
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return flat;
    return QString();
}

// Every text the window shows in its widgets, with the font it is shown in.
QList<std::pair<QString, QFont>> shownTexts(StudioWindow& w) {
    QList<std::pair<QString, QFont>> texts;
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) texts.append({b->text(), b->font()});
        if (auto* l = qobject_cast<QLabel*>(widget); l && l->textFormat() != Qt::RichText && !l->text().contains('<'))
            texts.append({l->text(), l->font()});
        if (auto* e = qobject_cast<QLineEdit*>(widget)) texts.append({e->placeholderText(), e->font()});
        if (auto* c = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < c->count(); ++i) texts.append({c->itemText(i), c->font()});
        if (auto* list = qobject_cast<QListWidget*>(widget))
            for (int i = 0; i < list->count(); ++i) texts.append({list->item(i)->text(), list->font()});
    }
    for (int i = 0; i < w.tabs->count(); ++i) texts.append({w.tabs->tabText(i), w.tabs->font()});
    for (QAction* a : w.addSourceButton->menu()->actions()) texts.append({a->text(), w.addSourceButton->font()});
    return texts;
}

}  // namespace

class WindowLooksTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { orvessa_i18n::language() = "es"; }

    void everyControlIsOnA1366x768Screen() {
        ShownWindow w;
        w->scene()->layers.push_back(named(Layer::Text, "Lema"));
        w->refreshSceneList();
        w->canvas->select(int(w->scene()->layers.size()) - 1);  // the longest form, with the alignment grid
        w.window->resize(1366, 768);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->size(), QSize(1366, 768), 20000);
        // A desktop's panel and title bar take some of the 768 lines.
        QVERIFY2(
            w.window->minimumSizeHint().height() <= 700 && w.window->minimumSizeHint().width() <= 1366,
            qPrintable(
                QString("%1x%2").arg(w.window->minimumSizeHint().width()).arg(w.window->minimumSizeHint().height())));
        for (int tab = 0; tab < w->tabs->count(); ++tab) {
            w->tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            const QStringList off = offWindow(w.window.get());
            QVERIFY2(off.isEmpty(), qPrintable(w->tabs->tabText(tab) + ": " + off.join("; ")));
        }
        // The monitors shrank but still show a picture.
        for (QWidget* monitor : {static_cast<QWidget*>(w->canvas), static_cast<QWidget*>(w->programMonitor)})
            QVERIFY(monitor->height() >= 72);
    }

    void programMonitorsGrowWithABigWindow() {
        ShownWindow w;
        w.window->resize(1320, 920);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->size(), QSize(1320, 920), 20000);
        const QRect normal = Picture::imageArea(QSize(1920, 1080), w->programMonitor->size());
        w.window->resize(1900, 1040);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->size(), QSize(1900, 1040), 20000);
        const QRect big = Picture::imageArea(QSize(1920, 1080), w->programMonitor->size());
        // Before, both Programs shared one column and got 240 × 135 here.
        QVERIFY2(normal.width() >= 300, qPrintable(QString::number(normal.width())));
        QVERIFY2(big.width() >= 440, qPrintable(QString::number(big.width())));
        QCOMPARE(w->hallMonitor->size(), w->programMonitor->size());
    }

    void sizePositionAndMaximisedStateComeBack() {
        {
            ShownWindow w;
            w.window->resize(1100, 700);
            w.window->move(60, 40);
            QTRY_COMPARE_WITH_TIMEOUT(w.window->size(), QSize(1100, 700), 20000);
            QVERIFY(w.window->close());
        }
        {
            DrivenWindow again;
            QCOMPARE(again.window->size(), QSize(1100, 700));
            QCOMPARE(again.window->pos(), QPoint(60, 40));
            again.window->showMaximized();
            QVERIFY(again.window->close());
        }
        DrivenWindow third;
        QVERIFY(third.window->windowState() & Qt::WindowMaximized);
    }

    void everyShownTextHasItsGlyphs_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Spanish") << "es";
        QTest::newRow("English") << "en";
    }
    void everyShownTextHasItsGlyphs() {
        QFETCH(QString, language);
        orvessa_i18n::language() = language;
        ShownWindow w;
        w->scene()->layers = hiddenAndShown();
        w->refreshSceneList();
        w->canvas->select(1);
        // The check itself finds a character no font has (a private-use one).
        QVERIFY(!missingGlyphs(QString::fromUcs4(U"\U000F0000"), w->font()).isEmpty());
        QStringList missing;
        for (const auto& [text, font] : shownTexts(*w.window))
            if (const QString m = missingGlyphs(text, font); !m.isEmpty()) missing << m;
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(" | ")));
    }

    void visibleAndHiddenMarksArePainted() {
        ShownWindow w;
        w->scene()->layers = hiddenAndShown();
        w->refreshSceneList();
        QListWidget* list = w->sourceList;
        list->clearSelection();
        list->setCurrentItem(nullptr);
        QCoreApplication::processEvents();
        const QImage painted = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int row = 0; row < 2; ++row) {
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.rect = list->visualItemRect(list->item(row));
            option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
            option.text = list->item(row)->text();
            const QRect text = list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list);
            // The mark is the text's first character.
            const QString mark = list->item(row)->text().left(2);
            const QRect where(text.left(), option.rect.top(), list->fontMetrics().horizontalAdvance(mark) + 2,
                              option.rect.height());
            const QColor background = painted.pixelColor(option.rect.right() - 2, option.rect.center().y());
            int ink = 0;
            for (int y = where.top(); y <= where.bottom(); ++y)
                for (int x = where.left(); x <= where.right(); ++x)
                    if (painted.valid(x, y) && painted.pixelColor(x, y) != background) ++ink;
            QVERIFY2(ink >= 12, qPrintable(QString("row %1 (%2): %3 pixels of ink").arg(row).arg(mark).arg(ink)));
        }
    }

    void gainSliderShowsItsValue() {
        DrivenWindow w;
        QCOMPARE(w->gainLabel->text(), QString::fromUtf8("100 % · 0.0 dB"));
        w->gainSlider->setValue(150);
        QCOMPARE(w->gainLabel->text(), QString::fromUtf8("150 % · +3.5 dB"));
        QCOMPARE(w->audioState.gain, 1.5);
    }

    void englishInterfaceShowsTheOtherPresetInEnglish() {
        orvessa_i18n::language() = "en";
        DrivenWindow w;
        QCOMPARE(w->destinations[3].enabled->text(), QString("Other RTMP"));
        QCOMPARE(w->destinations[3].name, QString("Otro RTMP"));  // its stored key keeps the name
    }
};

SORVANTA_TEST_MAIN(WindowLooksTest, X11)
#include "tst_window_looks.moc"
