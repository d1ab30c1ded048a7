// The main window's view and look under the offscreen platform, following real files: the view
// follows its end through changes of the window's layout, the window title, and the controls
// and status panes at the design size.
#include "settings/uList.h"
#include "settings/uParam.h"
#include "support/MemoTextPos.h"
#include "support/StrongIntChecks.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "util/VantuLog.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace wexlo {
namespace {

using test::appendFile;
using test::control;
using test::inside;
using test::lastLine;
using test::memo;
using test::pane;
using test::waitFor;
using test::writeFile;

QByteArray rows(int from, int to) {
    QByteArray text;
    for (int i = from; i < to; ++i)
        text += "row " + QByteArray::number(i) + '\n';
    return text;
}

// The view's last line lies wholly inside its viewport.
bool lastLineVisible(const TFormTail& w) {
    const TMemo* view = memo(w);
    const TLineList& lines = view->Lines();
    const LineIndex last = lines.endIndex() - LineCount(1);
    return view->viewport()->rect().contains(
        view->cursorRect(lines.isEmpty() ? TTextPos{} : TTextPos{last, lines.endColumn(last)}));
}

bool atEnd(const TFormTail& w) {
    const QScrollBar* bar = memo(w)->verticalScrollBar();
    return bar->value() == bar->maximum() && lastLineVisible(w);
}

// Lets every layout the last step asked for take place.
void settleLayout() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// A private home and a shown window at the design size whose timer follows the file quickly,
// on the UI thread.
class ViewTest : public test::MainWindowTest {
protected:
    TFormTail& make() {
        TFormTail& w = makeWindow(false);
        test::tickTimer(w)->setInterval(20);
        w.resize(630, 410);
        w.show();
        return w;
    }
    // Starts following name and waits until its last line is shown.
    void follow(TFormTail& w, const QString& name, const QString& last) {
        test::startTailing(w, name);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([&] { return lastLine(w) == last; })) << lastLine(w).toStdString();
    }
};

// --- The view through changes of the layout ---------------------------------------------------

struct LayoutChange {
    const char* name;
    std::function<void(TFormTail&)> apply;
};

const LayoutChange kLayoutChanges[] = {
    {"StopThenStart",
     [](TFormTail& w) {
         w.SetTailStatus(tsStop);
         settleLayout();
         w.SetTailStatus(tsStart);
     }},
    {"AlwaysOnTopWhileTailing",
     [](TFormTail& w) { w.findChild<QCheckBox*>("CheckBox_Top")->setChecked(true); }},
    {"ALowerWindow", [](TFormTail& w) { w.resize(630, 330); }},
};

void PrintTo(const LayoutChange& change, std::ostream* out) {
    *out << change.name;
}

class ViewLayoutTest : public ViewTest, public ::testing::WithParamInterface<LayoutChange> {};

TEST_P(ViewLayoutTest, AViewAtItsEndStaysAtItsEnd) {
    const QString log = file("end.log");
    writeFile(log, rows(0, 300));
    TFormTail& w = make();
    follow(w, log, QStringLiteral("row 299"));
    ASSERT_TRUE(waitFor([&] { return atEnd(w); }));
    GetParam().apply(w);
    settleLayout();
    ASSERT_EQ(w.TailStatus(), tsStart);
    appendFile(log, rows(300, 306));
    ASSERT_TRUE(waitFor([&] { return lastLine(w) == QStringLiteral("row 305"); }));
    settleLayout();
    EXPECT_TRUE(atEnd(w));
    EXPECT_TRUE(w.IsScrolledToEnd());
    // And the next lines are followed too.
    appendFile(log, rows(306, 310));
    ASSERT_TRUE(waitFor([&] { return lastLine(w) == QStringLiteral("row 309"); }));
    EXPECT_TRUE(atEnd(w));
    EXPECT_TRUE(w.findChild<QLabel*>("ImageBottom")->isVisibleTo(&w));
}

