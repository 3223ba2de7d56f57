/*
 * Reserves width for the texts a control may show. inBothLanguages builds the candidate list, and
 * the fitTexts overloads measure it with the control's own font and style, so a later font change
 * needs another call.
 */
#include "ui/TextFit.h"

#include "i18n/TextTable.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstring>

namespace {

// The table's twin of `spanish`, read from the list itself so that a
// Spanish interface never builds the English lookup.
QString englishTwin(const char* spanish) {
    for (const orvessa_i18n::TextPair& pair : orvessa_i18n::textPairs())
        if (std::strcmp(pair.spanish, spanish) == 0) return QString::fromUtf8(pair.english);
    // A text missing from the table stands for itself, so every input still yields two entries.
    return QString::fromUtf8(spanish);
}

QString filled(QString text, const QString& sample) {
    return text.replace("%1", sample).replace("%2", sample);
}

}  // namespace

QStringList inBothLanguages(std::initializer_list<const char*> spanish, const QString& sample) {
    QStringList out;
    for (const char* text : spanish) {
        out << filled(QString::fromUtf8(text), sample);
        out << filled(englishTwin(text), sample);
    }
    return out;
}

void fitTexts(QPushButton* button, const QStringList& texts) {
    const QString shown = button->text();
    int widest = button->sizeHint().width();
    for (const QString& text : texts) {
        // The size hint follows the current text, so each candidate is set in turn and the shown
        // text put back afterwards.
        button->setText(text);
        widest = std::max(widest, button->sizeHint().width());
    }
    button->setText(shown);
    button->setMinimumWidth(widest);
}

void fitTexts(QLabel* label, const QStringList& texts) {
    int widest = label->fontMetrics().horizontalAdvance(label->text());
    for (const QString& text : texts) widest = std::max(widest, label->fontMetrics().horizontalAdvance(text));
    const QMargins margins = label->contentsMargins();
    // The width covers the contents margins, the label's own margin on both sides and 4 spare
    // pixels.
    label->setFixedWidth(widest + margins.left() + margins.right() + 2 * label->margin() + 4);
    label->setWordWrap(true);
    QSizePolicy policy = label->sizePolicy();
    // With Ignored, the layout disregards the height hint, which grows when text wraps; the
    // horizontal policy is kept.
    policy.setVerticalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
}
