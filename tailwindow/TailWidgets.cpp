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

namespace {

// The ellipsis that stands for what a pane leaves out.
const QChar kEllipsis(0x2026);
// A shortened text keeps at least this many of its characters (between kept parts, or the
// ellipsis stands alone); a part of at most twice as many is never shortened.
constexpr qsizetype kFewest = 5;

} // namespace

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
    ShortenRulesChanged();
}

void TStatusPane::setKeptStart(const QString& marker) {
    if (marker == keptStart_)
        return;
    keptStart_ = marker;
    ShortenRulesChanged();
}

void TStatusPane::setElideMode(Qt::TextElideMode mode) {
    if (mode == elideMode_)
        return;
    elideMode_ = mode;
    ShortenRulesChanged();
}

void TStatusPane::ShortenRulesChanged() {
    drawn_.room = -1;
    updateGeometry();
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

TStatusPane::TParts TStatusPane::Split(const QString& whole) const {
    // The kept start ends after the first occurrence of its marker, the kept end begins at the
    // last occurrence of its own; the part between them may be shortened.
    qsizetype from = 0;
    if (!keptStart_.isEmpty()) {
        const qsizetype at = whole.indexOf(keptStart_);
        if (at >= 0)
            from = at + keptStart_.size();
    }
    qsizetype to = whole.size();
    if (!keptEnd_.isEmpty()) {
        const qsizetype at = whole.lastIndexOf(keptEnd_);
        if (at >= from)
            to = at;
    }
    return {whole.left(from), whole.mid(from, to - from), whole.mid(to)};
}

QString TStatusPane::ShortestForm(const QString& whole) const {
    const TParts parts = Split(whole);
    if (parts.middle.size() <= 2 * kFewest)
        return whole;
    // Between kept parts the ellipsis may stand alone; a text shortened whole keeps a few of its
    // characters.
    if (!parts.head.isEmpty() || !parts.tail.isEmpty())
        return parts.head + kEllipsis + parts.tail;
    switch (elideMode_) {
    case Qt::ElideLeft:
        return kEllipsis + whole.right(kFewest);
    case Qt::ElideMiddle:
        return whole.left(kFewest - kFewest / 2) + kEllipsis + whole.right(kFewest / 2);
    default:
        return whole.left(kFewest) + kEllipsis;
    }
}

QString TStatusPane::Shortened(const QString& whole, int room) const {
    const QFontMetrics metrics = fontMetrics();
    if (metrics.horizontalAdvance(whole) <= room)
        return whole;
    const TParts parts = Split(whole);
    const QString shortest = ShortestForm(whole);
    if ((parts.head.isEmpty() && parts.tail.isEmpty()) ||
        metrics.horizontalAdvance(shortest) > room)
        return metrics.elidedText(whole, elideMode_, room);
    const int left =
        room - metrics.horizontalAdvance(parts.head) - metrics.horizontalAdvance(parts.tail);
    // A few characters of the part between the kept ones would only look like noise.
    const QString middle = metrics.elidedText(parts.middle, elideMode_, left);
    if (middle.size() - 1 < kFewest)
        return shortest;
    return parts.head + middle + parts.tail;
}

int TStatusPane::Edges() const {
    return 2 * (frameWidth() + margin());
}

const QStaticText& TStatusPane::drawnText() const {
    const QString whole = QLabel::text();
    const int room = contentsRect().width() - 2 * margin();
    if (room == drawn_.room && whole == drawn_.text)
        return drawn_.drawn;
    const QString shown = Shortened(whole, room);
    drawn_.text = whole;
    drawn_.room = room;
    drawn_.shortened = shown;
    drawn_.drawn = QStaticText(shown);
    drawn_.drawn.setTextFormat(Qt::PlainText);
    drawn_.drawn.prepare(QTransform(), font());
    return drawn_.drawn;
}

QSize TStatusPane::sizeHint() const {
    const int whole = fontMetrics().horizontalAdvance(QLabel::text()) + Edges();
    return minimumSizeHint().expandedTo({std::max(whole, minimumWidth()), 0});
}

QSize TStatusPane::minimumSizeHint() const {
    // One line of the font in the frame: the height of any text the pane shows; the width of
    // the text's shortest form.
    const QFontMetrics metrics = fontMetrics();
    const int width = metrics.horizontalAdvance(ShortestForm(QLabel::text()));
    return {width + Edges(), metrics.height() + Edges()};
}

void TStatusPane::paintEvent(QPaintEvent* event) {
    // The frame is the label's; the text is drawn here, shortened to the pane, so QLabel's own
    // painting (which would draw the whole text) is passed over.
    QFrame::paintEvent(event); // NOLINT(bugprone-parent-virtual-call)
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
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString hint = toolTip();
        if (shownText() != QLabel::text()) {
            QToolTip::showText(help->globalPos(),
                               hint.isEmpty() ? QLabel::text() : QLabel::text() + u'\n' + hint,
                               this);
            return true;
        }
        if (hint.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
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
