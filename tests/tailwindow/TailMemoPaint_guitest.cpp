// The colour-painting view, painted offscreen into images and read at known pixels: line and
// word colours from a scheme written as a user writes one, the selection, the right edge of a
// line, horizontal scrolling and word wrap; and the plain control's look with colouring off.
#include "settings/uListColor.h"
#include "support/MemoHost.h"
#include "support/MemoTextPos.h"
#include "support/StrongIntChecks.h"
#include "support/TestSupport.h"
#include "tailwindow/MemoLineColors.h"
#include "tailwindow/TailWidgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace wexlo {
namespace {

using test::TempDir;
using test::writeFile;

// Red line background for lines holding ERROR (stopping the word rules), green background
// with blue text for IP addresses, yellow background for the word MARK, in the file's own
// words: comments, quotes around the separators, CR LF.
const QByteArray kScheme = "; colours of the test log\r\n"
                           "[test]\r\n"
                           "Hint=for the tests\r\n"
                           "WordSeparator=\" []:\"\r\n"
                           "RuleName0=errors\r\n"
                           "RuleScope0=line\r\n"
                           "RegExpMatch0x0=ERROR\r\n"
                           "BackColor0=$0000FF\r\n"
                           "TextColor0=$FFFFFF\r\n"
                           "RuleStopOnOk0=yes\r\n"
                           "RuleName1=ip\r\n"
                           "RuleScope1=word\r\n"
                           "RegExpMatch1x0=^\\d{1,3}(\\.\\d{1,3}){3}$\r\n"
                           "TextColor1=$FF0000\r\n"
                           "BackColor1=$00FF00\r\n"
                           "RuleName2=mark\r\n"
                           "SimpleMatch2x0=MARK\r\n"
                           "BackColor2=$00FFFF\r\n";

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kWhite(255, 255, 255);

std::shared_ptr<const TColorCoding> loadScheme(const TempDir& dir) {
    const QString path = dir.file("wexlo_CC.ini");
    writeFile(path, kScheme);
    TColorCodingList list;
    EXPECT_TRUE(ReadColorCodingFile(path, list));
    return list.Find(QStringLiteral("test"));
}

class MemoPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        scheme = loadScheme(dir);
        ASSERT_TRUE(scheme);
        // A line edit beside the view holds the focus, as the window's other controls may.
        test::MemoHost placed;
        placed.place(host, QSize(480, 260));
        other = placed.other;
        view = placed.view;
        other->setFocus();
        QCoreApplication::processEvents();
    }

    void colour(bool withScheme = true) {
        view->SetColorCoding(withScheme ? scheme : nullptr);
        view->SetEnableColor(true);
    }

    QImage paint() {
        QImage image(view->viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        view->viewport()->render(&image);
        return image;
    }

    // The viewport rectangle of column col of line (0-based), one character wide, as the plain
    // control places its caret there.
    QRect cell(int line, int col) {
        const QRect caret = view->cursorRect(TextPos(line, col));
        const int width = view->fontMetrics().horizontalAdvance(u'M');
        return {caret.left() + 1, caret.top(), width, caret.height()};
    }
    // The middle of that cell's top rows, above the glyphs of digits and capitals.
    QPoint background(int line, int col) {
        const QRect c = cell(line, col);
        return {c.center().x(), c.top() + 1};
    }
    // True when some pixel of the cell has colour.
    static bool anyPixel(const QImage& image, const QRect& cell,
                         const std::function<bool(QColor)>& is) {
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (image.rect().contains(x, y) && is(image.pixelColor(x, y)))
                    return true;
        return false;
    }

    TempDir dir;
    std::shared_ptr<const TColorCoding> scheme;
    QWidget host;
    QLineEdit* other = nullptr;
    TMemo* view = nullptr;
};

TEST_F(MemoPaintTest, ALineRuleColoursTheLineToTheRightEdge) {
    view->setPlainText(QStringLiteral("plain line\nan ERROR at 10.0.0.1\nplain again"));
    colour();
    const QImage image = paint();
    const int right = image.width() - 2;
    EXPECT_EQ(image.pixelColor(background(1, 1)), kRed);
    EXPECT_EQ(image.pixelColor(right, cell(1, 0).center().y()), kRed);
    // The rule stops on success: the address on the error line keeps the line colours.
    EXPECT_EQ(image.pixelColor(background(1, 14)), kRed);
    // Its text is white on red.
    EXPECT_TRUE(anyPixel(image, cell(1, 3), [](QColor c) { return c == kWhite; }));
    for (int line : {0, 2}) {
        EXPECT_EQ(image.pixelColor(background(line, 1)), kWhite) << line;
        EXPECT_EQ(image.pixelColor(right, cell(line, 0).center().y()), kWhite) << line;
    }
}

