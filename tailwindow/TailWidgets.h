// Widgets of the main window that the standard Qt widgets do not provide as they are.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QTextOption>

#include "engine/LineList.h"
#include "tailwindow/MemoLineColors.h"
#include "util/VantuReverseDns.h"

#include <memory>
#include <optional>

class QMenu;
class QMimeData;
class QPainter;
class QTextLine;

namespace wexlo {

class TColorCoding;
class TMemoLayout;
struct TMemoShownLine;

// Where the text view puts the text the user selects: the platform's selection clipboard (the
// X11 primary selection), where the platform has one. Tests stand in for it.
class IMemoSelectionClipboard {
public:
    virtual ~IMemoSelectionClipboard() = default;
    virtual bool supportsSelection() const = 0;
    // Takes data (owned from then on), as QClipboard::setMimeData does.
    virtual void setSelection(QMimeData* data) = 0;
};

// A place in the view's text: a line and a column (UTF-16 units) in it.
struct TTextPos {
    LineIndex line;
    Column col;
    auto operator<=>(const TTextPos&) const = default;
    // The same place as the store of lines names it, and back.
    TLinePlace place() const { return {line, col}; }
    static TTextPos of(TLinePlace p) { return {p.line, p.column}; }
};

// The text view of the main window: a read-only multi-line text that shows a list of lines
// (TLineList, shared with the pass that made it) and lays out and paints only the rows on
// screen. While colour painting is on it paints each row in the colours of a colour-coding
// scheme, else as a plain text control.
//
// Scrolling: without word wrap the vertical scroll bar counts lines (its value is the first
// line in view). With word wrap its value is the first line in view times barStepsPerLine(),
// plus how far into that line's rows the view stands, so that dragging it reaches every row,
// also of a line far taller than the view; a line's wrapped rows are laid out only while they
// are in view (of a long line, only its pieces in view), so that neither a new list of lines
// nor a resize lays out more than a screen. The mouse wheel (its angle summed over small steps,
// or its pixels where it gives them) and the keys scroll through the rows. Without word wrap
// the horizontal scroll bar reaches the widest line laid out since the view was emptied or its
// font changed. A line is always one line, whatever its length: one longer than kLayoutPiece
// units is laid out in pieces of about that length placed end to end (with word wrap each
// piece begins a row), of which only those in view are laid out, so the line reads, copies and
// scrolls whole.
//
// Colour painting: every paint of the viewport (the exposed rows only) is drawn into one
// off-screen image that is copied once, each character exactly where the plain painting puts
// it. Each row is coloured by ColorLine (MemoLineColors.h) with the line's 1-based number
// (with word wrap each row is matched on its own; its rows share their line's number); runs of
// equal colours are drawn as one text output, and only the columns in view are drawn and
// matched word by word. A row that would reach past the viewport's bottom is left in the
// background colour.
//
// Positions (the caret, the selection) are line and column pairs; copying, dragging and the
// accessible text ask the lines for the range they need and build its text then.
class TMemo : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(LineWrapMode lineWrapMode READ lineWrapMode WRITE setLineWrapMode)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)

