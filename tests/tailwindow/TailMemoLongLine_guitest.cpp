// A line far longer than the screen in the text view: given through SetLines, it stands as
// pieces one under the other; the view's text keeps every character, a copy gives the line
// as it is, the caret moves through it with the keyboard, horizontal scrolling reaches its
// columns, and colour painting colours a word near its end. Driven on a real view, offscreen.
#include "engine/ViewText.h"
#include "settings/uListColor.h"
#include "support/MemoHost.h"
#include "support/TestSupport.h"
#include "tailwindow/TailWidgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <memory>
#include <utility>
#include <vector>

namespace wexlo {
namespace {

using test::TempDir;
using test::writeFile;

constexpr qsizetype P = kLongestViewLine;

// Yellow background for the word MARK.
const QByteArray kScheme = "[test]\r\n"
                           "WordSeparator=\" ;=\"\r\n"
                           "RuleName0=mark\r\n"
                           "RuleScope0=word\r\n"
                           "SimpleMatch0x0=MARK\r\n"
                           "BackColor0=$00FFFF\r\n";

const QColor kYellow(255, 255, 0);
const QColor kWhite(255, 255, 255);

// A log-like line of length characters, every character told apart by its place, with
// " MARK " standing 20 characters before its end.
QString longLine(qsizetype length) {
    QString line;
    line.reserve(length + 16);
    for (int i = 0; line.size() < length; ++i)
        line += QStringLiteral("%1=v%2;").arg(i, 6, 10, QLatin1Char('0')).arg(i % 97);
    line.truncate(length);
    line.replace(length - 20, 6, QStringLiteral(" MARK "));
    return line;
}

class MemoLongLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::MemoHost placed;
        placed.place(host, QSize(480, 300));
        other = placed.other;
        view = placed.view;
        QCoreApplication::processEvents();
    }

    // Shows "first", the long line of length characters and "last".
    void show(qsizetype length) {
        line = longLine(length);
        view->SetLines({QStringLiteral("first"), line, QStringLiteral("last")});
    }
    // The document position of column col of the long line; a column where a piece ends is
    // taken at the start of the next piece.
    int position(qsizetype col) const {
        return int(QStringLiteral("first\n").size() + col + col / P);
    }
    // The column of the long line at a document position inside it.
    qsizetype column(int pos) const {
        const QTextBlock block = view->document()->findBlock(pos);
        return pos - QStringLiteral("first\n").size() - (block.blockNumber() - 1);
    }
    void select(qsizetype from, qsizetype to) {
        QTextCursor cursor(view->document());
        cursor.setPosition(position(from));
        cursor.setPosition(position(to), QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }
    QImage paint() {
        QImage image(view->viewport()->size(), QImage::Format_RGB32);
        view->viewport()->render(&image);
        return image;
    }
    // The viewport rectangle of the character at document position pos, as the caret stands
    // before it.
    QRect cell(int pos) {
        QTextCursor cursor(view->document());
        cursor.setPosition(pos);
        const QRect caret = view->cursorRect(cursor);
        return {caret.left() + 1, caret.top(), view->fontMetrics().horizontalAdvance(u'M'),
                caret.height()};
    }
    // Scrolls with the scroll bars so that the character at pos stands in the middle of the
    // view's width, on its third line.
    void scrollTo(int pos) {
        QScrollBar* vbar = view->verticalScrollBar();
        vbar->setValue(view->document()->findBlock(pos).blockNumber() - 2);
        QCoreApplication::processEvents();
        QScrollBar* hbar = view->horizontalScrollBar();
        hbar->setValue(hbar->value() + cell(pos).left() - view->viewport()->width() / 2);
        QCoreApplication::processEvents();
    }
    static bool hasInk(const QImage& image, const QRect& cell) {
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 128)
                    return true;
        return false;
    }

    QWidget host;
    QLineEdit* other = nullptr;
    TMemo* view = nullptr;
    QString line;
};

