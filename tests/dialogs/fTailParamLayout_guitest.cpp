// The configuration panel at its design size: on every page each caption is shown whole, no two
// controls overlap, each lies inside its page; the tab key walks the controls in reading order,
// the mnemonics of a page are distinct, and every control without a caption of its own has a
// name for screen readers.
#include "dialogs/fTailParam.h"
#include "settings/uParamGlobal.h"
#include "support/DialogLayoutChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace wexlo {
namespace {

class PanelLayout : public ::testing::Test {
protected:
    PanelLayout() : dataHome_("XDG_DATA_HOME", qPrintable(dir_.file(QStringLiteral("data")))) {
        // Long values, so that the labels that show them are laid out as in real use.
        params_.rec.cmdLine = QStringLiteral("/usr/local/bin/wexlo /var/log/some/deep/folder/"
                                             "application-with-a-long-name.log /start");
        params_.rec.FPathComboFontName = QStringLiteral("Tahoma");
        params_.rec.FUseTHREAD = true;
        // The desktop entry exists, so the path label shows a path.
        test::writeFile(dir_.file(QStringLiteral("data/applications/wexlo.desktop")),
                        "[Desktop Entry]\n");
        panel_ = std::make_unique<TFormTailParam>(params_);
        panel_->show();
        pages_ = panel_->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    }

    // The controls of the current page that the user sees, ours only (not the parts that Qt
    // builds inside a spin box or a combo box).
    QList<QWidget*> visibleControls(QWidget* page) {
        QList<QWidget*> out;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            const QString name = w->objectName();
            if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")) || !w->isVisible())
                continue;
            if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                qobject_cast<QAbstractSpinBox*>(w))
                out << w;
        }
        return out;
    }

    QRect onPage(QWidget* w, QWidget* page) {
        return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
    }

    test::TempDir dir_;
    test::ScopedEnv dataHome_;
    TTailRegParam params_;
    std::unique_ptr<TFormTailParam> panel_;
    QTabWidget* pages_ = nullptr;
};

TEST_F(PanelLayout, EveryPageFitsTheDesignSize) {
    ASSERT_EQ(panel_->size(), QSize(494, 464));
    for (int i = 0; i < pages_->count(); ++i) {
        pages_->setCurrentIndex(i);
        QWidget* page = pages_->widget(i);
        QApplication::processEvents();
        SCOPED_TRACE(page->objectName().toStdString());
        const QList<QWidget*> controls = visibleControls(page);
        ASSERT_FALSE(controls.isEmpty());
        for (QWidget* w : controls) {
            const QRect r = onPage(w, page);
            EXPECT_TRUE(page->rect().contains(r))
                << w->objectName().toStdString() << " lies outside its page";
            // A caption is whole when the control is as wide as it asks to be; a wrapped label
            // as tall as its text needs at its width.
            auto* label = qobject_cast<QLabel*>(w);
            if (label && label->wordWrap()) {
                EXPECT_GE(w->height(), label->heightForWidth(w->width()))
                    << w->objectName().toStdString();
            } else if (w->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
                // An edit's preferred width is only a preference; its text scrolls.
                const QSize needed =
                    qobject_cast<QLineEdit*>(w) ? w->minimumSizeHint() : w->sizeHint();
                EXPECT_GE(w->width(), needed.width()) << w->objectName().toStdString();
                EXPECT_GE(w->height(), w->minimumSizeHint().height())
                    << w->objectName().toStdString();
            }
        }
        for (int a = 0; a < controls.size(); ++a)
            for (int b = a + 1; b < controls.size(); ++b)
                EXPECT_FALSE(onPage(controls[a], page).intersects(onPage(controls[b], page)))
                    << controls[a]->objectName().toStdString() << " overlaps "
                    << controls[b]->objectName().toStdString();
    }
}

// From the page's tab, the tab key reaches each focusable control of the page once, top to
// bottom and left to right within a row, then OK and Cancel.
TEST_F(PanelLayout, TheTabKeyWalksEachPageInReadingOrder) {
    for (int i = 0; i < pages_->count(); ++i) {
        pages_->setCurrentIndex(i);
        QWidget* page = pages_->widget(i);
        QApplication::processEvents();
        SCOPED_TRACE(page->objectName().toStdString());
        QSet<QWidget*> focusable;
        for (QWidget* w : visibleControls(page))
            if (w->focusPolicy() & Qt::TabFocus && w->isEnabled())
                focusable << w;
        EXPECT_FALSE(focusable.isEmpty());

        QWidget* current = pages_->findChild<QTabBar*>();
        current->setFocus(Qt::TabFocusReason);
        QList<QWidget*> walk;
        for (int step = 0; step < 200; ++step) {
            QTest::keyClick(current, Qt::Key_Tab);
            current = QApplication::focusWidget();
            ASSERT_NE(current, nullptr);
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
        for (int k = 1; k < walk.size(); ++k) {
            const QRect a = onPage(walk[k - 1], page), b = onPage(walk[k], page);
            const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
            EXPECT_TRUE(sameRow ? b.left() > a.left() : b.top() >= a.bottom())
                << names[k - 1].toStdString() << " then " << names[k].toStdString();
        }
    }
}

// Each mnemonic of a page leads to one control: the page tabs and the two buttons count on
// every page; a label's mnemonic needs a buddy.
TEST_F(PanelLayout, TheMnemonicsOfAPageAreDistinctAndLeadSomewhere) {
    test::expectDistinctMnemonics(*panel_, *pages_);
}

TEST_F(PanelLayout, EveryControlWithoutItsOwnCaptionHasANameForScreenReaders) {
    test::expectScreenReaderNames(*panel_);
}

} // namespace
} // namespace wexlo