public:
    enum LineWrapMode { NoWrap, WidgetWidth };
    Q_ENUM(LineWrapMode)

    // A line longer than this many units is laid out in pieces of about this length.
    static constexpr qsizetype kLayoutPiece = 4096;

    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    // --- The lines.
    // Shows lines (shared, never copied): the caret goes to the start, the selection and the
    // first line in view to the first line.
    void SetLines(const TLineList& lines);
    const TLineList& Lines() const { return lines_; }
    LineCount lineCount() const { return lines_.size(); }
    // SetLines of text cut at each "\n".
    void setPlainText(const QString& text);
    // Adds a line at the end; the view keeps its place.
    void appendLine(const QString& line);
    void clear();
    // The whole text, the lines joined by "\n": built whole, for small views only.
    QString toPlainText() const;

    // --- The caret and the selection (the text between anchor and caret).
    TTextPos caret() const { return caret_; }
    TTextPos anchor() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    TTextPos selectionStart() const { return std::min(caret_, anchor_); }
    TTextPos selectionEnd() const { return std::max(caret_, anchor_); }
    // Puts the caret at pos (clamped to the text), the anchor with it unless keepAnchor. The
    // view does not scroll.
    void setCaret(TTextPos pos, bool keepAnchor = false);
    void setSelection(TTextPos anchor, TTextPos caret);
    void selectAll();
    // The caret to the end of the text, nothing selected.
    void moveCaretToEnd();
    // The selected text, its lines joined by "\n", built from the lines when asked. Throws
    // std::bad_alloc when the memory cannot be had.
    QString selectedText() const;
    QString SelectedLinesText() const { return selectedText(); }
    // The same in UTF-8, built straight from the lines' bytes; throws as selectedText.
    QByteArray selectedUtf8() const;
    // The selection to the clipboard, its text built once in the form the clipboard serves
    // (UTF-8 text/plain); nothing when nothing is selected. Out of memory, the clipboard stays
    // as it was and textOutOfMemory is emitted.
    //
    // A selection of more than kBackgroundCopyUnits units is built on a worker thread from a
    // copy of the lines (which shares their blocks), so that the window goes on answering, and
    // goes to the clipboard on the UI thread when it is built; a smaller one goes there before
    // copy returns. One copy at most is built at a time: a new copy supersedes one still being
    // built, which gives up and whose text never reaches the clipboard; so does destroying the
    // view. The worker owns what it reads, and nothing ever waits for it on the UI thread.
    void copy();
    static constexpr qsizetype kBackgroundCopyUnits = qsizetype{8} << 20;
    // A copy is being built on a worker thread.
    bool CopyInFlight() const { return copying_ != nullptr; }
    // For tests: a copy's worker calls hook(false) before it builds the text and hook(true) when
    // it has handed it over (or given up); null, the default, for none.
    static void SetCopyBuildHookForTesting(void (*hook)(bool done));
    // Where the selections the user makes go (the mouse's, the selecting keys', select-all's),
    // as they are made; null (the default) for the application's clipboard.
    void SetSelectionClipboard(IMemoSelectionClipboard* target) { selectionClipboard_ = target; }

    // --- Where things stand, in viewport coordinates.
    // The caret's rectangle at pos (one pixel left of where its character begins).
    QRect cursorRect(TTextPos pos) const;
    QRect cursorRect() const { return cursorRect(caret_); }
    // The place nearest to point.
    TTextPos positionAt(const QPoint& point) const;
    // The first line in view, and how many rows fit in the viewport.
    LineIndex firstVisibleLine() const;
    int visibleRows() const;
    int rowHeight() const;
    // The vertical scroll bar stands at its maximum and the last row is in view (also when
    // every line fits).
    bool AtEnd() const;
    // With word wrap the vertical scroll bar's values a line (a power of two that keeps the
    // bar's range in an int); 1 without word wrap.
    int barStepsPerLine() const;
    // The first row in view: a line, a piece of it and a row of that piece.
    struct TViewPlace {
        LineIndex line;
        int piece = 0;
        int row = 0;
    };
    TViewPlace viewPlace() const;
    // Puts the row at place first in view (the nearest row that there is; the end when the
    // view would reach past it).
    void setViewPlace(const TViewPlace& place);
    // The last line the last paint drew (none before any paint or when it drew none).
    std::optional<LineIndex> lastPaintedLine() const { return lastPainted_; }
    // The lines laid out and kept for painting: a few screens' worth at most, whatever the
    // number of lines.
    LineCount laidOutLines() const;

    // --- Options.
    LineWrapMode lineWrapMode() const { return wrapMode_; }
    void setLineWrapMode(LineWrapMode mode);
    QTextOption::WrapMode wordWrapMode() const { return wordWrap_; }
    void setWordWrapMode(QTextOption::WrapMode mode);
    qreal tabStopDistance() const { return tabStop_; }
    void setTabStopDistance(qreal distance);
    // The view never edits its text; readOnly only sets how it may be selected, as for the
    // plain text control: read-only, by the mouse; otherwise by the mouse and the keyboard.
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    Qt::TextInteractionFlags textInteractionFlags() const { return interaction_; }
    void setTextInteractionFlags(Qt::TextInteractionFlags flags);
    int cursorWidth() const { return 1; }

    // Colour painting on; off at creation. Off, the view paints as a plain text control.
    bool EnableColor() const { return enableColor_; }
    // Switches colour painting and repaints when it changed.
    void SetEnableColor(bool on);
    // The scheme the view paints with, shared with the list it came from, so that loading the
    // schemes again never frees it under the view; null for none (then only the selection is
    // coloured). The next paint uses it; the caller asks for the repaint.
    const std::shared_ptr<const TColorCoding>& ColorCoding() const { return colorCoding_; }
    void SetColorCoding(std::shared_ptr<const TColorCoding> scheme);

signals:
    void selectionChanged();
    void cursorPositionChanged();
    // The lines were replaced, added to or emptied.
    void linesChanged();
    // A text the user asked for (a copy, a drag) could not be built for want of memory.
    void textOutOfMemory();

