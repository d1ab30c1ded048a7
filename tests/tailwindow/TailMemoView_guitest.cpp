// The text view over many lines, offscreen: a paint of the rows in view against the line rule
// worked out alone, the layout kept to the lines in view, the selection made with the mouse
// and the keyboard and copied, word wrap with the scroll bar still counting lines, and the
// view as assistive tools read it through Qt's accessibility interfaces.
#include "settings/uListColor.h"
#include "support/MemoHost.h"
#include "support/MemoTextPos.h"
#include "support/StrongIntChecks.h"
#include "support/TestSupport.h"
#include "tailwindow/MemoLineColors.h"
#include "tailwindow/TailColors.h"
#include "tailwindow/TailWidgets.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <utility>
#include <vector>

namespace wexlo {
namespace {

using test::TempDir;
using test::writeFile;

// Line backgrounds: red for ERROR lines, blue for lines made only of digits and blanks.
const QByteArray kScheme = "[lines]\n"
                           "WordSeparator=\" \"\n"
                           "RuleName0=errors\n"
                           "RuleScope0=line\n"
                           "SimpleMatch0x0=*ERROR*\n"
                           "BackColor0=$0000FF\n"
                           "RuleName1=numbers\n"
                           "RuleScope1=line\n"
                           "AllowedChar1=0123456789 \n"
                           "BackColor1=$FF0000\n";

// Line i of a big list: now and then an error, now and then only digits.
QString bigLine(qsizetype i) {
    if (i % 7 == 3)
        return QStringLiteral("%1 ERROR in request").arg(i);
    if (i % 5 == 1)
        return QStringLiteral("%1 %2").arg(i).arg(i * 3);
    return QStringLiteral("%1 request handled").arg(i);
}

TLineList bigList(qsizetype count) {
    TLineList lines;
    for (qsizetype i = 0; i < count; ++i)
        lines.append(bigLine(i));
    return lines;
}

const char kFourLines[] = "alpha one\nbeta two\ngamma three\ndelta four";

class MemoViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::MemoHost placed;
        placed.place(host, QSize(480, 300));
        other = placed.other;
        view = placed.view;
        other->setFocus();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<const TColorCoding> scheme() {
        const QString path = dir.file("wexlo_CC.ini");
        writeFile(path, kScheme);
        TColorCodingList list;
        EXPECT_TRUE(ReadColorCodingFile(path, list));
        return list.Find(QStringLiteral("lines"));
    }
    QImage paint() {
        QImage image(view->viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        view->viewport()->render(&image);
        return image;
    }
    // A point in the left part of a character cell, nearer its start than its end.
    QPoint cellPoint(TTextPos pos) {
        const QRect caret = view->cursorRect(pos);
        return {caret.left() + 2, caret.top() + 2};
    }

    TempDir dir;
    QWidget host;
    QLineEdit* other = nullptr;
    TMemo* view = nullptr;
};

// --- Painting and layout ------------------------------------------------------------------------

TEST_F(MemoViewTest, TheRowsInViewArePaintedAsTheLineRuleGivesEachLine) {
    const auto lines = scheme();
    ASSERT_TRUE(lines);
    view->SetLines(bigList(200000));
    view->SetColorCoding(lines);
    view->SetEnableColor(true);
    for (const int first : {0, 123457, view->verticalScrollBar()->maximum()}) {
        SCOPED_TRACE(first);
        view->verticalScrollBar()->setValue(first);
        const QImage image = paint();
        ASSERT_EQ(view->firstVisibleLine(), first);
        int rows = 0;
        for (qsizetype i = first; i < QtSize(view->lineCount()); ++i) {
            const QRect caret = view->cursorRect(TextPos(i, 0));
            if (caret.bottom() >= image.height())
                break;
            // The line rule worked out alone, on the line as the list keeps it.
            TLineToColor in;
            const QString text = view->Lines().at(LineIndex(i));
            in.text = text;
            in.lineNo = int(i + 1);
            in.fontColor = QColorToColorRef(Qt::black);
            in.backColor = 0xFFFFFF;
            QString seen;
            const TLineRuleResult rule = MatchLineRule(lines.get(), in, seen);
            EXPECT_EQ(image.pixelColor(image.width() - 3, caret.top() + 1),
                      ColorRefToQColor(rule.line.BckColor))
                << "line " << i << ": " << text.toStdString();
            ++rows;
        }
        EXPECT_GE(rows, 10);
        EXPECT_EQ(view->lastPaintedLine(), first + rows - 1);
    }
    // Only what was in view was laid out.
    EXPECT_LE(view->laidOutLines(), 3 * view->visibleRows() + 3);
}

TEST_F(MemoViewTest, ANewListOrAResizeLaysOutOnlyTheLinesInView) {
    view->SetLines(bigList(500000));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    paint();
    for (const auto mode : {TMemo::NoWrap, TMemo::WidgetWidth}) {
        SCOPED_TRACE(mode);
        view->setLineWrapMode(mode);
        for (int width : {300, 520, 410}) {
            host.resize(width, 300);
            QCoreApplication::processEvents();
            paint();
            EXPECT_TRUE(view->AtEnd());
            EXPECT_EQ(view->lastPaintedLine(), view->Lines().endIndex() - LineCount(1));
        }
        view->SetLines(bigList(400000));
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        paint();
        EXPECT_LE(view->laidOutLines(), 8 * view->visibleRows()) << mode;
    }
}

TEST_F(MemoViewTest, AnEmptyViewAndALineWithoutText) {
    view->clear();
    EXPECT_EQ(view->lineCount(), 0);
    EXPECT_TRUE(view->AtEnd());
    EXPECT_EQ(view->positionAt(QPoint(50, 50)), TTextPos{});
    paint();
    EXPECT_EQ(view->lastPaintedLine(), std::nullopt);
    view->selectAll();
    EXPECT_FALSE(view->hasSelection());
    view->SetLines(TLineList{u""});
    paint();
    EXPECT_EQ(view->lastPaintedLine(), 0);
    EXPECT_EQ(view->toPlainText(), QString());
}

// --- Selection and copy -------------------------------------------------------------------------

TEST_F(MemoViewTest, TheMouseSelectsAcrossLinesAndTheSelectionCopies) {
    view->setPlainText(QStringLiteral("alpha one\nbeta two\ngamma three\ndelta four"));
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(0, 6)));
    QTest::mouseMove(view->viewport(), cellPoint(TextPos(2, 5)));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(2, 5)));
    EXPECT_EQ(view->selectedText(), QStringLiteral("one\nbeta two\ngamma"));
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\nbeta two\ngamma"));
    // Shift extends it; a double click takes a word, a third click its line.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      cellPoint(TextPos(3, 2)));
    EXPECT_EQ(view->selectedText(), QStringLiteral("one\nbeta two\ngamma three\nde"));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(1, 6)));
    EXPECT_EQ(view->selectedText(), QStringLiteral("two"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(1, 6)));
    EXPECT_EQ(view->selectedText(), QStringLiteral("beta two\n"));
    // A click elsewhere leaves nothing selected, and nothing is copied then.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(3, 1)));
    EXPECT_FALSE(view->hasSelection());
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\nbeta two\ngamma"));
}

