/*
 * Reports when the view shows a new last line. An event filter on the viewport answers each paint
 * with a zero-delay timer, so Report() runs once that paint has been handled. Report() writes a
 * monotonic timestamp, the line count and the last line to standard error whenever the count or
 * the text differs from the last report. The filter is the view's child, so the view deletes it.
 */
#include "app/PaintReport.h"

#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace wexlo {

namespace {

// Looks at the view once the event loop has finished each paint of it.
class TPaintReport : public QObject {
public:
    explicit TPaintReport(TMemo& view) : QObject(&view), view_(view) {
        view_.viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { Report(); });
        return false;
    }

private:
    void Report() {
        const TLineList& lines = view_.Lines();
        const LineCount count = lines.size();
        // Nothing is reported for an empty list, or until lastPaintedLine() equals endIndex() - 1.
        if (lines.isEmpty() || view_.lastPaintedLine() != lines.endIndex() - LineCount(1))
            return;
        const QString last = lines.last();
        if (count == reportedCount_ && last == reportedLine_)
            return;
        reportedCount_ = count;
        reportedLine_ = last;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Seconds and nanoseconds merge into one nanosecond count: 2 s and 5 ns give 2000000005.
        std::fprintf(stderr, "wexlo-painted %lld %lld %s\n",
                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                     static_cast<long long>(QtSize(count)), last.toUtf8().constData());
        std::fflush(stderr);
    }

    TMemo& view_;
    LineCount reportedCount_{-1};
    QString reportedLine_;
};

} // namespace

void ReportPaintedLastLines(TFormTail& window) {
    if (qEnvironmentVariableIsEmpty("WEXLO_PAINT_REPORT"))
        return;
    if (auto* view = window.findChild<TMemo*>(QStringLiteral("MemoTailColor")))
        new TPaintReport(*view); // owned by the view
}

} // namespace wexlo