TEST_P(ViewLayoutTest, AViewScrolledUpKeepsItsFirstLine) {
    const QString log = file("up.log");
    writeFile(log, rows(0, 300));
    TFormTail& w = make();
    follow(w, log, QStringLiteral("row 299"));
    ASSERT_TRUE(waitFor([&] { return atEnd(w); }));
    // The user pages up twice.
    QScrollBar* bar = memo(w)->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int firstLine = bar->value();
    ASSERT_LT(firstLine, bar->maximum());
    EXPECT_FALSE(w.IsScrolledToEnd());
    GetParam().apply(w);
    settleLayout();
    appendFile(log, rows(300, 306));
    ASSERT_TRUE(waitFor([&] { return lastLine(w) == QStringLiteral("row 305"); }));
    settleLayout();
    EXPECT_EQ(bar->value(), firstLine);
    EXPECT_FALSE(w.IsScrolledToEnd());
    EXPECT_FALSE(lastLineVisible(w));
    EXPECT_TRUE(w.findChild<QLabel*>("ImageMiddle")->isVisibleTo(&w));
}

INSTANTIATE_TEST_SUITE_P(Changes, ViewLayoutTest, ::testing::ValuesIn(kLayoutChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, TheTailZoneKeepsItsTopWhetherTailingOrStopped) {
    const QString log = file("top.log");
    writeFile(log, rows(0, 5));
    TFormTail& w = make();
    settleLayout();
    const QWidget* zone = w.findChild<QWidget*>("RzPanelTailZone");
    const int stoppedTop = zone->geometry().top();
    const int viewHeight = memo(w)->viewport()->height();
    follow(w, log, QStringLiteral("row 4"));
    settleLayout();
    EXPECT_EQ(zone->geometry().top(), stoppedTop);
    EXPECT_EQ(memo(w)->viewport()->height(), viewHeight);
    w.SetTailStatus(tsStop);
    settleLayout();
    EXPECT_EQ(zone->geometry().top(), stoppedTop);
}

// --- The window title ---------------------------------------------------------------------------

TEST_F(ViewTest, TheTitleShowsTheFollowedFileFromTheFirstPassTheCaptionStays) {
    const struct {
        bool removePath;
        QString title;
    } cases[] = {{false, QStringLiteral("Wexlo ") + file("title.log")},
                 {true, QStringLiteral("Wx title.log")}};
    const QString caption = QStringLiteral("WEXLO - ") + XApp.Appversion;
    writeFile(file("title.log"), rows(0, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removePath);
        TFormTail& w = make();
        inside(w).SetGlobalParameter("removepathontaskbar", c.removePath);
        // Before the first pass: the caption.
        EXPECT_EQ(w.windowTitle(), caption);
        EXPECT_EQ(w.Caption(), caption);
        follow(w, file("title.log"), QStringLiteral("row 2"));
        EXPECT_EQ(w.windowTitle(), c.title);
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), c.title);
        // What windows find each other by is still the caption, also when it is set again.
        EXPECT_EQ(w.Caption(), caption);
        w.UpdateCaption();
        EXPECT_EQ(w.Caption(), caption);
        EXPECT_EQ(w.windowTitle(), c.title);
        // Stopping leaves the title of the last pass.
        w.SetTailStatus(tsStop);
        EXPECT_EQ(w.windowTitle(), c.title);
        window.reset();
    }
}

