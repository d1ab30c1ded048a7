// The text view as assistive tools see it: a read-only multi-line text, as the plain text
// control reports it, whose text, caret, selection and character places come from its lines.
#include "tailwindow/TailWidgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <new>

namespace wexlo {

namespace {

// The most text handed out at once; a larger view's text is read in ranges.
constexpr qsizetype kLargestText = qsizetype{1} << 20;

// The character offsets of lines' text: its units and one "\n" between two lines.
qsizetype textCount(const TLineList& lines) {
    return lines.isEmpty() ? 0 : QtSize(lines.chars()) + QtSize(lines.size()) - 1;
}

TTextPos posOfOffset(const TLineList& lines, qsizetype offset) {
    if (lines.isEmpty())
        return {};
    offset = std::clamp<qsizetype>(offset, 0, textCount(lines));
    const LineIndex line = lines.lineOfUnit(UnitCount(offset), UnitCount(1));
    const qsizetype into = offset - QtSize(lines.unitsBefore(line)) - QtIndex(line);
    return {line, std::min(lines.endColumn(line), Column(into))};
}

// The text of lines from offset from on, its first kLargestText units at most.
QString textFrom(const TLineList& lines, qsizetype from) {
    const qsizetype count = textCount(lines);
    if (from >= count)
        return {};
    const TTextPos a = posOfOffset(lines, from);
    const TTextPos b = posOfOffset(lines, std::min(count, from + kLargestText));
    return lines.text(a.place(), b.place());
}

// A text for the tools, or an empty one when the memory for it cannot be had: the view goes on.
template <class Build> QString textOrEmpty(Build build) {
    try {
        return build();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

int clampedOffset(qsizetype offset) {
    return static_cast<int>(std::min<qsizetype>(offset, INT_MAX));
}

} // namespace

// Character offsets count every unit of the lines and one "\n" between two lines.
class TMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TMemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    TMemo* memo() const { return static_cast<TMemo*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectableText = true;
        s.multiLine = true;
        if (memo()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Value)
            return QAccessibleWidget::text(t);
        return textOrEmpty([&] {
            const TLineList& lines = memo()->Lines();
            if (Count() <= kLargestText)
                return lines.join(u'\n');
            // Too large to give whole: the lines in view.
            const LineIndex first = memo()->firstVisibleLine();
            const LineIndex last =
                std::min(lines.endIndex() - LineCount(1), first + LineCount(memo()->visibleRows()));
            return lines.text({first, kLineStart}, {last, lines.endColumn(last)});
        });
    }

    // --- QAccessibleTextInterface.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && memo()->hasSelection()) {
            *startOffset = Offset(memo()->selectionStart());
            *endOffset = Offset(memo()->selectionEnd());
        }
    }
    int selectionCount() const override { return memo()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            memo()->setCaret(memo()->caret());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0)
            memo()->setSelection(Pos(startOffset), Pos(endOffset));
    }
    int cursorPosition() const override { return Offset(memo()->caret()); }
    void setCursorPosition(int position) override { memo()->setCaret(Pos(position)); }

    QString text(int startOffset, int endOffset) const override {
        const qsizetype count = Count();
        const qsizetype from = std::clamp<qsizetype>(startOffset, 0, count);
        const qsizetype to = std::clamp<qsizetype>(endOffset, from, count);
        const TTextPos a = Pos(from);
        const TTextPos b = Pos(std::min(to, from + kLargestText));
        return textOrEmpty([&] { return memo()->Lines().text(a.place(), b.place()); });
    }

    int characterCount() const override {
        return static_cast<int>(std::min<qsizetype>(Count(), INT_MAX));
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override {
        const auto at = Boundaries(offset, type);
        *startOffset = static_cast<int>(at.first);
        *endOffset = static_cast<int>(at.second);
        return text(*startOffset, *endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override {
        const auto at = Boundaries(offset, type);
        if (at.first <= 0) {
            *startOffset = *endOffset = 0;
            return {};
        }
        return textAtOffset(static_cast<int>(at.first - 1), type, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override {
        const auto at = Boundaries(offset, type);
        // A line's unit ends before the "\n" that separates it from the next.
        const bool lines = type == QAccessible::LineBoundary ||
                           type == QAccessible::ParagraphBoundary ||
                           type == QAccessible::SentenceBoundary;
        const qsizetype next = std::max(at.second + (lines ? 1 : 0), at.first + 1);
        if (next >= Count()) {
            *startOffset = *endOffset = static_cast<int>(Count());
            return {};
        }
        return textAtOffset(static_cast<int>(next), type, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override {
        const TTextPos pos = Pos(offset);
        const QRect caret = memo()->cursorRect(pos);
        int width = memo()->fontMetrics().averageCharWidth();
        const TLineList& lines = memo()->Lines();
        if (!lines.isEmpty() && pos.col < lines.endColumn(pos.line)) {
            const QRect next = memo()->cursorRect({pos.line, pos.col + UnitCount(1)});
            if (next.top() == caret.top() && next.left() > caret.left())
                width = next.left() - caret.left();
        }
        const QPoint topLeft = memo()->viewport()->mapToGlobal(caret.topLeft());
        return {topLeft, QSize(width, caret.height())};
    }

    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = memo()->viewport()->mapFromGlobal(point);
        if (!memo()->viewport()->rect().contains(local))
            return -1;
        return Offset(memo()->positionAt(local));
    }

    void scrollToSubstring(int startIndex, int endIndex) override {
        memo()->EnsureVisible(Pos(endIndex));
        memo()->EnsureVisible(Pos(startIndex));
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    qsizetype Count() const { return textCount(memo()->Lines()); }
    int Offset(TTextPos pos) const {
        const TLineList& lines = memo()->Lines();
        if (lines.isEmpty())
            return 0;
        return static_cast<int>(std::min<qsizetype>(
            QtSize(lines.unitsBefore(pos.line)) + QtIndex(pos.line) + QtIndex(pos.col), INT_MAX));
    }
    TTextPos Pos(qsizetype offset) const { return posOfOffset(memo()->Lines(), offset); }

    // The unit of text of a boundary type that holds offset, as offsets [first, second); an
    // empty unit at offset when its line cannot be read for want of memory.
    std::pair<qsizetype, qsizetype> Boundaries(qsizetype offset,
                                               QAccessible::TextBoundaryType type) const {
        try {
            return UnitAt(offset, type);
        } catch (const std::bad_alloc&) {
            offset = std::clamp<qsizetype>(offset, 0, Count());
            return {offset, offset};
        }
    }
    std::pair<qsizetype, qsizetype> UnitAt(qsizetype offset,
                                           QAccessible::TextBoundaryType type) const {
        const TLineList& lines = memo()->Lines();
        const qsizetype count = Count();
        if (lines.isEmpty())
            return {0, 0};
        offset = std::clamp<qsizetype>(offset, 0, count);
        const TTextPos pos = Pos(offset);
        const qsizetype col = QtIndex(pos.col);
        const qsizetype lineStart = offset - col;
        const qsizetype length = QtSize(lines.length(pos.line));
        switch (type) {
        case QAccessible::CharBoundary: {
            if (offset >= count)
                return {count, count};
            if (col >= length)
                return {offset, offset + 1};
            const QString line = lines.at(pos.line);
            const bool pair = line[col].isHighSurrogate() && col + 1 < line.size();
            return {offset, offset + (pair ? 2 : 1)};
        }
        case QAccessible::WordBoundary: {
            const QString line = lines.at(pos.line);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Word, line);
            finder.setPosition(col);
            qsizetype from = finder.isAtBoundary() ? col : finder.toPreviousBoundary();
            finder.setPosition(col);
            qsizetype to = finder.toNextBoundary();
            from = std::max<qsizetype>(0, from);
            to = to < 0 ? length : to;
            if (col >= length)
                return {offset, std::min(count, offset + 1)};
            return {lineStart + from, lineStart + to};
        }
        case QAccessible::NoBoundary:
            return {0, count};
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary:
        case QAccessible::LineBoundary:
        default:
            return {lineStart, lineStart + length};
        }
    }
};

namespace {

QAccessibleInterface* memoAccessible(const QString& className, QObject* object) {
    if (object && object->isWidgetType() && className == QLatin1String("wexlo::TMemo"))
        return new TMemoAccessible(static_cast<TMemo*>(object));
    return nullptr;
}

} // namespace

void InstallMemoAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(memoAccessible);
        return true;
    }();
    (void)installed;
}

// As the plain text control tells them: an insertion, a removal, or an update that removes the
// old text and inserts the new. A text longer than kLargestText units is told by its first
// kLargestText units (a tool reads the rest in ranges), so that a change of a huge view builds
// no more than that.
void TMemo::NotifyTextChanged(const TLineList& before) {
    if (!QAccessible::isActive() || lines_.sharesWith(before) ||
        !QAccessible::queryAccessibleInterface(this))
        return;
    try {
        if (lines_.extends(before)) {
            // The lines after before's, with the break before them.
            const qsizetype at = textCount(before);
            const QString inserted = textFrom(lines_, at);
            if (inserted.isEmpty() && lines_.size() == before.size())
                return;
            QAccessibleTextInsertEvent event(this, clampedOffset(at), inserted);
            QAccessible::updateAccessibility(&event);
            return;
        }
        const QString removed = textFrom(before, 0);
        const QString inserted = textFrom(lines_, 0);
        if (removed.isEmpty() && inserted.isEmpty())
            return;
        if (removed.isEmpty()) {
            QAccessibleTextInsertEvent event(this, 0, inserted);
            QAccessible::updateAccessibility(&event);
        } else if (inserted.isEmpty()) {
            QAccessibleTextRemoveEvent event(this, 0, removed);
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextUpdateEvent event(this, 0, removed, inserted);
            QAccessible::updateAccessibility(&event);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the tools are told nothing and read the text when they ask.
    }
}

void TMemo::NotifyAccessible(bool caret, bool selection) {
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this);
    QAccessibleTextInterface* textInterface = self ? self->textInterface() : nullptr;
    if (!textInterface)
        return;
    if (caret) {
        QAccessibleTextCursorEvent event(this, textInterface->cursorPosition());
        QAccessible::updateAccessibility(&event);
    }
    if (selection) {
        int from = 0;
        int to = 0;
        textInterface->selection(0, &from, &to);
        QAccessibleTextSelectionEvent event(this, from, to);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace wexlo