// A third click selects its line with the break after it, as the plain text control does, so
// that lines taken by triple clicks paste as lines; the last line has no break to take.
TEST_F(MemoViewTest, ATripleClickSelectsTheLineWithItsBreak) {
    view->setPlainText(QString::fromLatin1(kFourLines));
    const auto tripleClick = [&](TTextPos at) {
        view->setCaret({});
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(at));
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(at));
    };
    tripleClick(TextPos(1, 6));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(1, 6)));
    EXPECT_EQ(view->selectedText(), QStringLiteral("beta two\n"));
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("beta two\n"));
    tripleClick(TextPos(3, 2));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(3, 2)));
    EXPECT_EQ(view->selectedText(), QStringLiteral("delta four"));
    // Dragged on, it takes whole lines, down with their breaks and up from their starts.
    tripleClick(TextPos(1, 6));
    QTest::mouseMove(view->viewport(), cellPoint(TextPos(2, 3)));
    EXPECT_EQ(view->selectedText(), QStringLiteral("beta two\ngamma three\n"));
    QTest::mouseMove(view->viewport(), cellPoint(TextPos(0, 3)));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(0, 3)));
    EXPECT_EQ(view->selectedText(), QStringLiteral("alpha one\nbeta two\n"));
}

TEST_F(MemoViewTest, TheKeyboardSelectsAndCopies) {
    view->setReadOnly(false);
    view->setPlainText(QStringLiteral("first line\nsecond line\nthird line"));
    view->setFocus();
    view->setCaret(TextPos(0, 6));
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), QStringLiteral("line\nsecond line"));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line\nsecond line"));
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selectedText(), view->toPlainText());
    // Read-only, the arrows scroll and Ctrl+C still copies.
    view->setReadOnly(true);
    view->SetLines(bigList(1000));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->firstVisibleLine(), 2);
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(view->AtEnd());
}

