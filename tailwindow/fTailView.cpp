// The view of the main window as the tail routine updates it: its lines, scrolling, selection,
// tab stops, font and the end-of-view marker. Everything here runs on the UI thread.
#include "tailwindow/fTail.h"

#include "engine/TailMemory.h"
#include "engine/ViewText.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/TailWidgets.h"
#include "ui_fTail.h"
#include "util/VantuDates.h"
#include "util/VantuStrings.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextCursor>

namespace wexlo {

namespace {

// Repaints and the view's own change notice are held back while the engine changes the view.
class ViewUpdate {
public:
    ViewUpdate(QWidget* view, bool& updating) : view_(view), updating_(updating) {
        wasUpdating_ = updating_;
        updating_ = true;
        enabled_ = view_->updatesEnabled();
        view_->setUpdatesEnabled(false);
    }
    ~ViewUpdate() {
        view_->setUpdatesEnabled(enabled_);
        updating_ = wasUpdating_;
    }
    ViewUpdate(const ViewUpdate&) = delete;
    ViewUpdate& operator=(const ViewUpdate&) = delete;

private:
    QWidget* view_;
    bool& updating_;
    bool wasUpdating_ = false;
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

int TFormTail::MemoLineCapacity() const {
    const int lineHeight = QFontMetrics(MemoTail->font()).lineSpacing();
    if (lineHeight <= 0)
        return 0;
    return MemoTail->viewport()->height() / lineHeight;
}

bool TFormTail::IsScrolledToEnd() const {
    // The scroll bar counts the lines as shown (wrapped lines included). The view keeps a place
    // at its end through changes of its height, so this does not change with the layout.
    return MemoTail->AtEnd();
}

void TFormTail::ShowEndMarker(bool atEnd) {
    ui->ImageBottom->setVisible(atEnd);
    ui->ImageMiddle->setVisible(!atEnd);
}

bool TFormTail::UpdateView(TailPassState& p, const TLineList& lines, bool differs) {
    QScrollBar* vbar = MemoTail->verticalScrollBar();
    QScrollBar* hbar = MemoTail->horizontalScrollBar();
    // The place and the selection before anything changes. Qt writes line breaks in a
    // selection as U+2029; the view's lines are joined by "\n".
    QString selected = MemoTail->textCursor().selectedText();
    selected.replace(QChar(0x2029), u'\n');
    const int firstVisible = vbar->value();
    const bool atEnd = IsScrolledToEnd();
    bool changed = false;
    // The new lines, unless a mouse button is held (a selection under way).
    if (differs && !MouseButtonDown) {
        // The document crashes rather than throws when it cannot get its memory: ask first.
        int64_t chars = 0;
        int64_t blocks = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            chars += lines.length(i) + 1;
            blocks += 1 + lines.length(i) / kLongestViewLine;
        }
        if (!MemoryCanBeHad(ViewMemoryNeed(chars, LineCount{blocks})))
            throw EOutOfMemory(QStringLiteral("the view cannot show %1 characters").arg(chars));
        changed = true;
        LastMemoChangeDT = Now();
        if (!FTailing.StopAsked())
            RzStatusPanesSTATE->setText(QStringLiteral("Analyze > Memo"));
        if (!p.inThread)
            QCoreApplication::processEvents();
        ViewUpdate update(MemoTail, FUpdatingView);
        const int hpos = hbar->value();
        const QString text = MemoTail->SetLines(lines);
        FViewLines = lines;
        FViewLinesValid = true;
        if (atEnd || TailRegParam->rec.AlwaysScrollV)
            vbar->setValue(vbar->maximum());
        else
            vbar->setValue(firstVisible);
        if (!selected.isEmpty()) {
            const qsizetype at = text.lastIndexOf(selected);
            if (at >= 0) {
                const int scrolled = vbar->value();
                QTextCursor cursor(MemoTail->document());
                cursor.setPosition(static_cast<int>(at));
                cursor.setPosition(static_cast<int>(at + selected.size()), QTextCursor::KeepAnchor);
                MemoTail->setTextCursor(cursor);
                // Selecting is no reason to scroll away from the kept place.
                vbar->setValue(scrolled);
            }
        }
        if (TailRegParam->rec.NeverScrollH)
            hbar->setValue(hpos);
    }
    // The end marker.
    ShowEndMarker(atEnd);
    return changed;
}

void TFormTail::AppendViewLine(const QString& line) {
    ViewUpdate update(MemoTail, FUpdatingView);
    MemoTail->appendPlainText(line);
    if (FViewLinesValid)
        FViewLines.append(line);
}

void TFormTail::ClearView() {
    ViewUpdate update(MemoTail, FUpdatingView);
    MemoTail->clear();
    FViewLines.clear();
    FViewLinesValid = true;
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
