// A large selection of the view copied, offscreen: built on a worker thread while the window
// goes on answering, then on the application's clipboard with exactly the selected text; a new
// copy supersedes one still building, the view may go meanwhile, and running out of memory ends
// as for a copy built at once.
#include "support/MemoHost.h"
#include "support/MemoTextPos.h"
#include "support/StrongIntChecks.h"
#include "tailwindow/TailWidgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace wexlo {
namespace {

// Line i of the big view: ASCII mostly, now and then a character of two, three or four bytes.
QString copyLine(qsizetype i) {
    QString line = QStringLiteral("%1 2026-12-16 10:00:00 INFO request handled by the upstream "
                                  "service at 10.1.2.3 in %2 ms")
                       .arg(i)
                       .arg(i % 997);
    if (i % 11 == 0)
        line += QStringLiteral(" caf\u00e9 \u20ac");
    if (i % 13 == 0)
        line += QString::fromUcs4(U"\U0001F600");
    return line;
}

// Enough lines that copying them all goes to the worker.
constexpr qsizetype kLines = 100000;

// Holds the copies' workers before they build while it is shut, and counts the ones that are
// done.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool shut = false;
    int started = 0;
    int done = 0;

    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        shut = false;
        changed.notify_all();
    }
    void close() {
        std::lock_guard<std::mutex> lock(mutex);
        shut = true;
    }
    // Waits until n workers are done; false when the hang guard ran out.
    bool waitDone(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return done >= n; });
    }
    bool waitStarted(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return started >= n; });
    }
    static void hook(bool finished);
};

Gate gate;

void Gate::hook(bool finished) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    if (finished) {
        ++gate.done;
    } else {
        ++gate.started;
        gate.changed.notify_all();
        gate.changed.wait(lock, [] { return !gate.shut; });
    }
    gate.changed.notify_all();
}

// Spins the event loop until done() holds; false when the hang guard ran out.
bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer guard(60000);
    while (!done()) {
        if (guard.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

QByteArray clipboardBytes() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data ? data->data(QStringLiteral("text/plain")) : QByteArray();
}

class MemoCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::MemoHost placed;
        placed.place(host, QSize(480, 300));
        view = placed.view;
        for (qsizetype i = 0; i < kLines; ++i) {
            source.append(copyLine(i));
            lines.append(source.last());
        }
        view->SetLines(lines);
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        QCoreApplication::processEvents();
        TMemo::SetCopyBuildHookForTesting(&Gate::hook);
    }
    void TearDown() override {
        gate.open();
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.started = gate.done = 0;
        }
        TMemo::SetCopyBuildHookForTesting(nullptr);
    }

    // The text from from to to, built from the lines as they were given.
    QString expected(TTextPos from, TTextPos to) const {
        if (to < from)
            std::swap(from, to);
        const auto line = [&](LineIndex i) { return source[QtIndex(i)]; };
        if (from.line == to.line)
            return line(from.line).mid(QtIndex(from.col), QtSize(to.col - from.col));
        QString out = line(from.line).mid(QtIndex(from.col));
        for (LineIndex i : PositionRange(from.line + LineCount(1), to.line))
            out += u'\n' + line(i);
        return out + u'\n' + line(to.line).left(QtIndex(to.col));
    }
    // Copies the selection from anchor to caret, which must go to the worker.
    void copyLarge(TTextPos anchor, TTextPos caret) {
        view->setSelection(anchor, caret);
        view->copy();
        ASSERT_TRUE(view->CopyInFlight());
    }

    QStringList source;
    TLineList lines;
    QWidget host;
    TMemo* view = nullptr;
};

// The whole text and parts of it from within lines (a four-byte character cut at neither
// end), selected forwards and backwards.
TEST_F(MemoCopyTest, ALargeSelectionEndsOnTheClipboardAsSelected) {
    struct Case {
        TTextPos anchor;
        TTextPos caret;
    };
    const TTextPos end = TextPos(kLines - 1, source.last().size());
    const Case cases[] = {
        {TextPos(0, 0), end},
        {end, TextPos(0, 0)},
        {TextPos(26, 7), TextPos(kLines - 40, 31)},
        {TextPos(kLines - 40, 31), TextPos(26, 7)},
        {TextPos(13, source[13].size() - 2), TextPos(kLines - 14, 5)},
    };
    for (const Case& c : cases) {
        const QString want = expected(c.anchor, c.caret);
        ASSERT_GT(want.size(), TMemo::kBackgroundCopyUnits);
        QSignalSpy changed(QApplication::clipboard(), &QClipboard::dataChanged);
        copyLarge(c.anchor, c.caret);
        ASSERT_TRUE(waitUntil([&] { return !view->CopyInFlight(); }));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(clipboardBytes() == want.toUtf8())
            << QtIndex(c.anchor.line) << ':' << QtIndex(c.anchor.col) << " to "
            << QtIndex(c.caret.line) << ':' << QtIndex(c.caret.col);
        EXPECT_TRUE(QApplication::clipboard()->text() == want);
    }
}