// A selection and its copy, made forwards and backwards: the text is the same either way.
struct SelectionCase {
    const char* name;
    TTextPos from; // where the mouse is pressed or the caret stands
    TTextPos to;   // where the mouse is released
    const char* text;
};

TEST_F(MemoViewTest, TheMouseSelectsForwardsAndBackwardsAndTheSelectionCopies) {
    const SelectionCase cases[] = {
        {"down", TextPos(0, 6), TextPos(2, 5), "one\nbeta two\ngamma"},
        {"up", TextPos(2, 5), TextPos(0, 6), "one\nbeta two\ngamma"},
        {"up to a line's start", TextPos(3, 5), TextPos(1, 0), "beta two\ngamma three\ndelta"},
        {"right to left", TextPos(1, 8), TextPos(1, 5), "two"},
        {"left to right", TextPos(1, 5), TextPos(1, 8), "two"},
        {"up to the first column", TextPos(1, 4), TextPos(0, 0), "alpha one\nbeta"},
    };
    view->setPlainText(QString::fromLatin1(kFourLines));
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        view->setCaret({});
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(c.from));
        QTest::mouseMove(view->viewport(), cellPoint(c.to));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(c.to));
        EXPECT_EQ(view->caret(), c.to);
        EXPECT_EQ(view->anchor(), c.from);
        EXPECT_EQ(view->selectedText(), QString::fromLatin1(c.text));
        QApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(c.text));
    }
}

struct KeySelectionCase {
    const char* name;
    TTextPos from;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    const char* text;
};

TEST_F(MemoViewTest, TheKeysSelectForwardsAndBackwardsAndTheSelectionCopies) {
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ShiftModifier | Qt::ControlModifier;
    const KeySelectionCase cases[] = {
        {"Shift+Down", TextPos(1, 5), {{Qt::Key_Down, shift}}, "two\ngamma"},
        {"Shift+Up", TextPos(2, 5), {{Qt::Key_Up, shift}}, "two\ngamma"},
        {"Shift+Up twice, Shift+Home",
         TextPos(2, 5),
         {{Qt::Key_Up, shift}, {Qt::Key_Up, shift}, {Qt::Key_Home, shift}},
         "alpha one\nbeta two\ngamma"},
        {"Shift+Right", TextPos(1, 5), {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}}, "tw"},
        {"Shift+Left", TextPos(1, 8), {{Qt::Key_Left, shift}, {Qt::Key_Left, shift}}, "wo"},
        {"Shift+Left over a line break",
         TextPos(2, 1),
         {{Qt::Key_Left, shift}, {Qt::Key_Left, shift}},
         "\ng"},
        {"Shift+End", TextPos(1, 5), {{Qt::Key_End, shift}}, "two"},
        {"Shift+Home", TextPos(1, 6), {{Qt::Key_Home, shift}}, "beta t"},
        {"Ctrl+Shift+Left", TextPos(1, 8), {{Qt::Key_Left, ctrlShift}}, "two"},
        {"Ctrl+Shift+Right", TextPos(1, 0), {{Qt::Key_Right, ctrlShift}}, "beta "},
        {"Ctrl+Shift+Home", TextPos(1, 4), {{Qt::Key_Home, ctrlShift}}, "alpha one\nbeta"},
        {"Ctrl+Shift+End", TextPos(2, 6), {{Qt::Key_End, ctrlShift}}, "three\ndelta four"},
        {"Shift+Down then back up past the start",
         TextPos(1, 5),
         {{Qt::Key_Down, shift}, {Qt::Key_Up, shift}, {Qt::Key_Up, shift}},
         " one\nbeta "},
    };
    view->setReadOnly(false);
    view->setPlainText(QString::fromLatin1(kFourLines));
    view->setFocus();
    for (const KeySelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        view->setCaret(c.from);
        for (const auto& [key, modifiers] : c.keys)
            QTest::keyClick(view, key, modifiers);
        EXPECT_EQ(view->anchor(), c.from);
        EXPECT_EQ(view->selectedText(), QString::fromLatin1(c.text));
        QApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(c.text));
    }
}