TEST_F(MemoLongLineTest, TheViewHoldsEveryCharacterInPiecesOfBoundedLength) {
    show(5 * 1024 * 1024 + 123);
    const QTextDocument* doc = view->document();
    ASSERT_EQ(doc->blockCount(), 2 + (line.size() + P - 1) / P);
    EXPECT_EQ(view->toPlainText(),
              QStringLiteral("first\n") + ViewText({line}) + QStringLiteral("\nlast"));
    for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next())
        EXPECT_LE(block.length() - 1, P) << block.blockNumber();
    // The whole text selected and copied is the three lines as they are.
    view->selectAll();
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("first\n") + line + QStringLiteral("\nlast"));
}

// A range of the long line, in its columns, selected and copied.
struct CopyCase {
    const char* name;
    qsizetype from;
    qsizetype to;
};

class MemoLongLineCopy : public MemoLongLineTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(MemoLongLineCopy, GivesTheLinesCharacters) {
    show(3 * P + 700);
    const CopyCase& c = GetParam();
    select(c.from, c.to);
    const QString expected = line.mid(c.from, c.to - c.from);
    EXPECT_EQ(view->SelectedLinesText(), expected);
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

const CopyCase kCopyCases[] = {
    {"InsideThefirstPiece", 100, 260},          {"OverOnePieceBreak", P - 50, P + 50},
    {"OverTwoPieceBreaks", P - 10, 2 * P + 10}, {"UpToTheLinesEnd", 3 * P + 600, 3 * P + 700},
    {"TheWholeLine", 0, 3 * P + 700},
};

INSTANTIATE_TEST_SUITE_P(Cases, MemoLongLineCopy, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoLongLineTest, ACopyOverLineBreaksKeepsThem) {
    show(2 * P + 10);
    QTextCursor cursor(view->document());
    cursor.setPosition(2);
    cursor.setPosition(position(line.size()) + 4, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("rst\n") + line + QStringLiteral("\nlas"));
    // A view of short lines copies as the plain control does.
    view->SetLines({QStringLiteral("one"), QStringLiteral("two")});
    view->selectAll();
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\ntwo"));
}

// Keys pressed with the caret at column start of the long line, and the column it stands at
// after them.
struct KeyCase {
    const char* name;
    qsizetype start;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    qsizetype column;
    qsizetype selected;
};

class MemoLongLineKeys : public MemoLongLineTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MemoLongLineKeys, MoveTheCaretToItsColumn) {
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    show(3 * P + 700);
    const KeyCase& c = GetParam();
    QTextCursor cursor(view->document());
    cursor.setPosition(position(c.start));
    view->setTextCursor(cursor);
    view->setFocus();
    for (const auto& [key, modifiers] : c.keys)
        QTest::keyClick(view, key, modifiers);
    EXPECT_EQ(column(view->textCursor().position()), c.column);
    EXPECT_EQ(view->SelectedLinesText().size(), c.selected);
    // The caret stands in view.
    EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect().center()));
}

const KeyCase kKeyCases[] = {
    {"Home", 10, {{Qt::Key_Home, Qt::NoModifier}}, 0, 0},
    {"End", 10, {{Qt::Key_End, Qt::NoModifier}}, P, 0},
    {"EndOfTheLastPiece", 3 * P + 5, {{Qt::Key_End, Qt::NoModifier}}, 3 * P + 700, 0},
    {"HomeOfALaterPiece", 2 * P + 30, {{Qt::Key_Home, Qt::NoModifier}}, 2 * P, 0},
    {"RightThrice",
     10,
     {{Qt::Key_Right, Qt::NoModifier},
      {Qt::Key_Right, Qt::NoModifier},
      {Qt::Key_Right, Qt::NoModifier}},
     13,
     0},
    {"LeftThrice",
     2 * P + 5,
     {{Qt::Key_Left, Qt::NoModifier},
      {Qt::Key_Left, Qt::NoModifier},
      {Qt::Key_Left, Qt::NoModifier}},
     2 * P + 2,
     0},
    {"DownToTheNextPiece", 10, {{Qt::Key_Down, Qt::NoModifier}}, P + 10, 0},
    {"UpToThePreviousPiece", 2 * P + 10, {{Qt::Key_Up, Qt::NoModifier}}, P + 10, 0},
    {"ShiftEndSelectsToThePiecesEnd", P - 20, {{Qt::Key_End, Qt::ShiftModifier}}, P, 20},
    {"ShiftRightOverAPieceBreak",
     P - 1,
     {{Qt::Key_Right, Qt::ShiftModifier},
      {Qt::Key_Right, Qt::ShiftModifier},
      {Qt::Key_Right, Qt::ShiftModifier}},
     P + 1,
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, MemoLongLineKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Scrolling along the long line, painted plain or in colour.
class MemoLongLineScroll : public MemoLongLineTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MemoLongLineTest::SetUp();
        if (GetParam()) {
            const QString path = dir.file("wexlo_CC.ini");
            writeFile(path, kScheme);
            TColorCodingList list;
            ASSERT_TRUE(ReadColorCodingFile(path, list));
            view->SetColorCoding(list.Find(QStringLiteral("test")));
            view->SetEnableColor(true);
        }
    }
    TempDir dir;
};

