#include "tailwindow/TailThread.h"

#include "engine/TailTick.h"
#include "engine/TailingState.h"
#include "platform/ThreadPriority.h"
#include "settings/uParamFiles.h"

namespace wexlo {

namespace {

// Qt starts this thread and joins it through its own wait condition, and the ThreadSanitizer run
// leaves Qt's calls unchecked (tests/tsan/qt.supp): the hand-over of a pass under mutex_ tells the
// sanitizer itself that the two threads take turns. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void handOverAcquire(void* at) {
    __tsan_acquire(at);
}
void handOverRelease(void* at) {
    __tsan_release(at);
}
#else
void handOverAcquire(void*) {}
void handOverRelease(void*) {}
#endif

} // namespace

QThread::Priority ThreadPriorityOf(int threadPrio) {
    if (threadPrio < 1 || threadPrio > static_cast<int>(ThreadPriorityValues.size()))
        return QThread::NormalPriority;
    return ThreadPriorityValues[static_cast<std::size_t>(threadPrio - 1)];
}

TTailThread::TTailThread(TTailingState& tailing, QThread::Priority threadPriority)
    : tailing_(tailing), priority_(threadPriority) {
    setObjectName(QStringLiteral("TTailThread"));
}

TTailThread::~TTailThread() {
    Finish();
    wait();
}

void TTailThread::RunPass(std::unique_ptr<TTickPass> pass) {
    {
        const std::lock_guard lock(mutex_);
        next_ = std::move(pass);
        handOverRelease(&next_);
    }
    wake_.notify_one();
}

void TTailThread::Finish() {
    {
        const std::lock_guard lock(mutex_);
        finish_ = true;
        handOverRelease(&next_);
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
                handOverAcquire(&next_);
                return next_ || finish_;
            });
            if (!next_)
                return;
            pass = std::move(next_);
        }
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
