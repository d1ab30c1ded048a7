// The view of the main window as the tail routine updates it: its lines, scrolling, selection,
// tab stops, font and the end-of-view marker. Everything here runs on the UI thread.
#include "tailwindow/fTail.h"

#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/ShownValues.h"
#include "tailwindow/TailWidgets.h"
#include "ui_fTail.h"
#include "util/VantuDates.h"
#include "util/VantuStrings.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>

namespace wexlo {

namespace {

// Repaints are held back while the engine changes the view.
class ViewUpdate {
public:
    explicit ViewUpdate(QWidget* view) : view_(view), enabled_(view->updatesEnabled()) {
        view_->setUpdatesEnabled(false);
    }
    ~ViewUpdate() { view_->setUpdatesEnabled(enabled_); }
    ViewUpdate(const ViewUpdate&) = delete;
    ViewUpdate& operator=(const ViewUpdate&) = delete;

private:
    QWidget* view_;
    bool enabled_ = true;
};

// The default tab stops of the view: 32 dialog units.
constexpr int kDefaultTabDialogUnits = 32;

double dialogUnitsToPixels(const QWidget& view, int units) {
    // A horizontal dialog unit is a quarter of the font's average character width.
    return units * QFontMetricsF(view.font()).averageCharWidth() / 4.0;
}

QColor colorFromBgr(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

} // namespace

bool TFormTail::IsScrolledToEnd() const {
    // The scroll bar counts the lines. The view keeps a place at its end through changes of
    // its height, so this does not change with the layout.
    return MemoTail->AtEnd();
}

void TFormTail::ShowEndMarker(bool atEnd) {
    ShowVisible(*ui->ImageBottom, atEnd);
    ShowVisible(*ui->ImageMiddle, !atEnd);
}

bool TFormTail::UpdateView(TailPassState& p, const TLineList& lines, bool differs) {
    QScrollBar* vbar = MemoTail->verticalScrollBar();
    QScrollBar* hbar = MemoTail->horizontalScrollBar();
    // The place and the selection before anything changes (the selection as a range of the
    // lines shown, which stay alive meanwhile: its text is never built).
    const TLineList before = MemoTail->Lines();
    const bool selected = MemoTail->hasSelection();
    const TTextPos selFrom = MemoTail->selectionStart();
    const TTextPos selTo = MemoTail->selectionEnd();
    const TMemo::TViewPlace firstVisible = MemoTail->viewPlace();
    const bool atEnd = IsScrolledToEnd();
    bool changed = false;
    // The new lines, unless a mouse button is held (a selection under way). The view shares
    // the pass's lines: nothing is copied.
    if (differs && !MouseButtonDown) {
        changed = true;
        LastMemoChangeDT = Now();
        if (!FTailing.StopAsked())
            RzStatusPanesSTATE->setText(QStringLiteral("Analyze > Memo"));
        if (!p.inThread)
            QCoreApplication::processEvents();
        ViewUpdate update(MemoTail);
        const int hpos = hbar->value();
        MemoTail->SetLines(lines);
        if (atEnd || TailRegParam->rec.AlwaysScrollV)
            vbar->setValue(vbar->maximum());
        else
            MemoTail->setViewPlace(firstVisible);
        // The last occurrence of the selected text is selected again.
        const std::optional<TLinePlace> found =
            selected ? lines.findLast(before, selFrom.place(), selTo.place()) : std::nullopt;
        if (found) {
            const auto [line, col] = TTextPos::of(*found);
            const LineCount span = selTo.line - selFrom.line;
            MemoTail->setSelection(
                {line, col}, span == LineCount(0) ? TTextPos{line, col + (selTo.col - selFrom.col)}
                                                  : TTextPos{line + span, selTo.col});
        }
        if (TailRegParam->rec.NeverScrollH)
            hbar->setValue(hpos);
    }
    // The end marker.
    ShowEndMarker(atEnd);
    return changed;
}

void TFormTail::AppendViewLine(const QString& line) {
    ViewUpdate update(MemoTail);
    MemoTail->appendLine(line);
}

void TFormTail::ClearView() {
    ViewUpdate update(MemoTail);
    MemoTail->clear();
}

void TFormTail::ApplyTabStops(bool useTabs, int tabsValue) {
    if (useTabs) {
        if (tabsValue != TailTabs) {
            TailTabs = tabsValue;
            MemoTail->setTabStopDistance(dialogUnitsToPixels(*MemoTail, tabsValue));
        }
    } else if (TailTabs != 0) {
        TailTabs = 0;
        MemoTail->setTabStopDistance(dialogUnitsToPixels(*MemoTail, kDefaultTabDialogUnits));
    }
}

void TFormTail::ApplyTailFont(const TBaseTailFile& def) {
    TFontValue value;
    def.GetTailFont().SetFontValue(value);
    if (IsBlank(value.Name))
        return;
    QFont font = MemoTail->font();
    font.setFamily(value.Name);
    font.setStyleHint(QFont::TypeWriter);
    if (value.Size > 0)
        font.setPointSize(value.Size);
    font.setBold(value.Style.testFlag(TFontStyle::fsBold));
    font.setItalic(value.Style.testFlag(TFontStyle::fsItalic));
    font.setUnderline(value.Style.testFlag(TFontStyle::fsUnderline));
    font.setStrikeOut(value.Style.testFlag(TFontStyle::fsStrikeOut));
    MemoTail->setFont(font);
    if (value.Color >= 0) {
        QPalette palette = MemoTail->palette();
        palette.setColor(QPalette::Text, colorFromBgr(value.Color));
        MemoTail->setPalette(palette);
    }
    // Tab stops are kept in dialog units of the font: a new font needs them again.
    if (TailTabs > 0) {
        const int units = TailTabs;
        TailTabs = -1;
        ApplyTabStops(true, units);
    }
}

} // namespace wexlo
