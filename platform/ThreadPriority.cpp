/*
 * Maps QThread priorities to nice values and applies them to the calling thread alone, using its
 * kernel thread id with setpriority. SetCurrentThreadPriority first moves the thread into or out
 * of the SCHED_IDLE class, then sets the nice value from NiceValueForPriority. Any refusal leaves
 * the thread at nice 0 and returns false.
 */
#include "platform/ThreadPriority.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace wexlo {

namespace {

// The thread id that setpriority(PRIO_PROCESS, ...) takes to act on one thread only.
id_t currentThreadId() {
    return static_cast<id_t>(::syscall(SYS_gettid));
}

bool setNice(int value) {
    return ::setpriority(PRIO_PROCESS, currentThreadId(), value) == 0;
}

bool setPolicy(int policy) {
    sched_param param{};
    param.sched_priority = 0;
    return ::sched_setscheduler(0, policy, &param) == 0;
}

} // namespace

int NiceValueForPriority(QThread::Priority priority) {
    switch (priority) {
    case QThread::IdlePriority:
    case QThread::LowestPriority:
        return 15;
    case QThread::LowPriority:
        return 5;
    case QThread::HighPriority:
        return -5;
    case QThread::HighestPriority:
        return -10;
    case QThread::TimeCriticalPriority:
        return -15;
    case QThread::NormalPriority:
    case QThread::InheritPriority:
        break;
    }
    return 0;
}

bool SetCurrentThreadPriority(QThread::Priority priority) noexcept {
    // sched_setscheduler(0, ...) acts on the calling thread on Linux.
    const int policy = sched_getscheduler(0);
    if (priority == QThread::IdlePriority) {
        if (policy != SCHED_IDLE && !setPolicy(SCHED_IDLE)) {
            setNice(0);
            return false;
        }
    } else if (policy == SCHED_IDLE && !setPolicy(SCHED_OTHER)) {
        return false;
    }
    if (setNice(NiceValueForPriority(priority))) {
        return true;
    }
    setNice(0);
    return false;
}

int CurrentThreadNiceValue() noexcept {
    // getpriority may return -1 as a real nice value, so errno is cleared first and checked to
    // tell an error from nice -1; an error reads as 0.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, currentThreadId());
    return errno == 0 ? value : 0;
}

} // namespace wexlo
