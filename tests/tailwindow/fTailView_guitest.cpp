// The main window's view and look under the offscreen platform, following real files: the view
// follows its end through changes of the window's layout, the window title, and the controls
// and status panes at the design size.
#include "settings/uList.h"
#include "settings/uParam.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "util/VantuLog.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace wexlo {
namespace {

using test::appendFile;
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
    const qsizetype last = view->lineCount() - 1;
    return view->viewport()->rect().contains(
        view->cursorRect({last, last < 0 ? 0 : view->Lines().length(last)}));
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
        inside(w).GlobalParameters().SetRemovePathonTaskbar(c.removePath);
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
    inside(w).PassingStateMs() = 3600 * 1000;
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
        inside(w).RefreshCounter() = 1;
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
