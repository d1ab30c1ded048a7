// Checks that every dialog's layout test makes alike: the mnemonics of each page are distinct and
// lead somewhere, and every control without a caption of its own has a name for screen readers.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTabWidget>

namespace wexlo::test {

// The letter that "&" marks in text ("&&" is a plain "&"); null for none.
inline QChar mnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return text[i + 1].toUpper();
        ++i;
    }
    return {};
}

// Each mnemonic of a page of pages leads to one control: the page tabs and the dialog's OK and
// Cancel buttons (BitBtnOk, BitBtnCancel) count on every page; a label's mnemonic needs a buddy.
inline void expectDistinctMnemonics(const QWidget& dialog, const QTabWidget& pages) {
    QStringList global;
    for (int i = 0; i < pages.count(); ++i)
        global << pages.tabText(i);
    for (const char* button : {"BitBtnOk", "BitBtnCancel"})
        global << dialog.findChild<QAbstractButton*>(QString::fromLatin1(button))->text();
    for (int i = 0; i < pages.count(); ++i) {
        QWidget* page = pages.widget(i);
        SCOPED_TRACE(page->objectName().toStdString());
        QStringList texts = global;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                texts << b->text();
            } else if (auto* l = qobject_cast<QLabel*>(w)) {
                if (!mnemonicOf(l->text()).isNull()) {
                    EXPECT_NE(l->buddy(), nullptr) << l->objectName().toStdString();
                    texts << l->text();
                }
            }
        }
        QSet<QChar> seen;
        for (const QString& t : texts) {
            const QChar m = mnemonicOf(t);
            if (m.isNull())
                continue;
            EXPECT_FALSE(seen.contains(m))
                << "'" << QString(m).toStdString() << "' again in " << t.toStdString();
            seen << m;
        }
    }
}

// Every named edit, combo box, spin box and button of dialog has a caption of its own, a label
// that names it as its buddy, or an accessible name.
inline void expectScreenReaderNames(const QWidget& dialog) {
    QSet<QWidget*> labelled;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (l->buddy())
            labelled << l->buddy();
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_")))
            continue;
        const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QAbstractButton*>(w);
        if (!control)
            continue;
        auto* button = qobject_cast<QAbstractButton*>(w);
        const bool captioned = button && !button->text().isEmpty();
        EXPECT_TRUE(captioned || labelled.contains(w) || !w->accessibleName().isEmpty())
            << w->objectName().toStdString();
    }
}

} // namespace wexlo::test
