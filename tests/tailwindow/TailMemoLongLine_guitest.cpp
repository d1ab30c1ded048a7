// A line far longer than the screen in the text view: given through SetLines, it stays one
// line; the view's text keeps every character, a copy gives the line as it is, the caret moves
// through it with the keyboard, horizontal scrolling reaches its columns, and colour painting
// colours a word near its end. Driven on a real view, offscreen.
#include "settings/uListColor.h"
#include "support/MemoHost.h"
#include "support/MemoTextPos.h"
#include "support/StrongIntChecks.h"
#include "support/TestSupport.h"
#include "tailwindow/TailWidgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>
#include <utility>
#include <vector>

namespace wexlo {
namespace {

using test::TempDir;
using test::writeFile;

// The length the view lays a long line out in.
constexpr qsizetype P = TMemo::kLayoutPiece;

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

// Column col of the long line.
TTextPos at(qsizetype col) {
    return TextPos(1, col);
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
    void select(qsizetype from, qsizetype to) { view->setSelection(at(from), at(to)); }
    QImage paint() {
        QImage image(view->viewport()->size(), QImage::Format_RGB32);
        view->viewport()->render(&image);
        return image;
    }
    // The viewport rectangle of the character at pos, as the caret stands before it.
    QRect cell(TTextPos pos) {
        const QRect caret = view->cursorRect(pos);
        return {caret.left() + 1, caret.top(), view->fontMetrics().horizontalAdvance(u'M'),
                caret.height()};
    }
    // Scrolls with the scroll bars so that the character at pos stands in the middle of the
    // view's width.
    void scrollTo(TTextPos pos) {
        QScrollBar* vbar = view->verticalScrollBar();
        vbar->setValue(int(QtIndex(pos.line)) - 2);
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

TEST_F(MemoLongLineTest, TheViewHoldsTheLineWholeAsOneLine) {
    show(5 * 1024 * 1024 + 123);
    ASSERT_EQ(view->lineCount(), 3);
    EXPECT_EQ(view->Lines().at(LineIndex(1)), line);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("first\n") + line + QStringLiteral("\nlast"));
    // The whole text selected and copied is the three lines as they are.
    view->selectAll();
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("first\n") + line + QStringLiteral("\nlast"));
    // The line is one row: the next line stands one row below it.
    EXPECT_EQ(view->cursorRect(TextPos(2, 0)).top() - view->cursorRect(at(0)).top(),
              view->cursorRect(at(0)).top() - view->cursorRect(TextPos(0, 0)).top());
    EXPECT_EQ(view->cursorRect(at(line.size())).top(), view->cursorRect(at(0)).top());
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

// Where the view lays the line out in pieces, and across them.
const CopyCase kCopyCases[] = {
    {"InsideTheFirstPiece", 100, 260},         {"OverOnePieceSeam", P - 50, P + 50},
    {"OverTwoPieceSeams", P - 10, 2 * P + 10}, {"UpToTheLinesEnd", 3 * P + 600, 3 * P + 700},
    {"TheWholeLine", 0, 3 * P + 700},
};

INSTANTIATE_TEST_SUITE_P(Cases, MemoLongLineCopy, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoLongLineTest, ACopyOverLineBreaksKeepsThem) {
    show(2 * P + 10);
    view->setSelection(TextPos(0, 2), TextPos(2, 3));
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("rst\n") + line + QStringLiteral("\nlas"));
    // A view of short lines copies as the plain control does.
    view->SetLines({QStringLiteral("one"), QStringLiteral("two")});
    view->selectAll();
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\ntwo"));
}

// Keys pressed with the caret at column start of the long line, and where it stands after
// them.
struct KeyCase {
    const char* name;
    qsizetype start;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    TTextPos end;
    qsizetype selected;
};

class MemoLongLineKeys : public MemoLongLineTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MemoLongLineKeys, MoveTheCaretToItsColumn) {
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    show(3 * P + 700);
    const KeyCase& c = GetParam();
    view->setCaret(at(c.start));
    view->setFocus();
    for (const auto& [key, modifiers] : c.keys)
        QTest::keyClick(view, key, modifiers);
    EXPECT_EQ(view->caret().line, c.end.line);
    EXPECT_EQ(view->caret().col, c.end.col);
    EXPECT_EQ(view->SelectedLinesText().size(), c.selected);
    // The caret stands in view.
    EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect().center()));
}

