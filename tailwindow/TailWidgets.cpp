#include "tailwindow/TailWidgets.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace wexlo {

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

TPathPanel::TPathPanel(QWidget* parent) : QFrame(parent) {}

void TPathPanel::setNames(const QString& alias, const QString& logicFn) {
    if (alias == alias_ && logicFn == logicFn_)
        return;
    alias_ = alias;
    logicFn_ = logicFn;
    update();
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
