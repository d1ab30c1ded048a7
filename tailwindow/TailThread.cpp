/*
 * Runs the window's tick passes on a worker thread, one at a time. RunPass and Finish store a pass
 * or an end request under mutex_ and wake Execute. Execute sleeps until either arrives, runs the
 * pass outside the lock, then ends the tick and emits PassEnded. It returns once finish_ is set
 * and no pass is pending.
 */
#include "tailwindow/TailThread.h"

#include "engine/TailTick.h"
#include "engine/TailingState.h"
#include "platform/ThreadPriority.h"
#include "settings/uParamFiles.h"
#include "tailwindow/SanitizerHandOver.h"

namespace wexlo {

QThread::Priority ThreadPriorityOf(int threadPrio) {
    // 1 maps to index 0, so 0 or any value past the table's size gives NormalPriority.
    if (threadPrio < 1 || threadPrio > static_cast<int>(ThreadPriorityValues.size()))
        return QThread::NormalPriority;
    return ThreadPriorityValues[static_cast<std::size_t>(threadPrio - 1)];
}

TTailThread::TTailThread(TTailingState& tailing, QThread::Priority threadPriority)
    : tailing_(tailing), priority_(threadPriority) {
    setObjectName(QStringLiteral("TTailThread"));
}

TTailThread::~TTailThread() {
    // Without Finish first, wait() would block forever on the sleeping loop.
    Finish();
    wait();
}

void TTailThread::RunPass(std::unique_ptr<TTickPass> pass) {
    {
        const std::lock_guard lock(mutex_);
        // A pass still waiting here is replaced and destroyed without running.
        next_ = std::move(pass);
        SanitizerRelease(&next_);
    }
    wake_.notify_one();
}

void TTailThread::Finish() {
    {
        const std::lock_guard lock(mutex_);
        finish_ = true;
        SanitizerRelease(&next_);
    }
    wake_.notify_one();
}

void TTailThread::Execute() {
    // Qt's own priorities do nothing for ordinary threads on Linux; the nice value of this
    // thread does. A refused priority leaves the thread at the normal one.
    SetCurrentThreadPriority(priority_);
    for (;;) {
        std::unique_ptr<TTickPass> pass;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] {
                SanitizerAcquire(&next_);
                return next_ || finish_;
            });
            // Finish ends the loop only after any pending pass has been taken and run.
            if (!next_)
                return;
            pass = std::move(next_);
        }
        // Errors are swallowed so the tick still ends and PassEnded is still emitted.
        try {
            pass->Run();
        } catch (...) {
        }
        pass.reset();
        tailing_.EndTick();
        emit PassEnded();
    }
}

} // namespace wexlo