TEST_F(MemoPaintTest, AWordRuleColoursOnlyItsWord) {
    view->setPlainText(QStringLiteral("from 192.168.1.20: ok"));
    colour();
    const QImage image = paint();
    for (int col = 5; col < 17; ++col)
        EXPECT_EQ(image.pixelColor(background(0, col)), kGreen) << col;
    EXPECT_TRUE(anyPixel(image, cell(0, 5), [](QColor c) {
        return c.blue() > 120 && c.red() < 60 && c.green() < 200;
    }));
    // The separator after it and the words around it keep the view's colours.
    EXPECT_EQ(image.pixelColor(background(0, 17)), kWhite);
    EXPECT_EQ(image.pixelColor(background(0, 2)), kWhite);
    EXPECT_EQ(image.pixelColor(image.width() - 2, cell(0, 0).center().y()), kWhite);
}

TEST_F(MemoPaintTest, ASelectionOverTwoLinesIsNavyOnSilverUpToItsEnds) {
    view->setPlainText(QStringLiteral("first line here\nsecond line here\nthird"));
    // From "line here" of the first line to "second" of the second.
    view->setSelection(TextPos(0, 6), TextPos(1, 6));
    colour();
    const QImage image = paint();
    EXPECT_EQ(image.pixelColor(background(0, 2)), kWhite);
    for (int col : {6, 10, 14})
        EXPECT_EQ(image.pixelColor(background(0, col)), kSilver) << col;
    for (int col : {0, 3, 5})
        EXPECT_EQ(image.pixelColor(background(1, col)), kSilver) << col;
    EXPECT_EQ(image.pixelColor(background(1, 6)), kWhite);
    // Right of the first line's text the selection does not show.
    EXPECT_EQ(image.pixelColor(cell(0, 14).right() + 20, cell(0, 0).top() + 1), kWhite);
    EXPECT_EQ(image.pixelColor(background(2, 0)), kWhite);
    EXPECT_TRUE(anyPixel(image, cell(1, 1), [](QColor c) {
        return c.blue() > c.red() + 40 && c.blue() > c.green() + 40;
    }));
}

TEST_F(MemoPaintTest, AHorizontallyScrolledViewDrawsWhereThePlainControlDoes) {
    const QString line = QString(120, u'x') + QStringLiteral(" MARK ") + QString(200, u'y');
    view->setPlainText(line + QStringLiteral("\n10.1.2.3"));
    colour();
    QScrollBar* bar = view->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(view->fontMetrics().horizontalAdvance(QString(100, u'x')));
    QCoreApplication::processEvents();
    const QRect mark = cell(0, 121);
    ASSERT_TRUE(view->viewport()->rect().contains(mark.center())) << "MARK not in view";
    const QImage image = paint();
    for (int col = 121; col < 125; ++col)
        EXPECT_EQ(image.pixelColor(background(0, col)), kYellow) << col;
    EXPECT_EQ(image.pixelColor(background(0, 119)), kWhite);
    EXPECT_EQ(image.pixelColor(background(0, 126)), kWhite);
    // The address of the second line has scrolled out of view: the left edge shows the view.
    EXPECT_EQ(image.pixelColor(2, cell(1, 0).center().y()), kWhite);
}

TEST_F(MemoPaintTest, WithWordWrapEachDisplayedLineIsMatchedOnItsOwn) {
    view->setLineWrapMode(TMemo::WidgetWidth);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QString first = QString(200, u'a');
    const QString text = first + QStringLiteral(" ERROR");
    view->setPlainText(text);
    colour();
    QCoreApplication::processEvents();
    // The line's first displayed row, and its last (where its end stands), below it.
    const int firstY = view->cursorRect(TextPos(0, 0)).top() + 1;
    const int lastY = view->cursorRect(TextPos(0, text.size())).top() + 1;
    ASSERT_GT(lastY, firstY);
    const QImage image = paint();
    const int right = image.width() - 2;
    EXPECT_EQ(image.pixelColor(right, firstY), kWhite);
    EXPECT_EQ(image.pixelColor(right, lastY), kRed);
}

// The ink (darkness summed over its pixels) of the band of rows from top, height high, left of
// right.
qint64 inkOf(const QImage& image, int top, int height, int right) {
    qint64 ink = 0;
    for (int y = std::max(0, top); y < std::min(image.height(), top + height); ++y)
        for (int x = 0; x < std::min(image.width(), right); ++x)
            ink += 255 - qGray(image.pixel(x, y));
    return ink;
}

