// The worker thread of one tick of the main window.
#pragma once

#include <QThread>

namespace wexlo {

class TFormTail;

// Runs one tick of mainForm's tail routine in worker mode, then ends; never reused. The window
// that made it joins and frees it (at its next tick or its stop), so it never outlives the
// window. Any error that reaches Execute is dropped.
class TTailThread : public QThread {
    Q_OBJECT

public:
    // threadPriority: the priority the tick runs with (normal when the system refuses it).
    TTailThread(TFormTail* form, QThread::Priority threadPriority);

    TFormTail* mainForm = nullptr;

    // True when the thread got the priority it was made with.
    bool PriorityApplied() const { return priorityApplied_; }

protected:
    void run() override { Execute(); }

private:
    void Execute();

    QThread::Priority priority_;
    bool priorityApplied_ = false;
};

// The thread priority of a THREADPrio value (1 to 7: idle to time-critical); normal for any
// other value.
QThread::Priority ThreadPriorityOf(int threadPrio);

} // namespace wexlo
