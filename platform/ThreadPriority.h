// Thread priorities on Linux: a QThread priority becomes a nice value (or the idle scheduling
// class) of the calling thread only, since Qt's priorities do nothing under SCHED_OTHER.
#pragma once

#include <QThread>

namespace wexlo {

// The nice value that stands for a priority: idle and lowest +15, low +5, normal 0, high -5,
// highest -10, time-critical -15. Inherit counts as normal.
int NiceValueForPriority(QThread::Priority priority);

// Gives the calling thread (not the process) the nice value of priority; IdlePriority also asks
// for the SCHED_IDLE class. Raising needs a privilege: when the system refuses, the thread goes
// back to normal (nice 0, when even that is allowed) and false is returned. Never throws.
bool SetCurrentThreadPriority(QThread::Priority priority) noexcept;

// The nice value of the calling thread.
int CurrentThreadNiceValue() noexcept;

} // namespace wexlo
