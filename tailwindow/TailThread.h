// The worker thread of the main window's tailing.
#pragma once

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace wexlo {

class TTailingState;
class TTickPass;

// Runs the read passes of the window's ticks, one at a time, for as long as the window tails in
// worker mode: made for the first tick of a start, ended by the stop (or the window's
// destruction), and between passes asleep, costing nothing. After each pass it ends that tick in
// tailing, then says so (PassEnded). It holds the pass, not the window: the pass reaches the
// window only through its blocking hand-overs. Any error that reaches it is dropped.
class TTailThread : public QThread {
    Q_OBJECT

public:
    // The passes run with threadPriority (normal when the system refuses it).
    TTailThread(TTailingState& tailing, QThread::Priority threadPriority);
    // Ends the thread once its pass, if one is under way or handed over, has run.
    ~TTailThread() override;

    // Hands the running tick's pass over and wakes the thread. The tick has begun in tailing;
    // the pass of the tick before has ended.
    void RunPass(std::unique_ptr<TTickPass> pass);
    // Asks the thread to end once it has run the pass handed over, if any; wait() then joins it.
    void Finish();

    QThread::Priority Priority() const { return priority_; }

signals:
    // A pass has ended, and its tick with it.
    void PassEnded();

protected:
    void run() override { Execute(); }

private:
    void Execute();

    TTailingState& tailing_;
    const QThread::Priority priority_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<TTickPass> next_;
    bool finish_ = false;
};

// The thread priority of a THREADPrio value (1 to 7: idle to time-critical); normal for any
// other value.
QThread::Priority ThreadPriorityOf(int threadPrio);

} // namespace wexlo