const KeyCase kKeyCases[] = {
    {"Home", 10, {{Qt::Key_Home, Qt::NoModifier}}, at(0), 0},
    {"End", 10, {{Qt::Key_End, Qt::NoModifier}}, at(3 * P + 700), 0},
    {"HomeFromALaterPiece", 2 * P + 30, {{Qt::Key_Home, Qt::NoModifier}}, at(0), 0},
    {"RightThrice",
     10,
     {{Qt::Key_Right, Qt::NoModifier},
      {Qt::Key_Right, Qt::NoModifier},
      {Qt::Key_Right, Qt::NoModifier}},
     at(13),
     0},
    {"LeftThriceOverAPieceSeam",
     2 * P + 1,
     {{Qt::Key_Left, Qt::NoModifier},
      {Qt::Key_Left, Qt::NoModifier},
      {Qt::Key_Left, Qt::NoModifier}},
     at(2 * P - 2),
     0},
    {"DownToTheNextLine", 2, {{Qt::Key_Down, Qt::NoModifier}}, TextPos(2, 2), 0},
    {"UpToThePreviousLine", 3, {{Qt::Key_Up, Qt::NoModifier}}, TextPos(0, 3), 0},
    {"ShiftEndSelectsToTheLinesEnd",
     3 * P + 680,
     {{Qt::Key_End, Qt::ShiftModifier}},
     at(3 * P + 700),
     20},
    {"ShiftRightOverAPieceSeam",
     P - 1,
     {{Qt::Key_Right, Qt::ShiftModifier},
      {Qt::Key_Right, Qt::ShiftModifier},
      {Qt::Key_Right, Qt::ShiftModifier}},
     at(P + 2),
     3},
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

TEST_P(MemoLongLineScroll, TheScrollBarsReachTheLinesLastColumn) {
    show(1024 * 1024 + 77);
    QScrollBar* vbar = view->verticalScrollBar();
    QScrollBar* hbar = view->horizontalScrollBar();
    vbar->setValue(vbar->maximum());
    QCoreApplication::processEvents();
    hbar->setValue(hbar->maximum());
    QCoreApplication::processEvents();
    // The line's last characters stand at the right edge.
    const QRect lastChar = cell(at(line.size() - 1));
    ASSERT_TRUE(view->viewport()->rect().contains(lastChar.center()));
    EXPECT_GT(lastChar.right(), view->viewport()->width() - 4 * lastChar.width());
    EXPECT_TRUE(hasInk(paint(), lastChar));
    // The column at the right edge is within the line's last few.
    const TTextPos atEdge =
        view->positionAt(QPoint(view->viewport()->width() - 2, lastChar.center().y()));
    EXPECT_EQ(atEdge.line, 1);
    EXPECT_GE(atEdge.col, line.size() - 3);
    EXPECT_LE(atEdge.col, line.size());
}

TEST_P(MemoLongLineScroll, TheLinesEndAndAWordNearItShowWhenScrolledTo) {
    show(1024 * 1024 + 77);
    const qsizetype mark = line.size() - 19;
    ASSERT_EQ(line.mid(mark, 4), QStringLiteral("MARK"));
    scrollTo(at(mark));
    const QImage image = paint();
    // The line's last characters are drawn.
    for (qsizetype col = line.size() - 5; col < line.size(); ++col) {
        const QRect c = cell(at(col));
        ASSERT_TRUE(view->viewport()->rect().contains(c.center())) << col;
        EXPECT_TRUE(hasInk(image, c)) << col;
    }
    // MARK on a yellow background only with the scheme; the word before it on the view's.
    for (qsizetype col = mark; col < mark + 4; ++col) {
        const QRect c = cell(at(col));
        ASSERT_TRUE(view->viewport()->rect().contains(c.center())) << col;
        EXPECT_EQ(image.pixelColor(c.center().x(), c.top() + 1), GetParam() ? kYellow : kWhite)
            << col;
    }
    EXPECT_EQ(image.pixelColor(cell(at(mark - 3)).center().x(), cell(at(mark)).top() + 1), kWhite);
}

TEST_P(MemoLongLineScroll, AnyColumnOfTheLineCanBeScrolledTo) {
    show(1024 * 1024 + 77);
    for (qsizetype col : {qsizetype(0), P / 2, 100 * P + 4000, qsizetype(line.size() / 2)}) {
        scrollTo(at(col));
        const QRect c = cell(at(col));
        ASSERT_TRUE(view->viewport()->rect().contains(c.center())) << col;
        EXPECT_TRUE(hasInk(paint(), c)) << col;
        const TTextPos found = view->positionAt(c.center() + QPoint(-c.width() / 2 + 1, 0));
        EXPECT_EQ(found.line, 1) << col;
        EXPECT_EQ(found.col, col) << col;
    }
}

INSTANTIATE_TEST_SUITE_P(Painting, MemoLongLineScroll, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Colour" : "Plain"; });

// With word wrap, a line far taller than the view: the vertical scroll bar moves through its
// rows as through the lines, painted plain or in colour.
class MemoLongLineWrap : public MemoLongLineScroll {
protected:
    void SetUp() override {
        MemoLongLineScroll::SetUp();
        view->setLineWrapMode(TMemo::WidgetWidth);
        show(4 * 1024 * 1024 + 77);
        QCoreApplication::processEvents();
    }
    // The place in the top left corner of the view.
    TTextPos topLeft() { return view->positionAt(QPoint(6, 6)); }
    // Drags the bar's handle to value.
    void drag(int value) {
        QScrollBar* bar = view->verticalScrollBar();
        bar->setSliderDown(true);
        bar->setSliderPosition(value);
        bar->setSliderDown(false);
        QCoreApplication::processEvents();
    }
};

TEST_P(MemoLongLineWrap, TheBarReachesInsideTheLine) {
    QScrollBar* bar = view->verticalScrollBar();
    const int steps = view->barStepsPerLine();
    // Three lines, the second taller than the view: the bar reaches into its rows.
    ASSERT_GT(bar->maximum(), steps);
    EXPECT_LT(bar->maximum(), 3 * steps);
    // Its middle shows the middle of the line, with ink.
    for (const double part : {0.5, 0.1, 0.9, 0.37}) {
        SCOPED_TRACE(part);
        drag(steps + int(part * steps));
        const TTextPos at = topLeft();
        ASSERT_EQ(at.line, 1);
        EXPECT_NEAR(double(QtIndex(at.col)) / line.size(), part, 0.01);
        EXPECT_EQ(view->firstVisibleLine(), 1);
        EXPECT_TRUE(hasInk(paint(), cell(at)));
        // The characters there are those of the line.
        const TTextPos next = view->positionAt(QPoint(6, 6 + view->rowHeight()));
        EXPECT_EQ(next.line, 1);
        EXPECT_GT(next.col, at.col);
    }
    // At the bar's end, the line's end and the last line stand in view.
    drag(bar->maximum());
    EXPECT_TRUE(view->AtEnd());
    EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect(TextPos(2, 4)).center()));
    const QRect end = cell(at(line.size() - 1));
    ASSERT_TRUE(view->viewport()->rect().contains(end.center()));
    EXPECT_TRUE(hasInk(paint(), end));
    // And at its start, the first line.
    drag(0);
    EXPECT_EQ(topLeft(), TextPos(0, 0));
}