TEST_P(MemoLongLineScroll, TheScrollBarsReachEveryPiecesLastColumn) {
    show(1024 * 1024 + 77);
    QScrollBar* vbar = view->verticalScrollBar();
    QScrollBar* hbar = view->horizontalScrollBar();
    vbar->setValue(vbar->maximum());
    QCoreApplication::processEvents();
    hbar->setValue(hbar->maximum());
    QCoreApplication::processEvents();
    // The last whole piece in view shows its last characters at the right edge.
    const QTextBlock lastWhole = view->document()->lastBlock().previous().previous();
    ASSERT_EQ(lastWhole.length() - 1, P);
    const int end = lastWhole.position() + int(P);
    const QRect lastChar = cell(end - 1);
    ASSERT_TRUE(view->viewport()->rect().contains(lastChar.center()));
    EXPECT_GT(lastChar.right(), view->viewport()->width() - 4 * lastChar.width());
    EXPECT_TRUE(hasInk(paint(), lastChar));
    // The column at the right edge is within the piece's last few.
    const int atEdge =
        view->cursorForPosition(QPoint(view->viewport()->width() - 2, lastChar.center().y()))
            .position();
    EXPECT_GE(atEdge, end - 3);
    EXPECT_LE(atEdge, end);
}

TEST_P(MemoLongLineScroll, TheLinesEndAndAWordNearItShowWhenScrolledTo) {
    show(1024 * 1024 + 77);
    const int end = position(line.size());
    const qsizetype mark = line.size() - 19;
    ASSERT_EQ(line.mid(mark, 4), QStringLiteral("MARK"));
    scrollTo(position(mark));
    const QImage image = paint();
    // The line's last characters are drawn.
    for (qsizetype col = line.size() - 5; col < line.size(); ++col) {
        const QRect c = cell(position(col));
        ASSERT_TRUE(view->viewport()->rect().contains(c.center())) << col;
        EXPECT_TRUE(hasInk(image, c)) << col;
    }
    // MARK on a yellow background only with the scheme; the word before it on the view's.
    for (qsizetype col = mark; col < mark + 4; ++col) {
        const QRect c = cell(position(col));
        ASSERT_TRUE(view->viewport()->rect().contains(c.center())) << col;
        EXPECT_EQ(image.pixelColor(c.center().x(), c.top() + 1), GetParam() ? kYellow : kWhite)
            << col;
    }
    EXPECT_EQ(image.pixelColor(cell(position(mark - 3)).center().x(), cell(end).top() + 1), kWhite);
}

TEST_P(MemoLongLineScroll, AnyColumnOfTheLineCanBeScrolledTo) {
    show(1024 * 1024 + 77);
    for (qsizetype col : {qsizetype(0), P / 2, 100 * P + 4000, qsizetype(line.size() / 2)}) {
        const int pos = position(col);
        scrollTo(pos);
        const QRect c = cell(pos);
        ASSERT_TRUE(view->viewport()->rect().contains(c.center())) << col;
        EXPECT_TRUE(hasInk(paint(), c)) << col;
        EXPECT_EQ(view->cursorForPosition(c.center() + QPoint(-c.width() / 2 + 1, 0)).position(),
                  pos)
            << col;
    }
}

INSTANTIATE_TEST_SUITE_P(Painting, MemoLongLineScroll, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Colour" : "Plain"; });

} // namespace
} // namespace wexlo
