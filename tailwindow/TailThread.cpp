#include "tailwindow/TailThread.h"

#include "engine/TailTick.h"
#include "engine/TailingState.h"
#include "platform/ThreadPriority.h"
#include "settings/uParamFiles.h"

namespace wexlo {

QThread::Priority ThreadPriorityOf(int threadPrio) {
    if (threadPrio < 1 || threadPrio > static_cast<int>(ThreadPriorityValues.size()))
        return QThread::NormalPriority;
    return ThreadPriorityValues[static_cast<std::size_t>(threadPrio - 1)];
}

TTailThread::TTailThread(std::unique_ptr<TTickPass> pass, TTailingState& tailing,
                         QThread::Priority threadPriority)
    : pass_(std::move(pass)), tailing_(tailing), priority_(threadPriority) {
    setObjectName(QStringLiteral("TTailThread"));
}

TTailThread::~TTailThread() = default;

void TTailThread::Execute() {
    // Qt's own priorities do nothing for ordinary threads on Linux; the nice value of this
    // thread does.
    priorityApplied_ = SetCurrentThreadPriority(priority_);
    try {
        pass_->Run();
        pass_.reset();
    } catch (...) {
    }
    tailing_.EndTick();
}

} // namespace wexlo