TEST_F(ViewTest, InDebugModeTheCaptionKeepsItsPrefixBehindTheTitle) {
    DebugMode = true;
    TFormTail& w = make();
    const QString caption = QStringLiteral("DEBUG - WEXLO - ") + XApp.Appversion;
    EXPECT_EQ(w.windowTitle(), caption);
    writeFile(file("debug.log"), rows(0, 2));
    follow(w, file("debug.log"), QStringLiteral("row 1"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Wexlo ") + file("debug.log"));
    EXPECT_EQ(w.Caption(), caption);
    window.reset();
    DebugMode = false;
}

// --- Controls and panes at the design size ------------------------------------------------------

int checkBoxRoom(const QCheckBox* box) {
    const QStyle* style = box->style();
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
}

TEST_F(ViewTest, AtTheDesignSizeEveryCaptionValueAndPaneTextIsWhole) {
    const QString log = file("design.log");
    writeFile(log, rows(0, 300));
    TFormTail& w = make();
    follow(w, log, QStringLiteral("row 299"));
    const TStatusPane* state = pane(w, "RzStatusPanesSTATE");
    const TStatusPane* time = pane(w, "RzStatusPaneTime");
    const TStatusPane* filePane = pane(w, "RzStatusPaneFile");
    const TStatusPane* info = pane(w, "RzStatusPaneINFO");
    ASSERT_TRUE(waitFor([&] { return info->text().startsWith("Lines read="); }));
    settleLayout();
    ASSERT_EQ(w.size(), QSize(630, 410));

    // Check boxes: the indicator, its spacing and the caption.
    for (const char* name : {"CheckBoxReverseDNS", "CheckBoxCompactSpace", "CheckBoxWrap",
                             "CheckBoxAutoOffset", "CheckBox_Top"}) {
        const auto* box = w.findChild<QCheckBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_TRUE(box->isVisible()) << name;
        EXPECT_GE(box->width(),
                  checkBoxRoom(box) + box->fontMetrics().horizontalAdvance(box->text()))
            << name;
    }
    // Labels and buttons: their captions.
    for (const char* name : {"Label1", "RzLabelFilter", "RzLabelAlert", "Label2"}) {
        const auto* label = w.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_GE(label->contentsRect().width(),
                  label->fontMetrics().horizontalAdvance(label->text()))
            << name;
    }
    for (const char* name : {"RzBitBtnStop", "RzBitBtnOpenTree"}) {
        const auto* button = w.findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 8)
            << name;
    }
    // Spin boxes: the widest value in the edit field, and the arrows beside it.
    for (const char* name :
         {"RzSpinEditFilterHistory", "RzSpinEditTab", "RzSpinEditBufKo", "RzSpinEditOffset"}) {
        const auto* spin = w.findChild<QSpinBox*>(name);
        ASSERT_NE(spin, nullptr) << name;
        const auto* edit = spin->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr) << name;
        EXPECT_GE(edit->width(),
                  edit->fontMetrics().horizontalAdvance(QString::number(spin->maximum())))
            << name;
        EXPECT_GE(spin->width() - (edit->geometry().right() + 1), 10) << name << ": arrows";
        EXPECT_GE(spin->width(), spin->minimumSizeHint().width()) << name;
    }
    // Nothing in the top panel is squeezed below what its style needs.
    for (const QWidget* child : w.findChild<QWidget*>("RzPanel1")->findChildren<QWidget*>()) {
        const QLayout* layout = child->parentWidget()->layout();
        if (child->isVisible() && layout && layout->indexOf(child) >= 0) {
            EXPECT_GE(child->width(), child->minimumSizeHint().width())
                << child->objectName().toStdString();
        }
    }
    // Status panes: the state and time panes hold their usual texts; the information pane
    // shows its whole text and the file pane its size and its encoding.
    const auto room = [](const TStatusPane* pane) { return pane->contentsRect().width(); };
    for (const QString& text :
         {QStringLiteral("Loading filelist..."), QStringLiteral("Analyze > Memo"),
          WaitingText(true, false, 60, true), QStringLiteral("STOPPING")})
        EXPECT_GE(room(state), state->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    EXPECT_GE(room(time), time->fontMetrics().horizontalAdvance("T=99.999s"));
    EXPECT_EQ(info->shownText(), info->text());
    const QString fileText = filePane->text();
    const QString shown = filePane->shownText();
    const QString type = fileText.mid(fileText.lastIndexOf(QStringLiteral(", Type=")));
    EXPECT_TRUE(shown.endsWith(type)) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(fileText.left(fileText.indexOf(u',')))) << shown.toStdString();
    EXPECT_LE(filePane->fontMetrics().horizontalAdvance(shown), room(filePane));
}