protected:
    // A view at its end before a change of its height (the window's layout, a hidden window
    // shown again) is at its new end after it; a view scrolled up keeps its first line.
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class TMemoLayout;
    friend class TMemoAccessible;
    friend struct TMemoCaretMoves;

    // The scroll bars' ranges for the lines, the viewport and the widest line laid out.
    void UpdateScrollBars();
    void LinesReplaced();
    // Scrolls so that the row and the column of pos (of the caret) are in view.
    void EnsureVisible(TTextPos pos);
    void EnsureCaretVisible() { EnsureVisible(caret_); }
    // Scrolls by rows (negative: up).
    void ScrollRows(int rows);
    // With word wrap the bar's arrows and page steps move by rows of the view.
    void BarActionTriggered(int action);
    // Lays the lines out again: whole (the font or the tab stops changed), or only their rows
    // (the wrap's width or mode changed). A view at its end stays at its end, another one where
    // its bar stands.
    void Relayout(bool whole);
    void CaretMoved(bool selectionMoved);
    void RestartCaretBlink();
    bool CaretWanted() const;
    bool KeyboardSelects() const;
    bool MouseSelects() const;
    // The word (or the separator) at pos, as a selection.
    void SelectWordAt(TTextPos pos);
    TTextPos ClampedPos(TTextPos pos) const;
    // Moves the caret for a key; false when the key moves nothing.
    bool MoveCaretForKey(QKeyEvent* event);
    // A selection the user made becomes the platform's selection (where it has one), its text
    // built when a program asks for it.
    void OfferSelection();
    // Paints the rows that meet area.
    void PaintPlain(QPainter& painter, const QRect& area);
    void PaintColoured(const QRect& area);
    // Draws one row (a QTextLine of a piece's layout, placed at origin) in the view's colours,
    // its columns [selFrom, selTo) of the piece in the selection's.
    void DrawPlainRow(QPainter& painter, const QTextLine& line, const QPointF& origin,
                      qsizetype selFrom, qsizetype selTo);
    // Paints one row (a piece's row, at origin) by the colours of in, with the line rule's
    // result; returns where its text ends.
    qreal PaintRow(QPainter& painter, const QTextLine& line, const QPointF& origin,
                   TLineToColor& in, const TLineRuleResult& rule);
    // The line rule's result for the stretch of shown that begins at column start, kept with
    // the line until its text, the scheme or the view's colours change.
    TLineRuleResult LineRuleOf(TMemoShownLine& shown, const TLineToColor& in, qsizetype start);
    void NotifyAccessible(bool caret, bool selection);
    // Tells assistive tools how the text changed from before's: lines appended are inserted at
    // its end, other lines replace it.
    void NotifyTextChanged(const TLineList& before);
    // A copy of the selection from from to to, built on a worker thread (see copy()).
    struct TCopyJob;
    void CopyInBackground(TTextPos from, TTextPos to);
    // The copy being built gives up, and its text never reaches the clipboard.
    void AbandonCopy();
    // job's text (or its running out of memory) is ready, on the UI thread.
    void CopyBuilt(const std::shared_ptr<TCopyJob>& job);

    TLineList lines_;
    std::unique_ptr<TMemoLayout> layout_;
    // The copy being built on a worker thread, null for none.
    std::shared_ptr<TCopyJob> copying_;
    TTextPos caret_;
    TTextPos anchor_;
    // The caret's column in pixels kept through up and down moves (-1: none).
    qreal preferredX_ = -1;
    LineWrapMode wrapMode_ = NoWrap;
    QTextOption::WrapMode wordWrap_ = QTextOption::WrapAtWordBoundaryOrAnywhere;
    qreal tabStop_ = 80;
    bool readOnly_ = false;
    Qt::TextInteractionFlags interaction_ =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    // Set while the view moves its own vertical scroll bar.
    bool settingBar_ = false;
    // The first row that a step of the bar moved to, and the bar's value for it (-1: none).
    int pendingValue_ = -1;
    TViewPlace pendingTop_;
    // What the wheel turned that made no row yet: in pixels, or in 120ths of the lines a notch
    // scrolls.
    int wheelSum_ = 0;
    bool wheelInPixels_ = false;
    std::optional<LineIndex> lastPainted_;

    // The mouse: a selection being made, a drag of the selection that may begin, the
    // selection's unit (characters, words or lines) and the auto scroll past the edges.
    IMemoSelectionClipboard* selectionClipboard_ = nullptr;
    bool selecting_ = false;
    bool mayDrag_ = false;
    QPoint pressPoint_;
    int clickUnit_ = 0;
    TTextPos unitAnchorFrom_;
    TTextPos unitAnchorTo_;
    QBasicTimer tripleClick_;
    QPoint tripleClickPoint_;
    QBasicTimer autoScroll_;
    QPoint lastMouse_;

    bool enableColor_ = false;
    std::shared_ptr<const TColorCoding> colorCoding_;
    // Counts the schemes set: what a line rule gave is kept per scheme.
    uint64_t schemeGeneration_ = 0;
    TWordRuleMemo wordRules_;
    QImage buffer_;
    TLineColors colors_;
    QBasicTimer caretTimer_;
    bool caretOn_ = true;
};

