// Widgets of the main window that the standard Qt widgets do not provide as they are.
#pragma once

#include <QBasicTimer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStaticText>
#include <QString>
#include <QStringList>

#include "engine/LineList.h"
#include "tailwindow/MemoLineColors.h"
#include "util/VantuReverseDns.h"

#include <memory>

class QMenu;
class QTextBlock;
class QTextLine;

namespace wexlo {

class TColorCoding;

// The text view of the main window: the plain multi-line control, which paints its visible
// lines itself while colour painting is on.
//
// Colour painting: every paint of the viewport (the exposed lines only) is drawn into one
// off-screen image that is copied once, line by line from the control's own layout, so each
// character stands exactly where the plain control puts it (its margins, tab stops, word wrap
// and horizontal scroll position included) and the caret and selection never move for it.
// Each displayed line (with word wrap, each wrapped row) is coloured by ColorLine
// (MemoLineColors.h) with its 1-based number; runs of equal colours are drawn as one text
// output, and only the columns in view are drawn and matched word by word. A line that would
// reach past the viewport's bottom is left in the background colour.
//
// Qt routes every drawing of the control (typing, scrolling, selecting with the mouse, the
// caret, a grab or render of the widget) through this one paint, into a double-buffered
// backing store: nothing uncoloured ever reaches the screen, so the view needs no locking of
// its window and no forced repaints around input.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    // Colour painting on; off at creation. Off, the view paints as the plain control.
    bool EnableColor() const { return enableColor_; }
    // Switches colour painting and repaints when it changed.
    void SetEnableColor(bool on);
    // The scheme the view paints with, shared with the list it came from, so that loading the
    // schemes again never frees it under the view; null for none (then only the selection is
    // coloured). The next paint uses it; the caller asks for the repaint.
    const std::shared_ptr<const TColorCoding>& ColorCoding() const { return colorCoding_; }
    void SetColorCoding(std::shared_ptr<const TColorCoding> scheme);

    // The vertical scroll bar stands at its maximum: the last line is in view (also when every
    // line fits).
    bool AtEnd() const;

    // Shows lines in place of the text (the caret goes to the start), a line longer than
    // kLongestViewLine as pieces of that length one under the other (ViewText): the control
    // lays each of its lines out whole, so that a piece is the most that any line in sight
    // costs to paint, to scroll along or to move the caret in, however long the line it comes
    // from. Returns the text given to the control.
    QString SetLines(const TLineList& lines);
    // The selected text with "\n" between lines and nothing between the pieces of one line.
    QString SelectedLinesText() const;

protected:
    // A view at its end before a change of its height (the window's layout, a hidden window
    // shown again) is at its new end after it; a view scrolled up keeps its first line.
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // A selection is copied and dragged as SelectedLinesText.
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Paints the lines that meet area into the off-screen image, then copies that part of it
    // to the viewport.
    void PaintColoured(const QRect& area);
    // Paints one displayed line whose layout stands at origin (viewport coordinates).
    void PaintLine(QPainter& painter, const QTextBlock& block, const QTextLine& line,
                   const QPointF& origin, int lineNo);
    // The caret shows in colour painting as the plain control shows it: while the view has the
    // focus and accepts keyboard input or selection, blinking.
    bool CaretWanted() const;
    // The line rule's result for the displayed line of block that starts at column start,
    // kept with the block until its text, the scheme or the view's colours change.
    TLineRuleResult LineRuleOf(const QTextBlock& block, const TLineToColor& in, int start);
    void RestartCaretBlink();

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