// What a pane offers a reader: the text it draws, its tooltip (asked as the pointer would ask
// it) and its name for a screen reader.
struct PaneReading {
    QString shown;
    QString toolTip;
    QString name;
};

PaneReading readPane(TStatusPane& pane) {
    PaneReading out;
    out.shown = pane.shownText();
    QToolTip::hideText();
    EXPECT_TRUE(waitFor([] { return !QToolTip::isVisible(); }));
    const QPoint at = pane.rect().center();
    QHelpEvent help(QEvent::ToolTip, at, pane.mapToGlobal(at));
    QCoreApplication::sendEvent(&pane, &help);
    out.toolTip = QToolTip::isVisible() ? QToolTip::text() : QString();
    if (QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&pane))
        out.name = reader->text(QAccessible::Name);
    return out;
}

// At the design size, in the situations that give the panes their longest texts, no pane is cut
// by the window's edge or hides under the size grip, and each shows its whole text or shortens
// it in the middle (the file pane keeping its size and its encoding) with the whole text as its
// tooltip (before the pane's own hint) and as its name for screen readers.
struct PaneCase {
    const char* name;
    bool worker;
    int lines;
    const char* definitions; // the default definition's keys in the ini file
    bool reverseDns;
    bool at75;
};

std::ostream& operator<<(std::ostream& out, const PaneCase& c) {
    return out << c.name;
}

const PaneCase kPaneCases[] = {
    {"AFewLines", false, 300, "", false, false},
    {"ManyLinesAt75", true, 20000, "BufferkoValdef=1000\n", false, true},
    {"ALongSchemeNameAndReverseDns", false, 20000,
     "BufferkoValdef=1000\nColorCodingdef=a-colour-scheme-with-a-rather-long-name\n", true, false},
    {"NewLinesOnlyAt75AndALongSchemeName", true, 300,
     "NewlineOnlydef=O\nColorCodingdef=a-colour-scheme-with-a-rather-long-name\n", false, true},
};

class PaneTextTest : public test::MainWindowTest, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(PaneTextTest, EveryPaneShowsItsWholeTextOrShortensItInTheMiddle) {
    const PaneCase& c = GetParam();
    QDir().mkpath(home.userDir());
    writeFile(home.iniPath(),
              QByteArray("[\\Software\\Korvane\\KRVTail\\files]\n") + c.definitions);
    const QString log = file("panes.log");
    writeFile(log, rows(0, c.lines));
    TFormTail& w = makeWindow(c.worker);
    w.resize(630, 410);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    if (c.reverseDns)
        control<QCheckBox>(w, "CheckBoxReverseDNS")->setChecked(true);
    test::follow(w, log);
    if (c.at75) {
        control<QAction>(*control<QMenu>(w, "PopupMenuPosition"), "ItemPos75")->trigger();
        test::forcedTick(w);
    }
    TStatusPane* info = pane(w, "RzStatusPaneINFO");
    ASSERT_TRUE(info->text().startsWith(c.at75 ? "[75%] - Lines read=" : "Lines read="))
        << info->text().toStdString();
    settleLayout();
    ASSERT_EQ(w.size(), QSize(630, 410));