// With word wrap every row of a line is drawn once: a row that another row of its line follows
// holds the ink of the same characters on a row of its own, painted plain or in colour.
class MemoWrapPaintTest : public MemoPaintTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MemoWrapPaintTest, EachRowOfAWrappedLineIsDrawnOnce) {
    view->setLineWrapMode(TMemo::WidgetWidth);
    if (GetParam())
        colour(false);
    // A word a little short of the view's width: a row holds it and the blank after it.
    const qreal advance = QFontMetricsF(view->font()).horizontalAdvance(u'W');
    const int perRow = int((view->viewport()->width() - 16) / advance) - 2;
    ASSERT_GT(perRow, 10);
    QString row;
    for (int i = 0; row.size() < perRow; ++i)
        row += QChar(u'A' + i % 26);
    // Three rows of one line, then the same characters as a line of one row.
    view->setPlainText(row + u' ' + row + u' ' + row + u'\n' + row);
    QCoreApplication::processEvents();
    const int height = view->rowHeight();
    const int first = view->cursorRect(TextPos(0, 0)).top();
    ASSERT_EQ(view->cursorRect(TextPos(0, perRow + 1)).top(), first + height);
    ASSERT_EQ(view->cursorRect(TextPos(0, 2 * perRow + 3)).top(), first + 2 * height);
    ASSERT_EQ(view->cursorRect(TextPos(1, 1)).top(), first + 3 * height);
    // Unselected, then all of it selected; left of where the word ends (a wrapped row's blank
    // is selected with it).
    const int right = view->cursorRect(TextPos(1, perRow)).left();
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "unselected");
        if (selected)
            view->selectAll();
        const QImage image = paint();
        const qint64 alone = inkOf(image, first + 3 * height, height, right);
        ASSERT_GT(alone, 0);
        for (int r = 0; r < 3; ++r) {
            const qint64 ink = inkOf(image, first + r * height, height, right);
            EXPECT_EQ(ink, alone) << "row " << r << ": ink " << double(ink) / double(alone)
                                  << " of a row alone";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Painting, MemoWrapPaintTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Colour" : "Plain"; });

TEST_F(MemoPaintTest, WithoutASchemeOnlyTheSelectionIsColouredAndTheTextStandsWhereItWas) {
    view->setPlainText(QStringLiteral("an ERROR at 10.0.0.1\n\tindented MARK line\nlast"));
    const QImage plain = paint();
    colour(false);
    EXPECT_EQ(paint(), plain);
    // Colouring off again: the plain control.
    view->SetEnableColor(false);
    EXPECT_EQ(paint(), plain);
}

TEST_F(MemoPaintTest, TheFirstPaintNeitherMovesTheCaretNorTakesTheFocus) {
    view->setPlainText(QStringLiteral("one\ntwo\nthree"));
    view->setSelection(TextPos(1, 1), TextPos(1, 3));
    colour();
    paint();
    view->viewport()->repaint();
    EXPECT_EQ(view->anchor(), TextPos(1, 1));
    EXPECT_EQ(view->caret(), TextPos(1, 3));
    EXPECT_TRUE(other->hasFocus());
    EXPECT_FALSE(view->hasFocus());
}

TEST_F(MemoPaintTest, ALineThatWouldReachPastTheBottomIsNotDrawn) {
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("ERROR %1\n").arg(i);
    view->setPlainText(text);
    colour();
    // A height that leaves the last line in view cut at the bottom.
    for (int extra = 0; extra < 40; ++extra) {
        host.resize(480, 260 + extra);
        QCoreApplication::processEvents();
        const int height = view->viewport()->height();
        int line = int(QtIndex(view->positionAt(QPoint(0, 0)).line));
        while (cell(line, 0).bottom() <= height - 1)
            ++line;
        if (cell(line, 0).top() >= height)
            continue;
        const QImage image = paint();
        const int right = image.width() - 2;
        EXPECT_EQ(image.pixelColor(right, cell(line, 0).top() + 1), kWhite);
        EXPECT_EQ(image.pixelColor(right, cell(line - 1, 0).top() + 1), kRed);
        return;
    }
    FAIL() << "no height cut a line";
}

TEST_F(MemoPaintTest, ALineIsTestedAgainWhenItsTextOrTheSchemeChanges) {
    view->setPlainText(QStringLiteral("quiet line\nanother"));
    colour();
    EXPECT_EQ(paint().pixelColor(background(0, 1)), kWhite);
    // The line's text changed in place.
    view->setPlainText(QStringLiteral("ERROR quiet line\nanother"));
    EXPECT_EQ(paint().pixelColor(background(0, 1)), kRed);
    // Another scheme, in which error lines are green.
    const QString path = dir.file("other_CC.ini");
    writeFile(path, QByteArray(kScheme).replace("BackColor0=$0000FF", "BackColor0=$00FF00"));
    TColorCodingList list;
    ASSERT_TRUE(ReadColorCodingFile(path, list));
    view->SetColorCoding(list.Find(QStringLiteral("test")));
    EXPECT_EQ(paint().pixelColor(background(0, 1)), kGreen);
    // And the view's own colours.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, kYellow);
    view->setPalette(palette);
    EXPECT_EQ(paint().pixelColor(background(1, 1)), kYellow);
    EXPECT_EQ(paint().pixelColor(background(0, 1)), kGreen);
}

// --- The colours of one line, without a widget ------------------------------------------------

struct LineCase {
    const char* name;
    const char* text;
    int selFrom;
    int selTo;
    // One letter per entry: v view colours, r error line, g address, y mark, s selection,
    // b a space on the view's background (black text), R a space on the error line.
    const char* expected;
};

const LineCase kLineCases[] = {
    {"PlainWords", "a b", 0, 0, "vbvb"},
    {"AddressWord", "x 1.2.3.4", 0, 0, "vbgggggggb"},
    {"ErrorLineStopsWords", "ERROR 1.2.3.4", 0, 0, "rrrrrRrrrrrrrR"},
    {"MaskWordWithSelection", "MARK x", 1, 3, "yssybvb"},
    {"EmptyLineIsOneSpace", "", 0, 0, "bb"},
    {"SelectionNeverTakesTheAddedSpace", "ab", 0, 5, "ssb"},
};

class LineColorsTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineColorsTest, EntriesFollowTheRules) {
    TempDir dir;
    const auto scheme = loadScheme(dir);
    ASSERT_TRUE(scheme);
    const LineCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    TLineToColor in;
    in.text = text;
    in.fontColor = 0x102030;
    in.backColor = 0xFFFFFF;
    in.selFrom = c.selFrom;
    in.selTo = c.selTo;
    TLineColors out;
    ColorLine(scheme.get(), in, out);
    QString got;
    for (const TxtAttr& a : out.entries) {
        if (a == kSelectionColors)
            got += u's';
        else if (a == TxtAttr{0x102030, 0xFFFFFF})
            got += u'v';
        else if (a == TxtAttr{0, 0xFFFFFF})
            got += u'b';
        else if (a == TxtAttr{0xFFFFFF, 0x0000FF})
            got += u'r';
        else if (a == TxtAttr{0, 0x0000FF})
            got += u'R';
        else if (a == TxtAttr{0xFF0000, 0x00FF00})
            got += u'g';
        else if (a == TxtAttr{0x102030, 0x00FFFF})
            got += u'y';
        else
            got += u'?';
    }
    EXPECT_EQ(got.toStdString(), c.expected);
}

