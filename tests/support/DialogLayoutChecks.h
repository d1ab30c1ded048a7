// Checks that every dialog's layout test makes alike: each page's controls fit it and the tab key
// walks them all, the mnemonics of each page are distinct and lead somewhere, and every control
// without a caption of its own has a name for screen readers.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace wexlo::test {

// The controls of page that the user sees, ours only (not the parts that Qt builds inside a spin
// box or a combo box).
inline QList<QWidget*> visibleControls(QWidget* page) {
    QList<QWidget*> out;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")) || !w->isVisible())
            continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
            qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w))
            out << w;
    }
    return out;
}

inline QRect onPage(QWidget* w, QWidget* page) {
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
}

// Each visible control of the shown page lies inside it and shows its caption whole, and no two
// overlap.
inline void expectControlsFitPage(QWidget* page) {
    const QList<QWidget*> controls = visibleControls(page);
    ASSERT_FALSE(controls.isEmpty());
    for (QWidget* w : controls) {
        const QRect r = onPage(w, page);
        EXPECT_TRUE(page->rect().contains(r))
            << w->objectName().toStdString() << " lies outside its page";
        // A caption is whole when the control is as wide as it asks to be; a wrapped label as
        // tall as its text needs at its width.
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap()) {
            EXPECT_GE(w->height(), label->heightForWidth(w->width()))
                << w->objectName().toStdString();
        } else if (w->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
            // An edit's or a list's preferred width is only a preference; it scrolls.
            const bool scrolls = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w);
            const QSize needed = scrolls ? w->minimumSizeHint() : w->sizeHint();
            EXPECT_GE(w->width(), needed.width()) << w->objectName().toStdString();
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
        }
    }
    for (int a = 0; a < controls.size(); ++a)
        for (int b = a + 1; b < controls.size(); ++b)
            EXPECT_FALSE(onPage(controls[a], page).intersects(onPage(controls[b], page)))
                << controls[a]->objectName().toStdString() << " overlaps "
                << controls[b]->objectName().toStdString();
}

// From the tab of the shown page of pages, the tab key reaches each enabled focusable control of
// the page once, then the dialog's OK and Cancel (BitBtnOk, BitBtnCancel). Returns the
// controls in the order the walk reached them.
inline QList<QWidget*> expectTabWalk(QTabWidget& pages, QWidget* page) {
    QSet<QWidget*> focusable;
    for (QWidget* w : visibleControls(page))
        if (w->focusPolicy() & Qt::TabFocus && w->isEnabled())
            focusable << w;
    EXPECT_FALSE(focusable.isEmpty());

    QWidget* current = pages.findChild<QTabBar*>();
    current->setFocus(Qt::TabFocusReason);
    QList<QWidget*> walk;
    for (int step = 0; step < 200; ++step) {
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget();
        if (!current) {
            ADD_FAILURE() << "the tab key left the dialog";
            return walk;
        }
        if (current->objectName() == QStringLiteral("BitBtnOk"))
            break;
        walk << current;
    }
    QTest::keyClick(current, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("BitBtnCancel"));

    QStringList names;
    for (QWidget* w : walk)
        names << w->objectName();
    EXPECT_EQ(QSet<QWidget*>(walk.begin(), walk.end()), focusable)
        << names.join(u' ').toStdString();
    EXPECT_EQ(walk.size(), focusable.size()) << names.join(u' ').toStdString();
    return walk;
}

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
