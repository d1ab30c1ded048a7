// The window's colours (the view's by the tail state, the window's by day and night) and the
// choice of the view's colour-coding scheme: the COLOR pane, its menu and the reload of the
// colour-coding file. Everything here runs on the UI thread.
#include "tailwindow/fTail.h"

#include "tailwindow/FileCommands.h"

#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/TailColors.h"
#include "tailwindow/TailWidgets.h"
#include "ui_fTail.h"
#include "util/VantuProcess.h"
#include "util/VantuSysInfo.h"
#include "util/gui/VantuMenus.h"
#include "util/gui/VantuSysInfoGui.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

namespace wexlo {

namespace {

// Below this many screen colours the view is white and the window keeps its design colours.
constexpr uint64_t kFewestColors = 1000;

// Hint shown as tooltip and status tip of the menu's none item.
const QString kNoColoringHint = QStringLiteral("Color Coding disabled");

// The colours of a control: background and text, in every role the control paints them with.
void setControlColors(QWidget* widget, const QColor& back, const QColor& text) {
    // Setting the background and text roles for plain widgets, edit fields and buttons covers
    // every kind of control. autoFillBackground makes the widget paint its Window role itself
    // rather than showing its parent through.
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, back);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Only the background role changes; the widget's text colours stay as they were.
void setBackground(QWidget* widget, const QColor& back) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, back);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

bool TFormTail::IsDaytime() const {
    const int hour = (FTimeOfDay ? FTimeOfDay() : QTime::currentTime()).hour();
    // Day is the half-open range [DayStartAt, NightStartAt). With 7 and 19, hour 7 is day and hour
    // 19 is night. If DayStartAt is not below NightStartAt, no hour is day.
    return TailRegParam->rec.DayStartAt <= hour && hour < TailRegParam->rec.NightStartAt;
}

bool TFormTail::UseDayColors() const {
    // With switching off, the view always uses day colours, whatever the hour.
    return TailRegParam->rec.SwitchDayColor ? IsDaytime() : true;
}

void TFormTail::SetTimeOfDayForTesting(std::function<QTime()> timeOfDay) {
    FTimeOfDay = std::move(timeOfDay);
}

void TFormTail::SetDisplayColorCountForTesting(std::function<uint64_t()> count) {
    FDisplayColorCount = std::move(count);
}

void TFormTail::ApplyColors() {
    const TTailColors& c = TailRegParam->rec.Colors;
    // The state colour goes by priority: any status other than tsStart gives the stopped colour,
    // then a checked filter box gives the filter colour, otherwise the tail colour.
    const int32_t state = TailStatus() != tsStart           ? c.StoppedColor_Day
                          : ui->CheckBoxFilter->isChecked() ? c.FilterColor_Day
                                                            : c.TailColor_Day;
    // The test hook, when set, replaces the real display colour count so that the low-colour
    // branch can be exercised.
    const uint64_t colorCount = FDisplayColorCount ? FDisplayColorCount() : DisplayColorCount();

    QPalette view = MemoTail->palette();
    // On a display with fewer than kFewestColors colours, only the view's base turns white. The
    // early return below then leaves the window and control colours untouched.
    if (colorCount < kFewestColors) {
        view.setColor(QPalette::Base, Qt::white);
    } else {
        TFontValue font;
        TailFileManager->GetCurTailFileOrDEF()->GetTailFont().SetFontValue(font);
        const bool day = UseDayColors();
        // In day colours, the state colour is the view's background and the tail font colour its
        // text; in night colours the two are swapped.
        view.setColor(QPalette::Base, ColorRefToQColor(day ? state : font.Color));
        view.setColor(QPalette::Text, ColorRefToQColor(day ? font.Color : state));
    }
    MemoTail->setPalette(view);
    if (colorCount < kFewestColors)
        return;

    // The window's own colours go by the hour alone.
    const bool day = IsDaytime();
    const QColor back = ColorRefToQColor(day ? c.GUIColor_Day : c.GUIColor_Night);
    const QColor text = ColorRefToQColor(day ? c.GUIFontColor_Day : c.GUIFontColor_Night);
    QPalette form = palette();
    form.setColor(QPalette::Window, back);
    form.setColor(QPalette::WindowText, text);
    setPalette(form);
    const QPalette system = QGuiApplication::palette();
    // Unlike the other controls, the command combo box takes the system's base and text colours,
    // not the day or night ones.
    setControlColors(ui->EditComboBox, system.color(QPalette::Base), system.color(QPalette::Text));
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->LabelFn), static_cast<QWidget*>(ui->RzPanel1)})
        setControlColors(widget, back, text);
    setBackground(ui->RzPanelTailZone, back);
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->RzComboBoxFilter), static_cast<QWidget*>(ui->RzSpinEditBufKo),
          static_cast<QWidget*>(ui->RzSpinEditOffset), static_cast<QWidget*>(ui->RzSpinEditTab),
          static_cast<QWidget*>(ui->RzComboBoxAlarm),
          static_cast<QWidget*>(ui->RzSpinEditFilterHistory),
          static_cast<QWidget*>(ui->RzStatusBar1)})
        setControlColors(widget, back, text);
    // An inverted test shows its label in the highlight colour.
    const QColor highlight = system.color(QPalette::Highlight);
    setControlColors(ui->RzLabelFilter, InvertFilter ? highlight : back,
                     InvertFilter ? QColor(Qt::white) : text);
    setControlColors(ui->RzLabelAlert, InvertAlert ? highlight : back,
                     InvertAlert ? QColor(Qt::white) : text);
    SetColorByTag(this, 1, back);
}