// The panel that stands where the path box is while tailing: shows the current definition's
// alias (in green, followed by " - ") and its logic file name, shortened with an ellipsis at the
// end, in the path box's font.
class TPathPanel : public QFrame {
    Q_OBJECT

public:
    explicit TPathPanel(QWidget* parent = nullptr);

    void setNames(const QString& alias, const QString& logicFn);
    QString alias() const { return alias_; }
    QString logicFn() const { return logicFn_; }

    // As high as a line edit in the same font and style, so that it takes the path box's place
    // without moving anything.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString alias_;
    QString logicFn_;
};

// One pane of the status bar: a label that reports clicks, double-clicks and opens its popup
// menu on a right click. A double-click reports the click first, then the double-click.
//
// The pane asks its layout for the width of its whole text (never less than the minimum width
// set), and at least for the width of its shortest form: its kept parts (see setKeptStart and
// setKeptEnd) around an ellipsis, a text without kept parts a few of its characters and the
// ellipsis, a short text all of it. Given less than its whole text needs, it draws the text
// shortened by an ellipsis (see setElideMode); between kept parts, where only a few characters
// would be left, the ellipsis stands alone. text() stays the whole text, which is also the pane's
// name for screen readers, and its tooltip while it is shortened (followed by the pane's own hint
// when it has one). A text equal to the shown one sets nothing, asks its layout for nothing and
// repaints nothing; a pane of fixed size repaints itself alone for a new text. Set its texts
// through this class (not as a QLabel): the label's own text is the one on screen.
class TStatusPane : public QLabel {
    Q_OBJECT

public:
    explicit TStatusPane(QWidget* parent = nullptr);

    // Shows text; a text equal to the shown one changes nothing and repaints nothing.
    void setText(const QString& text);
    // Makes text the pane's text, shown only when it still stands holdMs later: a text that
    // another replaces sooner is never painted, and one that stands is painted once. A passing
    // text equal to the shown one cancels any wait. setText during the wait shows its text at
    // once.
    void setPassingText(const QString& text, int holdMs);
    // The text last set, shown or still waiting.
    QString text() const { return text_; }

    // The text's part from the last occurrence of marker on is never shortened; empty for none.
    void setKeptEnd(const QString& marker);
    // The text's part up to the end of the first occurrence of marker is never shortened; empty
    // for none.
    void setKeptStart(const QString& marker);
    // Which end of the part that may be shortened stays: Qt::ElideRight (the default) keeps its
    // start, Qt::ElideLeft its end, Qt::ElideMiddle both. A text whose kept parts do not fit is
    // shortened whole in the same way.
    void setElideMode(Qt::TextElideMode mode);
    // The shown text as the pane draws it at its present width.
    QString shownText() const;

    // The menu opened by a right click (not owned); null for none.
    void setPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* popupMenu() const { return popup_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // The drawn form of the shown text at the present width, made again only when the text,
    // the width, the kept parts, the elide mode or the font change: a repaint of the same text
    // shapes nothing.
    const QStaticText& drawnText() const;
    // A text as its kept start, the part that may be shortened, and its kept end.
    struct TParts {
        QString head;
        QString middle;
        QString tail;
    };
    TParts Split(const QString& text) const;
    // The shortest form the pane draws text in, as wide as the pane asks to be at least.
    QString ShortestForm(const QString& text) const;
    // text shortened to room pixels by the pane's rules.
    QString Shortened(const QString& text, int room) const;
    // The width of the frame and margins around the text.
    int Edges() const;
    void showNow(const QString& text);
    void ShortenRulesChanged();

    QMenu* popup_ = nullptr;
    QString keptEnd_;
    QString keptStart_;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    QString text_;
    QBasicTimer passing_;
    struct TDrawn {
        QString text; // the shown text it was made for
        int room = -1;
        QString shortened;
        QStaticText drawn;
    };
    mutable TDrawn drawn_;
    // The release that ends a double-click is no second click.
    bool releaseEndsDoubleClick_ = false;
};

// Shows the reverse-DNS resolver's state texts in a status pane; called on the UI thread.
class TRdnsPaneSink : public IReverseDNSStatus {
public:
    explicit TRdnsPaneSink(TStatusPane* pane) : pane_(pane) {}
    void ShowStatus(const QString& Text) override { pane_->setText(Text); }

private:
    TStatusPane* pane_;
};

} // namespace wexlo
