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
        test::expectControlsFitPage(page);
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
        const QList<QWidget*> walk = test::expectTabWalk(*pages_, page);
        QStringList names;
        for (QWidget* w : walk)
            names << w->objectName();
        for (int k = 1; k < walk.size(); ++k) {
            const QRect a = test::onPage(walk[k - 1], page), b = test::onPage(walk[k], page);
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