    QStatusBar* bar = w.statusBar();
    const auto* grip = bar->findChild<QSizeGrip*>();
    EXPECT_LE(bar->width(), w.width());
    const int right = std::min(grip && grip->isVisible() ? grip->x() : bar->width(), w.width());
    for (const char* name : {"RzStatusPanesSTATE", "RzStatusPaneTime", "RzStatusPaneFile",
                             "RzStatusPaneCOLOR", "RzStatusPaneINFO", "RzStatusPaneRDNS"}) {
        SCOPED_TRACE(name);
        TStatusPane* p = pane(w, name);
        if (!p->isVisible()) {
            EXPECT_STREQ(name, "RzStatusPaneRDNS");
            continue;
        }
        EXPECT_GE(p->x(), 0);
        EXPECT_LE(p->geometry().right(), right - 1);
        const int room = p->contentsRect().width();
        const PaneReading read = readPane(*p);
        EXPECT_LE(p->fontMetrics().horizontalAdvance(read.shown), room) << read.shown.toStdString();
        EXPECT_EQ(read.name, p->text());
        if (read.shown == p->text())
            continue;
        // Shortened by an ellipsis in its middle (the information pane at its start): what is
        // shown of its start and of its end is the whole text's.
        const qsizetype cut = read.shown.indexOf(QChar(0x2026));
        ASSERT_GE(cut, 0) << read.shown.toStdString();
        EXPECT_EQ(cut == 0, p == info) << read.shown.toStdString();
        EXPECT_TRUE(p->text().startsWith(read.shown.left(cut))) << read.shown.toStdString();
        EXPECT_TRUE(p->text().endsWith(read.shown.mid(cut + 1))) << read.shown.toStdString();
        const QString hint = p->toolTip();
        EXPECT_EQ(read.toolTip, hint.isEmpty() ? p->text() : p->text() + u'\n' + hint);
    }
    // The information pane keeps its counts, the file pane the file's size and its encoding.
    const QString counts = info->text().section(QStringLiteral("Lines read= "), 1);
    const QString readCount = counts.section(u' ', 0, 0);
    EXPECT_TRUE(info->shownText().contains(
        readCount + QStringLiteral(" - Lines filtered= ") +
        counts.section(QStringLiteral("filtered= "), 1).section(u' ', 0, 0)))
        << info->shownText().toStdString();
    TStatusPane* filePane = pane(w, "RzStatusPaneFile");
    const QString fileText = filePane->text();
    EXPECT_TRUE(filePane->shownText().startsWith(fileText.left(fileText.indexOf(u',') + 1)))
        << filePane->shownText().toStdString();
    EXPECT_TRUE(filePane->shownText().endsWith(fileText.mid(fileText.lastIndexOf(", Type="))))
        << filePane->shownText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(DesignSize, PaneTextTest, ::testing::ValuesIn(kPaneCases),
                         [](const ::testing::TestParamInfo<PaneCase>& info) {
                             return std::string(info.param.name);
                         });

// Counts the events of one type that reach the objects it watches.
class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type type) : type_(type) {}
    void watch(QObject* object) { object->installEventFilter(this); }
    int count(const QObject* object) const {
        const auto found = counts_.find(object);
        return found == counts_.end() ? 0 : found->second;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == type_)
            ++counts_[watched];
        return false;
    }

private:
    QEvent::Type type_;
    std::map<const QObject*, int> counts_;
};

