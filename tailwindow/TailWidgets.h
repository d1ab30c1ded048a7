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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString alias_;
    QString logicFn_;
};

// One pane of the status bar: a label that reports clicks, double-clicks and opens its popup
// menu on a right click. A double-click reports the click first, then the double-click.
class TStatusPane : public QLabel {
    Q_OBJECT

public:
    explicit TStatusPane(QWidget* parent = nullptr);

    // The menu opened by a right click (not owned); null for none.
    void setPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* popupMenu() const { return popup_; }

signals:
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QMenu* popup_ = nullptr;
    // The release that ends a double-click is no second click.
    bool releaseEndsDoubleClick_ = false;
};

// Shows the reverse-DNS resolver's state texts in a status pane; called on the UI thread.
class TRdnsPaneSink : public IReverseDNSStatus {
public:
    explicit TRdnsPaneSink(QLabel* pane) : pane_(pane) {}
    void ShowStatus(const QString& Text) override { pane_->setText(Text); }

private:
    QLabel* pane_;
};

} // namespace wexlo