// A platform's selection clipboard (the X11 primary selection), as the view fills it.
class FakeSelectionClipboard : public IMemoSelectionClipboard {
public:
    bool supportsSelection() const override { return supported; }
    void setSelection(QMimeData* data) override {
        held.reset(data);
        ++offers;
    }
    // What a program pasting the selection now gets.
    QString pasted() const { return held ? held->text() : QString(); }

    bool supported = true;
    std::unique_ptr<QMimeData> held;
    int offers = 0;
};

// Every selection the user makes becomes the primary selection: by the mouse, by the selecting
// keys, by select-all from the keyboard and from the view's menu; none where the platform has
// no such clipboard.
TEST_F(MemoViewTest, EverySelectionTheUserMakesBecomesThePrimarySelection) {
    FakeSelectionClipboard primary;
    view->SetSelectionClipboard(&primary);
    view->setPlainText(QString::fromLatin1(kFourLines));
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(2, 5)));
    QTest::mouseMove(view->viewport(), cellPoint(TextPos(1, 5)));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(1, 5)));
    EXPECT_EQ(primary.pasted(), QStringLiteral("two\ngamma"));

    // Each time another program has taken the primary selection meanwhile.
    view->setFocus();
    view->setCaret({});
    primary.held.reset();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(primary.pasted(), QString::fromLatin1(kFourLines));

    view->setReadOnly(false);
    view->setCaret(TextPos(3, 0));
    primary.held.reset();
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(primary.pasted(), QStringLiteral("delta four"));

    // The view's own menu.
    view->setCaret({});
    primary.held.reset();
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Select All"))
                action->trigger();
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(10, 10),
                                view->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view->viewport(), &menuEvent);
    EXPECT_EQ(primary.pasted(), QString::fromLatin1(kFourLines));

    // Without a primary selection nothing is offered; a click that selects nothing offers none.
    primary.supported = false;
    const int offers = primary.offers;
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    primary.supported = true;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(TextPos(1, 1)));
    EXPECT_EQ(primary.offers, offers);
    view->SetSelectionClipboard(nullptr);
}

TEST_F(MemoViewTest, ADraggedSelectionBeyondTheBottomScrollsAndKeepsSelecting) {
    view->SetLines(bigList(1000));
    const QPoint start = cellPoint(TextPos(1, 0));
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    const QPoint below(start.x(), view->viewport()->height() + 20);
    QMouseEvent move(QEvent::MouseMove, below, view->viewport()->mapToGlobal(below), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    ASSERT_TRUE(test::waitFor([&] { return view->firstVisibleLine() >= 5; }));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_GT(view->selectionEnd().line, view->visibleRows());
    EXPECT_EQ(view->selectionStart(), TextPos(1, 0));
}

// --- Word wrap ----------------------------------------------------------------------------------

TEST_F(MemoViewTest, WithWordWrapTheBarStandsInTheLineAndTheWheelReachesEveryRow) {
    // A line of many rows between short ones.
    QString longOne;
    for (int i = 0; i < 3000; ++i)
        longOne += QStringLiteral("word%1 ").arg(i);
    longOne += QStringLiteral("THE END");
    TLineList lines{u"top"};
    lines.append(longOne);
    for (int i = 0; i < 50; ++i)
        lines.append(QStringLiteral("after %1").arg(i));
    view->SetLines(lines);
    view->setLineWrapMode(TMemo::WidgetWidth);
    QScrollBar* bar = view->verticalScrollBar();
    const int steps = view->barStepsPerLine();
    EXPECT_GT(steps, 1000);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    // The last lines are a row each: at the end the bar stands at the line on top.
    EXPECT_EQ(bar->maximum(), (QtSize(lines.size()) - view->visibleRows()) * steps);
    // The long line's end is many rows below its start.
    bar->setValue(steps);
    EXPECT_EQ(view->firstVisibleLine(), 1);
    const int rows = (view->cursorRect(TextPos(1, longOne.size())).top() -
                      view->cursorRect(TextPos(1, 0)).top()) /
                     view->rowHeight();
    EXPECT_GT(rows, 2 * view->visibleRows());
    // The wheel scrolls through them, the bar moving on within the line, up to the line's end.
    int value = bar->value();
    for (int turn = 0; turn < 1000 && view->cursorRect(TextPos(1, longOne.size())).top() >
                                          view->viewport()->height() / 2;
         ++turn) {
        QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        ASSERT_EQ(bar->value() / steps, 1);
        ASSERT_GT(bar->value(), value);
        value = bar->value();
    }
    const QRect end = view->cursorRect(TextPos(1, longOne.size() - 3));
    ASSERT_TRUE(view->viewport()->rect().contains(end.center()));
    const TTextPos found = view->positionAt(end.center() + QPoint(2, 0));
    EXPECT_EQ(found.line, 1);
    EXPECT_GE(found.col, longOne.size() - 3);
    // At the end, the last row shows at the bottom; a resize keeps it there.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(view->AtEnd());
    host.resize(400, 280);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->AtEnd());
    paint();
    EXPECT_EQ(view->lastPaintedLine(), lines.endIndex() - LineCount(1));
}