// While the worker builds, the event loop runs: a timer fires, lines are appended to the view, a
// click takes the selection away. The copy is the selection as it stood at the copy.
TEST_F(MemoCopyTest, TheWindowAnswersWhileACopyIsBuilt) {
    gate.close();
    const TTextPos end = TextPos(kLines - 1, source.last().size());
    copyLarge(TextPos(0, 3), end);
    ASSERT_TRUE(gate.waitStarted(1));
    bool fired = false;
    QTimer::singleShot(0, view, [&] { fired = true; });
    ASSERT_TRUE(waitUntil([&] { return fired; }));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    EXPECT_FALSE(view->hasSelection());
    view->appendLine(QStringLiteral("appended while the copy is built"));
    EXPECT_EQ(clipboardBytes(), QByteArray("kept"));
    EXPECT_TRUE(view->CopyInFlight());

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !view->CopyInFlight(); }));
    EXPECT_TRUE(QApplication::clipboard()->text() == expected(TextPos(0, 3), end));
}

// The view destroyed while its copy builds, or once the copy is built but not yet handed
// over: nothing reaches the clipboard, and nothing is touched after it is gone.
TEST_F(MemoCopyTest, DestroyingTheViewWhileACopyBuildsIsSafe) {
    for (const bool built : {false, true}) {
        if (!view) {
            view = new TMemo(&host);
            view->SetLines(lines);
            view->show();
        }
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.started = gate.done = 0;
        }
        gate.close();
        copyLarge(TextPos(0, 0), TextPos(kLines - 1, 4));
        ASSERT_TRUE(gate.waitStarted(1));
        if (built) {
            gate.open();
            ASSERT_TRUE(gate.waitDone(1));
        }
        delete view;
        view = nullptr;
        gate.open();
        ASSERT_TRUE(gate.waitDone(1));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(clipboardBytes(), QByteArray("kept")) << built;
    }
}

// A copy made while another is still built supersedes it: the older one's text never reaches
// the clipboard, whether the new one is large or small.
TEST_F(MemoCopyTest, ANewCopySupersedesOneStillBuilding) {
    for (const bool large : {true, false}) {
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.started = gate.done = 0;
        }
        gate.close();
        copyLarge(TextPos(0, 0), TextPos(kLines - 1, 4));
        ASSERT_TRUE(gate.waitStarted(1));
        QSignalSpy changed(QApplication::clipboard(), &QClipboard::dataChanged);
        const TTextPos anchor = large ? TextPos(kLines - 2, 9) : TextPos(5, 2);
        const TTextPos caret = large ? TextPos(1, 1) : TextPos(8, 4);
        view->setSelection(anchor, caret);
        view->copy();
        EXPECT_EQ(view->CopyInFlight(), large);
        gate.open();
        ASSERT_TRUE(gate.waitDone(large ? 2 : 1));
        ASSERT_TRUE(waitUntil([&] { return !view->CopyInFlight(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(changed.count(), 1) << large;
        EXPECT_TRUE(QApplication::clipboard()->text() == expected(anchor, caret)) << large;
    }
}

// Out of memory on the worker, the clipboard stays as it was and the view says so, as when a
// copy built at once runs out.
TEST_F(MemoCopyTest, OutOfMemoryInTheWorkerLeavesTheClipboard) {
    QSignalSpy outOfMemory(view, &TMemo::textOutOfMemory);
    TLineList::SetTextLimitForTesting(TMemo::kBackgroundCopyUnits);
    copyLarge(TextPos(0, 0), TextPos(kLines - 1, 4));
    const bool ended = waitUntil([&] { return !view->CopyInFlight(); });
    TLineList::SetTextLimitForTesting(-1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(outOfMemory.count(), 1);
    EXPECT_EQ(clipboardBytes(), QByteArray("kept"));
    // And the next copy goes through.
    copyLarge(TextPos(0, 0), TextPos(kLines - 1, 4));
    ASSERT_TRUE(waitUntil([&] { return !view->CopyInFlight(); }));
    EXPECT_TRUE(QApplication::clipboard()->text() ==
                expected(TextPos(0, 0), TextPos(kLines - 1, 4)));
    EXPECT_EQ(outOfMemory.count(), 1);
}

} // namespace
} // namespace wexlo
