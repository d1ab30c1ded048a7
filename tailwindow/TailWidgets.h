// Widgets of the main window that the standard Qt widgets do not provide as they are.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>

#include "util/VantuReverseDns.h"

class QMenu;

namespace wexlo {

// The text view of the main window. For now a plain read-only multi-line view; colour painting
// by a colour-coding scheme is switched by EnableColor.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);

    // Colour painting on; false at creation.
    bool EnableColor = false;

    // The vertical scroll bar stands at its maximum: the last line is in view (also when every
    // line fits).
    bool AtEnd() const;

protected:
    // A view at its end before a change of its height (the window's layout, a hidden window
    // shown again) is at its new end after it; a view scrolled up keeps its first line.
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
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
// A text wider than the pane is drawn shortened at its end by an ellipsis, before the kept end
// when the text holds it; text() stays the whole text, and the tooltip shows it while it is
// shortened, when the pane has no hint of its own. The pane's minimum width is what is set
// (the frame alone otherwise), so that a layout may shorten its text. Its size hint is that
// width and one line's height, whatever the text: a new text repaints the pane and never asks
// its layout for room.
class TStatusPane : public QLabel {
    Q_OBJECT

public:
    explicit TStatusPane(QWidget* parent = nullptr);

    // Shows text; a text equal to the shown one changes nothing and repaints nothing.
    void setText(const QString& text);

    // The text's part from the last occurrence of marker on is never shortened; empty for none.
    void setKeptEnd(const QString& marker);
    // The text as the pane draws it at its present width.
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

private:
    QMenu* popup_ = nullptr;
    QString keptEnd_;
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