// Wheel events as a touchpad or a fine-step wheel sends them: small angles, or pixels.
struct WheelCase {
    const char* name;
    bool wrap;
    int angle;  // each event's angle, 1/8 degree (a notch is 120); negative: down
    int pixels; // each event's pixels, in eighths of a row (rounded away from 0); 0: none
    int events;
    int rows; // the rows scrolled (negative: up); with pixels, those the pixels make
};

void PrintTo(const WheelCase& c, std::ostream* out) {
    *out << c.name;
}

class MemoWheelTest : public MemoViewTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(MemoWheelTest, SmallStepsAddUpToRows) {
    const WheelCase& c = GetParam();
    ASSERT_EQ(QApplication::wheelScrollLines(), 3);
    view->SetLines(bigList(1000));
    view->setLineWrapMode(c.wrap ? TMemo::WidgetWidth : TMemo::NoWrap);
    view->setViewPlace({LineIndex(100), 0, 0});
    ASSERT_EQ(view->firstVisibleLine(), 100);
    const QPointF at(50, 50);
    const int height = view->rowHeight();
    const int pixelsEach = (std::abs(c.pixels) * height + 7) / 8 * (c.pixels < 0 ? -1 : 1);
    const int rows = c.pixels == 0 ? c.rows : -(c.events * pixelsEach) / height;
    ASSERT_EQ(rows, c.rows) << "with rows " << height << " pixels high";
    for (int i = 0; i < c.events; ++i) {
        const QPoint pixels(0, pixelsEach);
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), pixels, QPoint(0, c.angle),
                          Qt::NoButton, Qt::NoModifier, i == 0 ? Qt::ScrollBegin : Qt::ScrollUpdate,
                          false);
        QApplication::sendEvent(view->viewport(), &wheel);
        EXPECT_TRUE(wheel.isAccepted());
    }
    EXPECT_EQ(view->firstVisibleLine() - LineIndex(100), rows);
}

// A notch scrolls three rows: eight events of 15 are a notch, four of 30 too; pixels, where the
// event has them, count over its angle.
const WheelCase kWheelCases[] = {
    {"WrapAngle15", true, -15, 0, 8, 3},     {"WrapAngle15Up", true, 15, 0, 16, -6},
    {"WrapAngle30", true, -30, 0, 6, 4},     {"WrapPixels", true, -15, -6, 4, 3},
    {"WrapPixelsUp", true, 15, 3, 8, -3},    {"NoWrapAngle15", false, -15, 0, 8, 3},
    {"NoWrapAngle30", false, -30, 0, 6, 4},  {"NoWrapPixels", false, -15, -6, 4, 3},
    {"NoWrapPixelsUp", false, 15, 3, 8, -3},
};

