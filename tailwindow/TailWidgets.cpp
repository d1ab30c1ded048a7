#include "tailwindow/TailWidgets.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace wexlo {

bool TMemo::AtEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void TMemo::resizeEvent(QResizeEvent* event) {
    // The scroll range follows the new height in the base class.
    const bool atEnd = AtEnd();
    QPlainTextEdit::resizeEvent(event);
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TMemo::showEvent(QShowEvent* event) {
    const bool atEnd = AtEnd();
    QPlainTextEdit::showEvent(event);
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

TPathPanel::TPathPanel(QWidget* parent) : QFrame(parent) {}

void TPathPanel::setNames(const QString& alias, const QString& logicFn) {
    if (alias == alias_ && logicFn == logicFn_)
        return;
    alias_ = alias;
    logicFn_ = logicFn;
    update();
}

QSize TPathPanel::sizeHint() const {
    // A line edit's own rule: the font's height, one pixel above and below, and the frame.
    const QFontMetrics metrics(font());
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int height = std::max(metrics.height(), 14) + 2 + 2 * frame;
    return {metrics.horizontalAdvance(u'x') * 17 + 4 + 2 * frame, height};
}

QSize TPathPanel::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void TPathPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    QRect area = rect().adjusted(2, 2, -2, -2);
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    if (!alias_.isEmpty()) {
        const QString head = alias_ + QStringLiteral(" - ");
        painter.setPen(QColor(0x00, 0x80, 0x00));
        painter.drawText(area, Qt::AlignVCenter | Qt::TextSingleLine, head);
        area.setLeft(area.left() + metrics.horizontalAdvance(head));
    }
    painter.setPen(Qt::black);
    // Drawn without Qt::TextShowMnemonic, so "&" shows as itself.
    painter.drawText(area, Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(logicFn_, Qt::ElideRight, area.width()));
}

TStatusPane::TStatusPane(QWidget* parent) : QLabel(parent) {}

void TStatusPane::setText(const QString& text) {
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
}

void TStatusPane::setKeptEnd(const QString& marker) {
    if (marker == keptEnd_)
        return;
    keptEnd_ = marker;
    update();
}

QString TStatusPane::shownText() const {
    const QString whole = text();
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width() - 2 * margin();
    if (metrics.horizontalAdvance(whole) <= room)
        return whole;
    const qsizetype at = keptEnd_.isEmpty() ? -1 : whole.lastIndexOf(keptEnd_);
    if (at > 0) {
        const QString end = whole.mid(at);
        const QString head = metrics.elidedText(whole.left(at), Qt::ElideRight,
                                                room - metrics.horizontalAdvance(end));
        if (!head.isEmpty())
            return head + end;
    }
    return metrics.elidedText(whole, Qt::ElideRight, room);
}

QSize TStatusPane::sizeHint() const {
    return minimumSizeHint().expandedTo({minimumWidth(), 0});
}

QSize TStatusPane::minimumSizeHint() const {
    // One line of the font in the frame: the height of any text the pane shows.
    const int edge = 2 * (frameWidth() + margin());
    return {edge, fontMetrics().height() + edge};
}

void TStatusPane::paintEvent(QPaintEvent* event) {
    // The frame is the label's; the text is drawn here, shortened to the pane.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

bool TStatusPane::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (shownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void TStatusPane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && releaseEndsDoubleClick_) {
        releaseEndsDoubleClick_ = false;
    } else if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    } else if (event->button() == Qt::RightButton && popup_) {
        popup_->popup(event->globalPosition().toPoint());
    }
    QLabel::mouseReleaseEvent(event);
}

void TStatusPane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        releaseEndsDoubleClick_ = true;
        emit doubleClicked();
    }
    QLabel::mouseDoubleClickEvent(event);
}

} // namespace wexlo
