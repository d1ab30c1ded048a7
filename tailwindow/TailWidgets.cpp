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
    text_ = text;
    passing_.stop();
    showNow(text);
}

void TStatusPane::setPassingText(const QString& text, int holdMs) {
    text_ = text;
    if (text == QLabel::text()) {
        passing_.stop();
        return;
    }
    // The wait runs from the first text not shown yet: a stream of texts shows one each holdMs.
    if (!passing_.isActive())
        passing_.start(std::max(0, holdMs), this);
}

void TStatusPane::timerEvent(QTimerEvent* event) {
    if (event->timerId() != passing_.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    passing_.stop();
    showNow(text_);
}

void TStatusPane::showNow(const QString& text) {
    if (text != QLabel::text())
        QLabel::setText(text);
}

void TStatusPane::setKeptEnd(const QString& marker) {
    if (marker == keptEnd_)
        return;
    keptEnd_ = marker;
    drawn_.room = -1;
    update();
}

void TStatusPane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        drawn_.room = -1;
    QLabel::changeEvent(event);
}

QString TStatusPane::shownText() const {
    drawnText();
    return drawn_.shortened;
}

const QStaticText& TStatusPane::drawnText() const {
    const QString whole = QLabel::text();
    const int room = contentsRect().width() - 2 * margin();
    if (room == drawn_.room && whole == drawn_.text)
        return drawn_.drawn;
    const QFontMetrics metrics = fontMetrics();
    QString shown = whole;
    if (metrics.horizontalAdvance(whole) > room) {
        const qsizetype at = keptEnd_.isEmpty() ? -1 : whole.lastIndexOf(keptEnd_);
        shown.clear();
        if (at > 0) {
            const QString end = whole.mid(at);
            const QString head = metrics.elidedText(whole.left(at), Qt::ElideRight,
                                                    room - metrics.horizontalAdvance(end));
            if (!head.isEmpty())
                shown = head + end;
        }
        if (shown.isEmpty())
            shown = metrics.elidedText(whole, Qt::ElideRight, room);
    }
    drawn_.text = whole;
    drawn_.room = room;
    drawn_.shortened = shown;
    drawn_.drawn = QStaticText(shown);
    drawn_.drawn.setTextFormat(Qt::PlainText);
    drawn_.drawn.prepare(QTransform(), font());
    return drawn_.drawn;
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
    const QStaticText& drawn = drawnText();
    if (drawn.text().isEmpty())
        return;
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QSize size = drawn.size().toSize();
    const QRect place = QStyle::alignedRect(layoutDirection(), alignment(), size, area);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.setClipRect(area);
    painter.drawStaticText(place.topLeft(), drawn);
}

bool TStatusPane::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (shownText() != QLabel::text())
            QToolTip::showText(help->globalPos(), QLabel::text(), this);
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