INSTANTIATE_TEST_SUITE_P(Cases, MemoWheelTest, ::testing::ValuesIn(kWheelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Accessibility ------------------------------------------------------------------------------

TEST_F(MemoViewTest, AssistiveToolsReadAReadOnlyMultiLineText) {
    view->setPlainText(QStringLiteral("one\ntwo \u00e9\nthree"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    EXPECT_TRUE(a->state().readOnly);
    EXPECT_TRUE(a->state().multiLine);
    EXPECT_TRUE(a->state().selectableText);
    EXPECT_TRUE(a->state().focusable);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("one\ntwo \u00e9\nthree"));
    // Its scroll bars are among its children's.
    int scrollBars = 0;
    for (int i = 0; i < a->childCount(); ++i) {
        QAccessibleInterface* child = a->child(i);
        for (int j = 0; child && j < child->childCount(); ++j)
            scrollBars += child->child(j)->role() == QAccessible::ScrollBar;
        scrollBars += child && child->role() == QAccessible::ScrollBar;
    }
    EXPECT_EQ(scrollBars, 2);

    QAccessibleTextInterface* t = a->textInterface();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->characterCount(), 15);
    EXPECT_EQ(t->text(2, 9), QStringLiteral("e\ntwo \u00e9"));
    int from = -1;
    int to = -1;
    EXPECT_EQ(t->textAtOffset(5, QAccessible::LineBoundary, &from, &to),
              QStringLiteral("two \u00e9"));
    EXPECT_EQ(from, 4);
    EXPECT_EQ(to, 9);
    EXPECT_EQ(t->textAfterOffset(5, QAccessible::LineBoundary, &from, &to),
              QStringLiteral("three"));
    EXPECT_EQ(t->textBeforeOffset(5, QAccessible::LineBoundary, &from, &to), QStringLiteral("one"));
    EXPECT_EQ(t->textAtOffset(11, QAccessible::WordBoundary, &from, &to), QStringLiteral("three"));
    EXPECT_EQ(t->textAtOffset(8, QAccessible::CharBoundary, &from, &to), QStringLiteral("\u00e9"));
    // The caret and the selection, both ways.
    view->setCaret(TextPos(1, 2));
    EXPECT_EQ(t->cursorPosition(), 6);
    view->setSelection(TextPos(0, 1), TextPos(2, 2));
    ASSERT_EQ(t->selectionCount(), 1);
    t->selection(0, &from, &to);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 12);
    t->setSelection(0, 4, 7);
    EXPECT_EQ(view->selectedText(), QStringLiteral("two"));
    t->setCursorPosition(10);
    EXPECT_EQ(view->caret(), TextPos(2, 0));
    // Where a character stands on screen, and back.
    const QRect rect = t->characterRect(5);
    EXPECT_EQ(rect.topLeft(),
              view->viewport()->mapToGlobal(view->cursorRect(TextPos(1, 1)).topLeft()));
    EXPECT_GT(rect.width(), 0);
    EXPECT_EQ(t->offsetAtPoint(rect.center()), 5);
}

TEST_F(MemoViewTest, AssistiveToolsReadAVeryBigViewInRanges) {
    view->SetLines(bigList(200000));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    QAccessibleTextInterface* t = a->textInterface();
    const TLineList& lines = view->Lines();
    EXPECT_EQ(t->characterCount(), QtSize(lines.chars()) + QtSize(lines.size()) - 1);
    const QString part = t->text(0, t->characterCount());
    EXPECT_LT(part.size(), t->characterCount());
    EXPECT_TRUE(part.startsWith(bigLine(0) + u'\n' + bigLine(1)));
    // Any line is reached by its offset.
    const int at = int(QtSize(lines.unitsBefore(LineIndex(150000))) + 150000 + 2);
    int from = -1;
    int to = -1;
    EXPECT_EQ(t->textAtOffset(at, QAccessible::LineBoundary, &from, &to), bigLine(150000));
    EXPECT_EQ(t->text(from, to), bigLine(150000));
}

// Texts of the lines fail as without memory while it stands.
class TextLimit {
public:
    explicit TextLimit(qsizetype units) { TLineList::SetTextLimitForTesting(units); }
    ~TextLimit() { TLineList::SetTextLimitForTesting(-1); }
    TextLimit(const TextLimit&) = delete;
    TextLimit& operator=(const TextLimit&) = delete;
};

// Out of memory for a text of the lines, the view goes on: a copy leaves the clipboard as it
// was and says so, a program pasting the primary selection and an assistive tool get an empty
// text.
TEST_F(MemoViewTest, OutOfMemoryForATextTheViewGoesOn) {
    FakeSelectionClipboard primary;
    view->SetSelectionClipboard(&primary);
    view->setPlainText(QString::fromLatin1(kFourLines));
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(view)->textInterface();
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    QSignalSpy outOfMemory(view, &TMemo::textOutOfMemory);
    view->setFocus();
    {
        TextLimit limit(4);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(primary.pasted(), QString());
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        view->copy();
        EXPECT_EQ(outOfMemory.count(), 2);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
        // A drag of the selection starts none.
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          cellPoint(TextPos(1, 2)));
        QTest::mouseMove(view->viewport(), cellPoint(TextPos(2, 6)));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                            cellPoint(TextPos(2, 6)));
        EXPECT_EQ(outOfMemory.count(), 3);

        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
        EXPECT_EQ(a->text(QAccessible::Value), QString());
        EXPECT_EQ(t->text(0, t->characterCount()), QString());
        int from = -1;
        int to = -1;
        EXPECT_EQ(t->textAtOffset(12, QAccessible::WordBoundary, &from, &to), QString());
        EXPECT_EQ(t->textAfterOffset(2, QAccessible::CharBoundary, &from, &to), QString());
        EXPECT_EQ(t->characterCount(), int(std::strlen(kFourLines)));
    }
    view->selectAll();
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(kFourLines));
    int from = -1;
    int to = -1;
    EXPECT_EQ(t->textAtOffset(12, QAccessible::WordBoundary, &from, &to), QStringLiteral("beta"));
    view->SetSelectionClipboard(nullptr);
}

