// The text view's copy to the clipboard: a small selection built at once, a large one on a
// worker thread while the window goes on answering.
#include "tailwindow/SanitizerHandOver.h"
#include "tailwindow/TailMemoLayout.h"
#include "tailwindow/TailWidgets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace wexlo {

namespace {

std::atomic<void (*)(bool)> copyBuildHook{nullptr};

void callBuildHook(bool done) {
    if (void (*hook)(bool) = copyBuildHook.load())
        hook(done);
}

} // namespace

// A copy built on a worker thread, shared by the view and the worker; the last of the two to let
// go frees it. The worker owns the lines it reads (a copy of the view's, sharing their blocks):
// the view may change or drop its own meanwhile.
struct TMemo::TCopyJob {
    TLineList lines;
    TTextPos from;
    TTextPos to;
    // Set by the view when the copy is superseded or the view goes: the build gives up.
    std::atomic<bool> stop{false};
    // Written by the worker before it posts the hand-over, read by the view in it.
    QByteArray text;
    bool outOfMemory = false;
    std::mutex mutex;
    // The view that takes the text; null once it no longer does. The hand-over is posted while
    // the lock is held, so the view cannot go meanwhile.
    TMemo* receiver = nullptr;

    // Builds job's text and hands it to its view, on the worker thread.
    static void Build(const std::shared_ptr<TCopyJob>& job) {
        callBuildHook(false);
        try {
            job->text = job->lines.utf8Text(job->from.place(), job->to.place(), &job->stop);
        } catch (const std::bad_alloc&) {
            job->outOfMemory = true;
        }
        job->lines.clear();
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            // Qt's queued call is unseen by the sanitizer run; the order is told to it here.
            SanitizerRelease(&job->receiver);
            if (job->receiver && !job->stop.load())
                QMetaObject::invokeMethod(
                    job->receiver, [view = job->receiver, job] { view->CopyBuilt(job); },
                    Qt::QueuedConnection);
        }
        callBuildHook(true);
    }
};

void TMemo::SetCopyBuildHookForTesting(void (*hook)(bool)) {
    copyBuildHook.store(hook);
}

void TMemo::copy() {
    if (!hasSelection())
        return;
    AbandonCopy();
    const TTextPos from = selectionStart();
    const TTextPos to = selectionEnd();
    try {
        // The units of the selected text, a "\n" between two lines.
        const UnitCount units = (lines_.unitsBefore(to.line) + (to.col - kLineStart)) -
                                (lines_.unitsBefore(from.line) + (from.col - kLineStart)) +
                                UnitCount(QtSize(to.line - from.line));
        if (QtSize(units) > kBackgroundCopyUnits) {
            CopyInBackground(from, to);
            return;
        }
        std::unique_ptr<QMimeData> data = ClipboardTextData(selectedUtf8());
        QGuiApplication::clipboard()->setMimeData(data.release());
    } catch (const std::bad_alloc&) {
        emit textOutOfMemory();
    }
}

void TMemo::CopyInBackground(TTextPos from, TTextPos to) {
    auto job = std::make_shared<TCopyJob>();
    job->lines = lines_;
    job->from = from;
    job->to = to;
    job->receiver = this;
    try {
        std::thread([job] { TCopyJob::Build(job); }).detach();
    } catch (const std::system_error&) {
        // No thread to build it on: built here, as a small copy is.
        job->receiver = nullptr;
        std::unique_ptr<QMimeData> data =
            ClipboardTextData(lines_.utf8Text(from.place(), to.place()));
        QGuiApplication::clipboard()->setMimeData(data.release());
        return;
    }
    copying_ = std::move(job);
}

void TMemo::AbandonCopy() {
    if (!copying_)
        return;
    copying_->stop.store(true);
    {
        std::lock_guard<std::mutex> lock(copying_->mutex);
        copying_->receiver = nullptr;
    }
    copying_.reset();
}

void TMemo::CopyBuilt(const std::shared_ptr<TCopyJob>& job) {
    if (copying_ != job)
        return;
    // The worker posted this after its last write to the job.
    SanitizerAcquire(&job->receiver);
    const std::shared_ptr<TCopyJob> built = std::exchange(copying_, nullptr);
    if (built->outOfMemory) {
        emit textOutOfMemory();
        return;
    }
    try {
        std::unique_ptr<QMimeData> data = ClipboardTextData(std::exchange(built->text, {}));
        QGuiApplication::clipboard()->setMimeData(data.release());
    } catch (const std::bad_alloc&) {
        emit textOutOfMemory();
    }
}

} // namespace wexlo
