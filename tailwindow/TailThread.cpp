#include "tailwindow/TailThread.h"

#include "platform/ThreadPriority.h"
#include "settings/uParamFiles.h"
#include "tailwindow/fTail.h"

namespace wexlo {

QThread::Priority ThreadPriorityOf(int threadPrio) {
    if (threadPrio < 1 || threadPrio > static_cast<int>(ThreadPriorityValues.size()))
        return QThread::NormalPriority;
    return ThreadPriorityValues[static_cast<std::size_t>(threadPrio - 1)];
}

TTailThread::TTailThread(TFormTail* form, QThread::Priority threadPriority)
    : mainForm(form), priority_(threadPriority) {
    setObjectName(QStringLiteral("TTailThread"));
}

void TTailThread::Execute() {
    // Qt's own priorities do nothing for ordinary threads on Linux; the nice value of this
    // thread does.
    priorityApplied_ = SetCurrentThreadPriority(priority_);
    try {
        mainForm->DoWexlo(true, this);
    } catch (...) {
    }
}

} // namespace wexlo