// What assistive tools are told of the view's text, as Qt's update handler hands it over.
struct TextChange {
    QAccessible::Event type;
    int position;
    QString removed;
    QString inserted;
};

// Qt hands changes to assistive tools (and to an update handler) only while its platform's
// accessibility is on, which only the platform's private interface switches: as a screen
// reader would. The offscreen platform keeps Qt's default one, switched here through the
// functions Qt exports for it. True when accessibility then stands as asked.
bool switchAccessibility(bool on) {
    auto* const* integration = static_cast<const void* const*>(
        dlsym(RTLD_DEFAULT, "_ZN22QGuiApplicationPrivate20platform_integrationE"));
    const auto accessibility = reinterpret_cast<void* (*)(const void*)>(
        dlsym(RTLD_DEFAULT, "_ZNK20QPlatformIntegration13accessibilityEv"));
    const auto setActive = reinterpret_cast<void (*)(void*, bool)>(
        dlsym(RTLD_DEFAULT, "_ZN22QPlatformAccessibility9setActiveEb"));
    if (!integration || !*integration || !accessibility || !setActive)
        return false;
    void* platform = accessibility(*integration);
    if (!platform)
        return false;
    setActive(platform, on);
    return QAccessible::isActive() == on;
}

class TextChangeRecorder {
public:
    explicit TextChangeRecorder(QObject* watched) {
        watched_ = watched;
        seen_ = &changes;
        previous_ = QAccessible::installUpdateHandler(&Record);
        EXPECT_TRUE(switchAccessibility(true));
    }
    ~TextChangeRecorder() {
        switchAccessibility(false);
        QAccessible::installUpdateHandler(previous_);
        seen_ = nullptr;
    }
    TextChangeRecorder(const TextChangeRecorder&) = delete;
    TextChangeRecorder& operator=(const TextChangeRecorder&) = delete;

    // The changes told since the last call, applied to a tool's own copy of the text.
    std::vector<TextChange> take(QString& copy) {
        std::vector<TextChange> out;
        out.swap(changes);
        for (const TextChange& c : out) {
            EXPECT_EQ(copy.mid(c.position, c.removed.size()), c.removed);
            copy.replace(c.position, c.removed.size(), c.inserted);
        }
        return out;
    }

    std::vector<TextChange> changes;

private:
    static void Record(QAccessibleEvent* event) {
        if (!seen_ || event->object() != watched_)
            return;
        switch (event->type()) {
        case QAccessible::TextInserted: {
            auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            seen_->push_back({e->type(), e->changePosition(), {}, e->textInserted()});
            break;
        }
        case QAccessible::TextRemoved: {
            auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            seen_->push_back({e->type(), e->changePosition(), e->textRemoved(), {}});
            break;
        }
        case QAccessible::TextUpdated: {
            auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            seen_->push_back({e->type(), e->changePosition(), e->textRemoved(), e->textInserted()});
            break;
        }
        default:
            break;
        }
    }