// The memo of word results gives what testing every word gives, with a scheme whose word rules
// do not look at the line number and with one whose do (the memo then stands aside).
TEST(WordRuleMemo, GivesTheColoursOfTestingEveryWord) {
    TempDir dir;
    const QString path = dir.file("memo_CC.ini");
    writeFile(path, kScheme + "[striped]\n"
                              "RuleName0=odd words\n"
                              "LineModulo0=2\n"
                              "LineModuloVal0=1\n"
                              "AllowedChar0=x\n"
                              "TextColor0=$00FF00\n"
                              "RuleName1=marks\n"
                              "SimpleMatch1x0=MARK\n"
                              "BackColor1=$00FFFF\n");
    TColorCodingList list;
    ASSERT_TRUE(ReadColorCodingFile(path, list));
    const QStringList words = {"x",   "MARK",  "10.0.0.1",  "ERROR", "xx", "mark",
                               "a:b", "[1.2]", "300.1.1.1", " ",     "",   "1.2.3.4:80"};
    QRandomGenerator random(7);
    for (const char* name : {"test", "striped"}) {
        const auto scheme = list.Find(QString::fromLatin1(name));
        ASSERT_TRUE(scheme) << name;
        TWordRuleMemo memo;
        memo.Reset(scheme.get());
        EXPECT_EQ(memo.Usable(), QByteArray(name) == "test");
        for (int lineNo = 1; lineNo <= 300; ++lineNo) {
            QString text;
            for (int i = random.bounded(8); i > 0; --i)
                text += words[random.bounded(int(words.size()))] + u' ';
            TLineToColor in;
            in.text = text;
            in.lineNo = lineNo;
            TLineColors plain;
            TLineColors memoed;
            ColorLine(scheme.get(), in, plain);
            ColorLine(scheme.get(), in, MatchLineRule(scheme.get(), in, memoed.matchText), memoed,
                      &memo);
            ASSERT_EQ(plain.entries, memoed.entries)
                << name << " line " << lineNo << ": " << text.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineColorsTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace wexlo