void TFormTail::TimerColorTimer() {
    const bool day = IsDaytime();
    // Colours are reapplied only when IsDaytime differs from the stored CurrentIsDay, so most
    // ticks do nothing.
    if (day == CurrentIsDay)
        return;
    CurrentIsDay = day;
    ApplyColors();
}

void TFormTail::ApplyColorCoding(const QString& name, bool repaint) {
    std::shared_ptr<const TColorCoding> scheme =
        TailFileManager->TailFileList.CCList().FindOrDefault(name);
    // A null scheme, whatever the name, turns colour coding off in the view.
    const bool none = scheme == nullptr;
    MemoTail->SetColorCoding(std::move(scheme));
    MemoTail->SetEnableColor(!none);
    QString caption = name;
    // A name that yields no scheme and is not the none name gets a marker, e.g. "Web" shows as
    // "Web (?)". The none name shows as is.
    if (none && name != ColorCodingNoneName)
        caption += QStringLiteral(" (?)");
    RzStatusPaneCOLOR->setText(caption);
    if (repaint)
        MemoTail->viewport()->update();
}

QString TFormTail::ColorCodingOnStop(const QString& current) const {
    const QString stopName = TailFileManager->TailFileList.DefTail()->GetSTOPColorCodingName();
    // A configured STOP scheme wins. Only the leave marker keeps the current scheme, e.g. current
    // "Web" stays "Web", and a current name that is itself the leave marker becomes none.
    if (stopName != ColorCodingLeaveName)
        return stopName;
    return current == ColorCodingLeaveName ? ColorCodingNoneName : current;
}

void TFormTail::BuildColorCodingMenu() {
    // Preparing the menu never stops the caller.
    try {
        PopupMenuColor->clear();
        // clear() removes the actions but not the groups, which are children of the menu; without
        // this, each rebuild would add another group.
        for (QActionGroup* old : PopupMenuColor->findChildren<QActionGroup*>())
            delete old;
        auto* group = new QActionGroup(PopupMenuColor);
        group->setExclusive(true);
        const auto addItem = [&](const QString& name, const QString& caption, const QString& hint) {
            QAction* item = PopupMenuColor->addAction(MenuText(caption));
            item->setData(name);
            item->setToolTip(hint);
            item->setStatusTip(hint);
            item->setCheckable(true);
            group->addAction(item);
            // Each item carries its scheme name in data(), which both ColorCodingItemClick and
            // PopupMenuColorPopup compare against CurColorCodingName.
            connect(item, &QAction::triggered, this, [this, item] { ColorCodingItemClick(item); });
        };
        addItem(ColorCodingNoneName, ColorCodingNoneName, kNoColoringHint);
        const TColorCodingList& list = TailFileManager->TailFileList.CCList();
        for (int i = 0; i < list.Count(); ++i) {
            // A null entry gives an empty hint and a bare caption; name "Web" with hint "http"
            // gives caption "Web [http]".
            const QString hint = list.RItems(i) ? list.RItems(i)->Hint() : QString();
            QString caption = list.Strings(i);
            if (!hint.isEmpty())
                caption += QStringLiteral(" [") + hint + u']';
            addItem(list.Strings(i), caption, hint);
        }
        PopupMenuColor->setToolTipsVisible(true);
    } catch (...) {
    }
}

void TFormTail::ColorCodingItemClick(QAction* item) {
    if (!item)
        return;
    CurColorCodingName = item->data().toString();
    ApplyColorCoding(CurColorCodingName, true);
}

void TFormTail::PopupMenuColorPopup() {
    try {
        for (QAction* item : PopupMenuColor->actions()) {
            item->setEnabled(true);
            // The check mark is reset on every opening, so a scheme set elsewhere shows checked.
            // No item is checked when the current name is not in the list.
            item->setChecked(item->data().toString() == CurColorCodingName);
        }
    } catch (...) {
    }
}

void TFormTail::RzStatusPaneCOLORClick() {
    // Colouring is switched off and the view repainted before the colour-coding parameters reload
    // and the menu rebuilds. The current name is then looked up again in the reloaded list, so a
    // scheme that has gone shows with " (?)".
    MemoTail->SetEnableColor(false);
    MemoTail->viewport()->update();
    TailFileManager->TailFileList.LoadCCParam();
    BuildColorCodingMenu();
    MemoTail->SetEnableColor(true);
    ApplyColorCoding(CurColorCodingName, true);
}

void TFormTail::RzStatusPaneCOLORDblClick() {
    const QString file = ColorCodingIniFileName();
    // Only an existing regular file is opened; a missing file or a directory is ignored without a
    // message.
    if (!QFileInfo(file).isFile())
        return;
    if (StartProgram(TextEditorCommand(file)))
        return;
    // When the editor cannot be started, the desktop's opener.
    ShellExecuteWait(file, QString(), QString(), false, 1, 0);
}

void TFormTail::ConnectColorHandlers() {
    // Meant to run once the timer, menu and pane exist; a second call would connect every handler
    // twice, and each signal would then run its handler twice.
    connect(TimerColor, &QTimer::timeout, this, &TFormTail::TimerColorTimer);
    connect(PopupMenuColor, &QMenu::aboutToShow, this, &TFormTail::PopupMenuColorPopup);
    connect(RzStatusPaneCOLOR, &TStatusPane::clicked, this, &TFormTail::RzStatusPaneCOLORClick);
    connect(RzStatusPaneCOLOR, &TStatusPane::doubleClicked, this,
            &TFormTail::RzStatusPaneCOLORDblClick);
}

} // namespace wexlo