    static inline QObject* watched_ = nullptr;
    static inline std::vector<TextChange>* seen_ = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
};

// Each change of the lines is told as Qt's text controls tell it: lines appended (by a pass
// that grows the view's lines, or one by one) as an insertion at the end alone, other lines as
// the old text removed and the new inserted; a tool that keeps its own copy of the text keeps
// it right.
TEST_F(MemoViewTest, AssistiveToolsAreToldWhatWasRemovedAndWhatInserted) {
    TextChangeRecorder recorder(view);
    QString copy;
    view->SetLines(TLineList{u"one", u"two"});
    auto changes = recorder.take(copy);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, QAccessible::TextInserted);
    EXPECT_EQ(copy, QStringLiteral("one\ntwo"));

    // A pass that grows the lines.
    TLineList grown = view->Lines();
    grown.append(u"three");
    view->SetLines(grown);
    changes = recorder.take(copy);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, QAccessible::TextInserted);
    EXPECT_EQ(changes[0].position, 7);
    EXPECT_EQ(changes[0].inserted, QStringLiteral("\nthree"));
    view->appendLine(QStringLiteral("four"));
    changes = recorder.take(copy);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, QAccessible::TextInserted);
    EXPECT_EQ(changes[0].position, 13);
    EXPECT_EQ(copy, QStringLiteral("one\ntwo\nthree\nfour"));

    // A pass that replaces them, even by equal lines made apart.
    view->SetLines(TLineList{u"one", u"two", u"three", u"four"});
    changes = recorder.take(copy);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, QAccessible::TextUpdated);
    EXPECT_EQ(changes[0].position, 0);
    EXPECT_EQ(changes[0].removed, QStringLiteral("one\ntwo\nthree\nfour"));
    view->SetLines(TLineList{u"new"});
    recorder.take(copy);
    EXPECT_EQ(copy, QStringLiteral("new"));
    view->clear();
    changes = recorder.take(copy);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, QAccessible::TextRemoved);
    EXPECT_EQ(copy, QString());
    // The same lines again tell nothing.
    view->SetLines(view->Lines());
    EXPECT_TRUE(recorder.take(copy).empty());
}

// A huge view's change is told by at most the first mebi-unit of each text, at the right place.
TEST_F(MemoViewTest, AHugeViewsChangesAreToldInBoundedTexts) {
    constexpr qsizetype kBound = qsizetype{1} << 20;
    TextChangeRecorder recorder(view);
    view->SetLines(bigList(200000));
    const QString head = view->Lines().text(TLinePlace{LineIndex(0), Column(0)},
                                            TLinePlace{LineIndex(60000), Column(0)});
    ASSERT_GT(view->Lines().chars(), 2 * kBound);
    ASSERT_EQ(recorder.changes.size(), 1u);
    EXPECT_EQ(recorder.changes[0].type, QAccessible::TextInserted);
    EXPECT_EQ(recorder.changes[0].inserted.size(), kBound);
    EXPECT_TRUE(head.startsWith(recorder.changes[0].inserted));
    recorder.changes.clear();

    const qsizetype end = QtSize(view->Lines().chars()) + QtSize(view->lineCount()) - 1;
    TLineList grown = view->Lines();
    grown.append(u"the last line");
    view->SetLines(grown);
    ASSERT_EQ(recorder.changes.size(), 1u);
    EXPECT_EQ(recorder.changes[0].type, QAccessible::TextInserted);
    EXPECT_EQ(recorder.changes[0].position, end);
    EXPECT_EQ(recorder.changes[0].inserted, QStringLiteral("\nthe last line"));
    recorder.changes.clear();

    view->SetLines(TLineList{u"small"});
    ASSERT_EQ(recorder.changes.size(), 1u);
    EXPECT_EQ(recorder.changes[0].type, QAccessible::TextUpdated);
    EXPECT_EQ(recorder.changes[0].removed.size(), kBound);
    EXPECT_TRUE(head.startsWith(recorder.changes[0].removed));
    EXPECT_EQ(recorder.changes[0].inserted, QStringLiteral("small"));
}

} // namespace
} // namespace wexlo