// Ticks on a file that does not change, with the quick skip of an unchanged file date and
// with a read of every pass: both set the panes' texts again. The pass's state texts wait far
// longer than any pass takes before they are painted.
class IdleTickTest : public ViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IdleTickTest, RepaintsOnlyThePanesWhoseTextChangedAndNeverLaysOutTheWindow) {
    const QString log = file("idle.log");
    writeFile(log, rows(0, 10));
    TFormTail& w = make();
    inside(w).FileManager().TailFileList.DefTail()->SetFastRead(GetParam());
    w.SetPassingStateMs(3600 * 1000);
    follow(w, log, QStringLiteral("row 9"));
    test::tickTimer(w)->stop();
    ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }));
    TStatusPane* state = pane(w, "RzStatusPanesSTATE");
    TStatusPane* info = pane(w, "RzStatusPaneINFO");
    TStatusPane* filePane = pane(w, "RzStatusPaneFile");
    TStatusPane* color = pane(w, "RzStatusPaneCOLOR");
    ASSERT_TRUE(waitFor([&] { return info->text().startsWith("Lines read="); }));
    const auto idleTick = [&] {
        // The counter reaches 0: a read pass over the unchanged file.
        w.SetTicksUntilRead(1);
        w.Timer1Timer();
        ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }));
    };
    idleTick();
    settleLayout();
    const QString stateText = state->text();
    const QString infoText = info->text();
    const QString fileText = filePane->text();

    EventCounter paints(QEvent::Paint);
    EventCounter layouts(QEvent::LayoutRequest);
    for (TStatusPane* watched : {state, info, filePane, color})
        paints.watch(watched);
    layouts.watch(&w);
    layouts.watch(w.statusBar());
    for (int i = 0; i < 5; ++i) {
        idleTick();
        if (HasFatalFailure())
            return;
    }
    settleLayout();
    // The state pane's texts of each pass were replaced by the same waiting text before they
    // could be painted: no pane whose text stayed was repainted or laid out.
    EXPECT_TRUE(stateText.contains(QStringLiteral("Waiting ("))) << stateText.toStdString();
    EXPECT_EQ(state->text(), stateText);
    EXPECT_EQ(state->shownText(), stateText);
    EXPECT_EQ(paints.count(state), 0);
    EXPECT_EQ(info->text(), infoText);
    EXPECT_EQ(filePane->text(), fileText);
    EXPECT_EQ(paints.count(info), 0);
    EXPECT_EQ(paints.count(filePane), 0);
    EXPECT_EQ(paints.count(color), 0);
    EXPECT_EQ(layouts.count(&w), 0);
    EXPECT_EQ(layouts.count(w.statusBar()), 0);

    // A new text shows at once.
    const QString changed = QStringLiteral("Lines read= 1 - Lines filtered= 1");
    info->setText(changed);
    ASSERT_TRUE(waitFor([&] { return paints.count(info) > 0; }));
    EXPECT_EQ(info->shownText(), changed);
}

INSTANTIATE_TEST_SUITE_P(FastRead, IdleTickTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "QuickSkip" : "ReadEveryPass");
                         });