TEST_P(MemoLongLineWrap, TheHandleFollowsTheRowsAndItsStepsAreRows) {
    QScrollBar* bar = view->verticalScrollBar();
    const int steps = view->barStepsPerLine();
    drag(steps + steps / 4);
    const TTextPos at = topLeft();
    // An arrow of the bar moves a row, a page step a page less nothing, both ways.
    const int top = view->cursorRect(at).top();
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view->cursorRect(at).top(), top - view->rowHeight());
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(view->cursorRect(at).top(), top);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(view->cursorRect(at).top(), top - view->visibleRows() * view->rowHeight());
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(view->cursorRect(at).top(), top);
    // The wheel and the keys move the handle with the rows.
    const int before = bar->value();
    for (int i = 0; i < 50; ++i) {
        QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    }
    EXPECT_GT(bar->value(), before);
    EXPECT_EQ(bar->value() / steps, 1);
    EXPECT_NEAR(double(QtIndex(topLeft().col)) / line.size(), double(bar->value() - steps) / steps,
                0.01);
    // The handle is as long as a page of the line's rows.
    EXPECT_LT(bar->pageStep(), steps / 100);
}

TEST_P(MemoLongLineWrap, AResizeKeepsThePlaceInTheLine) {
    const int steps = view->barStepsPerLine();
    drag(steps + steps / 2);
    const qsizetype col = QtIndex(topLeft().col);
    for (const int width : {360, 600, 480}) {
        host.resize(width, 300);
        QCoreApplication::processEvents();
        const TTextPos at = topLeft();
        EXPECT_EQ(at.line, 1) << width;
        EXPECT_NEAR(double(QtIndex(at.col)) / line.size(), double(col) / line.size(), 0.01)
            << width;
        EXPECT_TRUE(hasInk(paint(), cell(at))) << width;
    }
    // Scrolled to its end, it stays there.
    drag(view->verticalScrollBar()->maximum());
    host.resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->AtEnd());
    EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect(TextPos(2, 4)).center()));
}

TEST_P(MemoLongLineWrap, TheKeysAndTheEndFollowedMoveTheBarWithTheRows) {
    QScrollBar* bar = view->verticalScrollBar();
    const int steps = view->barStepsPerLine();
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFocus();
    const auto caretInView = [&] {
        return view->viewport()->rect().contains(view->cursorRect().center());
    };
    // A key brings the caret in the line's middle into view, and the bar there.
    view->setCaret(at(line.size() / 2));
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_TRUE(caretInView());
    EXPECT_EQ(bar->value() / steps, 1);
    EXPECT_NEAR(double(bar->value() - steps) / steps, 0.5, 0.01);
    // A page down moves the caret and the view a page of rows on.
    const int before = bar->value();
    const int caretTop = view->cursorRect().top();
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_TRUE(caretInView());
    EXPECT_EQ(view->cursorRect().top(), caretTop);
    EXPECT_EQ(view->caret().line, 1);
    EXPECT_GT(view->caret().col, line.size() / 2);
    EXPECT_GT(bar->value(), before);
    // The text's end: the bar at its end, and it stays there when a line comes.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->caret(), TextPos(2, 4));
    EXPECT_TRUE(view->AtEnd());
    EXPECT_EQ(bar->value(), bar->maximum());
    view->appendLine(QStringLiteral("more"));
    EXPECT_TRUE(view->AtEnd());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect(TextPos(3, 2)).center()));
    // And its start.
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(topLeft(), TextPos(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Painting, MemoLongLineWrap, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Colour" : "Plain"; });

} // namespace
} // namespace wexlo
