// The worker thread of one tick of the main window.
#pragma once

#include <QThread>

#include <memory>

namespace wexlo {

class TTailingState;
class TTickPass;

// Runs one tick's read pass, then ends the tick in tailing; never reused. It holds the pass, not
// the window: the pass reaches the window only through its blocking hand-overs. The window that
// made it joins and frees it (at its next tick or its stop), so it never outlives the window.
// Any error that reaches it is dropped.
class TTailThread : public QThread {
    Q_OBJECT

public:
    // threadPriority: the priority the pass runs with (normal when the system refuses it).
    TTailThread(std::unique_ptr<TTickPass> pass, TTailingState& tailing,
                QThread::Priority threadPriority);
    ~TTailThread() override;

    // True when the thread got the priority it was made with.
    bool PriorityApplied() const { return priorityApplied_; }

protected:
    void run() override { Execute(); }

private:
    void Execute();

    std::unique_ptr<TTickPass> pass_;
    TTailingState& tailing_;
    QThread::Priority priority_;
    bool priorityApplied_ = false;
};

// The thread priority of a THREADPrio value (1 to 7: idle to time-critical); normal for any
// other value.
QThread::Priority ThreadPriorityOf(int threadPrio);

} // namespace wexlo