// The ways a pane shortens its text at a given room: between kept parts the ellipsis may stand
// alone, a text shortened whole keeps a few characters, and the pane asks for its shortest
// form at least; a short text is never shortened.
TEST(StatusPane, ShortensBetweenItsKeptPartsOrWholeInTheChosenWay) {
    const QString text = QStringLiteral("Size=12 Kb, Age=01/02/2024 10:11:12, Type=UTF8 (A)");
    struct Case {
        const char* what;
        QString keptStart;
        QString keptEnd;
        Qt::TextElideMode mode;
        QString room;  // the pane is as wide as this text
        QString shown; // "*" stands for any characters, at least five of the text's
    };
    const QString e(QChar(0x2026));
    const Case cases[] = {
        {"kept parts, room for them alone", ", ", ", Type=", Qt::ElideMiddle,
         "Size=12 Kb, " + e + ", Type=UTF8 (A)", "Size=12 Kb, " + e + ", Type=UTF8 (A)"},
        {"kept parts, room for a little more", ", ", ", Type=", Qt::ElideMiddle,
         "Size=12 Kb, Ag" + e + ", Type=UTF8 (A)", "Size=12 Kb, " + e + ", Type=UTF8 (A)"},
        {"kept parts, room for much more", ", ", ", Type=", Qt::ElideMiddle,
         "Size=12 Kb, Age=01/0" + e + "11:12, Type=UTF8 (A)", "Size=12 Kb, *, Type=UTF8 (A)"},
        {"whole, at its start", "", "", Qt::ElideLeft, "Size=12 Kb, Age=01/02", "*UTF8 (A)"},
        {"whole, in its middle", "", "", Qt::ElideMiddle, "Size=12 Kb, Age=01/02", "Size=*(A)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TStatusPane pane;
        pane.setFrameShape(QFrame::StyledPanel);
        pane.setKeptStart(c.keptStart);
        pane.setKeptEnd(c.keptEnd);
        pane.setElideMode(c.mode);
        pane.setText(text);
        const QFontMetrics metrics = pane.fontMetrics();
        const int edge = 2 * pane.frameWidth();
        pane.resize(metrics.horizontalAdvance(c.room) + edge, 20);
        const QString shown = pane.shownText();
        EXPECT_LE(metrics.horizontalAdvance(shown), pane.contentsRect().width());
        const qsizetype star = c.shown.indexOf(u'*');
        if (star < 0) {
            EXPECT_EQ(shown, c.shown);
        } else {
            EXPECT_TRUE(shown.startsWith(c.shown.left(star))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(c.shown.mid(star + 1))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(e)) << shown.toStdString();
            EXPECT_GE(shown.size() - (c.shown.size() - 1) - 1, 5) << shown.toStdString();
        }
        EXPECT_EQ(pane.text(), text);
    }
    // The shortest form is what the pane asks for at least; a short text asks for all of it.
    TStatusPane pane;
    pane.setKeptStart(QStringLiteral(", "));
    pane.setKeptEnd(QStringLiteral(", Type="));
    pane.setText(text);
    const QFontMetrics metrics = pane.fontMetrics();
    const int edge = 2 * pane.frameWidth();
    EXPECT_EQ(pane.minimumSizeHint().width(),
              metrics.horizontalAdvance("Size=12 Kb, " + e + ", Type=UTF8 (A)") + edge);
    EXPECT_EQ(pane.sizeHint().width(), metrics.horizontalAdvance(text) + edge);
    pane.setText(QStringLiteral("- NONE -"));
    EXPECT_EQ(pane.minimumSizeHint().width(), metrics.horizontalAdvance("- NONE -") + edge);
}

// The tooltip of a shortened pane is its whole text, before the pane's own hint; a pane whose
// text is whole shows its hint alone, or no tooltip.
TEST(StatusPane, AShortenedTextIsWholeInTheTooltip) {
    const QString text = QStringLiteral("Lines read= 20000 - Lines filtered= 20000");
    for (const QString& hint : {QString(), QStringLiteral("Click to reset Refresh rate")}) {
        SCOPED_TRACE(hint.toStdString());
        TStatusPane pane;
        pane.setToolTip(hint);
        pane.setElideMode(Qt::ElideMiddle);
        pane.setText(text);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        const QFontMetrics metrics = pane.fontMetrics();
        pane.resize(metrics.horizontalAdvance(text) / 2, 20);
        ASSERT_NE(pane.shownText(), text);
        EXPECT_EQ(readPane(pane).toolTip, hint.isEmpty() ? text : text + u'\n' + hint);
        EXPECT_EQ(readPane(pane).name, text);
        pane.resize(metrics.horizontalAdvance(text) + 10, 20);
        ASSERT_EQ(pane.shownText(), text);
        EXPECT_EQ(readPane(pane).toolTip, hint);
    }
}

TEST(StatusPane, ALongTextIsShortenedBeforeItsKeptEnd) {
    TStatusPane pane;
    pane.setFrameShape(QFrame::StyledPanel);
    const QString text = QStringLiteral("Size=12 Kb, Age=01/02/2024 10:11:12, Type=UTF8 (A)");
    pane.setText(text);
    const QFontMetrics metrics = pane.fontMetrics();
    const int edge = 2 * pane.frameWidth();
    pane.resize(metrics.horizontalAdvance(text) + edge, 20);
    EXPECT_EQ(pane.shownText(), text);
    pane.resize(metrics.horizontalAdvance(QStringLiteral("Size=12 Kb, A…, Type=UTF8 (A)")) + edge,
                20);
    // Without a kept end the text loses its end; with one the end stays whole.
    EXPECT_FALSE(pane.shownText().endsWith(QStringLiteral("Type=UTF8 (A)")));
    pane.setKeptEnd(QStringLiteral(", Type="));
    EXPECT_TRUE(pane.shownText().startsWith(QStringLiteral("Size=12 Kb")))
        << pane.shownText().toStdString();
    EXPECT_TRUE(pane.shownText().endsWith(QStringLiteral("…, Type=UTF8 (A)")))
        << pane.shownText().toStdString();
    EXPECT_EQ(pane.text(), text);
    // The pane may be made narrower than its text.
    EXPECT_LT(pane.minimumSizeHint().width(), metrics.horizontalAdvance(text));
}

} // namespace
} // namespace wexlo
