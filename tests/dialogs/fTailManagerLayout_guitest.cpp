// The file manager at its design size, with a dozen entries with long names: on every page each
// caption is shown whole, no two controls overlap, each lies inside its page; the tab key walks
// the controls in reading order (the list column, then the panel beside it), the mnemonics of a
// page are distinct, and every control without a caption of its own has a name for screen
// readers.
#include "dialogs/fTailManager.h"
#include "settings/uListManager.h"
#include "settings/uParamFiles.h"
#include "settings/uParamGlobal.h"
#include "support/DialogLayoutChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace wexlo {
namespace {

class PanelLayout : public ::testing::Test {
protected:
    PanelLayout()
        : configHome_("XDG_CONFIG_HOME", qPrintable(dir_.file(QStringLiteral("config")))) {
        // Long values, so that the labels that show them are laid out as in real use; the
        // second entry is selected, so that its level box takes part.
        QByteArray ini = "[\\Software\\Korvane\\KRVTail\\files]\n"
                         "Pathdef=/var/log/some/deep/folder/application-with-a-long-name.log\n"
                         "FontNamedef=DejaVu Sans Mono\nFontSizedef=10\nFontColordef=0\n"
                         "ColorCodingdef=a-scheme-with-a-long-name\n";
        for (int i = 0; i < 12; ++i) {
            const QByteArray n = QByteArray::number(i);
            ini += "Path" + n + "=/var/log/some/deep/folder/application-" + n + ".log\nAlias" + n +
                   "=Application number " + n + "\nLevel" + n + "=" + (i % 3 ? "1" : "0") +
                   "\nWindowWidth" + n + "=1280\nWindowHeight" + n + "=1024\n";
        }
        test::writeFile(dir_.file(QStringLiteral("wexlo.ini")), ini);
        test::writeFile(dir_.file(QStringLiteral("wexlo_CC.ini")),
                        "[a-scheme-with-a-long-name]\nRuleName0=x\n[short]\nRuleName0=y\n");
        IniFileOverride = dir_.file(QStringLiteral("wexlo.ini"));
        ColorCodingIniOverride = dir_.file(QStringLiteral("wexlo_CC.ini"));
        manager_.LoadFromINI();
        panel_ = std::make_unique<TFormTailManager>(manager_.TailFileList, params_);
        panel_->SetCurrentFn(QStringLiteral("/var/log/some/deep/folder/application-1.log"));
        panel_->show();
        pages_ = panel_->findChild<QTabWidget*>(QStringLiteral("RzPageControl1"));
    }
    ~PanelLayout() override {
        panel_.reset();
        IniFileOverride.clear();
        ColorCodingIniOverride.clear();
    }

    test::TempDir dir_;
    test::ScopedEnv configHome_;
    TTailFileManager manager_;
    TTailRegParam params_;
    std::unique_ptr<TFormTailManager> panel_;
    QTabWidget* pages_ = nullptr;
};

TEST_F(PanelLayout, EveryPageFitsTheDesignSize) {
    ASSERT_EQ(panel_->size(), QSize(484, 465));
    for (int i = 0; i < pages_->count(); ++i) {
        pages_->setCurrentIndex(i);
        QWidget* page = pages_->widget(i);
        QApplication::processEvents();
        SCOPED_TRACE(page->objectName().toStdString());
        test::expectControlsFitPage(page);
    }
}

// From the page's tab, the tab key reaches each focusable control of the page once, top to
// bottom and left to right within a row (on the first page the list column first), then OK and
// Cancel.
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
            // From a column the walk goes on at the top of the column beside it: the entry
            // panel beside the list, the font group beside the read settings.
            bool intoColumn = false;
            for (const char* name : {"RzPanel2", "GroupBoxFontDef"}) {
                const QWidget* column = panel_->findChild<QWidget*>(QString::fromLatin1(name));
                intoColumn |= column->isAncestorOf(walk[k]) && !column->isAncestorOf(walk[k - 1]);
            }
            EXPECT_TRUE(intoColumn || (sameRow ? b.left() > a.left() : b.top() >= a.bottom()))
                << names[k - 1].toStdString() << " then " << names[k].toStdString();
        }
    }
}

// The list is as wide as its column. Two entries of one folder, whose labels differ only at
// their ends, look different there, and each label is whole as the item's tooltip and for a
// screen reader.
TEST_F(PanelLayout, TheListTellsApartTwoLongPathsThatDifferAtTheirEnd) {
    ASSERT_EQ(panel_->size(), QSize(484, 465));
    QApplication::processEvents();
    auto* list = panel_->findChild<QListWidget*>(QStringLiteral("RzCheckList1"));
    const auto* header = panel_->findChild<QLabel*>(QStringLiteral("RzLabel1"));
    EXPECT_EQ(list->width(), header->width());
    // Entries 4 and 5: the same level and check mark, neither selected.
    QListWidgetItem* one = list->item(4);
    QListWidgetItem* two = list->item(5);
    const QString first = QStringLiteral("/var/log/some/deep/folder/application-4.log");
    const QString second = QStringLiteral("/var/log/some/deep/folder/application-5.log");
    ASSERT_EQ(one->text().trimmed(), first);
    ASSERT_EQ(two->text().trimmed(), second);
    ASSERT_FALSE(one->isSelected() || two->isSelected());
    ASSERT_EQ(one->checkState(), two->checkState());
    ASSERT_GT(list->fontMetrics().horizontalAdvance(one->text()), list->viewport()->width());
    // What the viewport shows of each.
    const QRect a = list->visualItemRect(one) & list->viewport()->rect();
    const QRect b = list->visualItemRect(two) & list->viewport()->rect();
    ASSERT_EQ(a.size(), b.size());
    const QImage shownA = list->viewport()->grab(a).toImage();
    const QImage shownB = list->viewport()->grab(b).toImage();
    EXPECT_NE(shownA, shownB) << "the two entries look the same";
    EXPECT_EQ(one->toolTip(), first);
    EXPECT_EQ(two->toolTip(), second);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(reader, nullptr);
    QStringList spoken;
    for (int i = 0; i < reader->childCount(); ++i)
        spoken << reader->child(i)->text(QAccessible::Name).trimmed();
    EXPECT_TRUE(spoken.contains(first) && spoken.contains(second))
        << spoken.join(u'|').toStdString();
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
