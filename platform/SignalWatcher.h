// Turns SIGTERM and SIGINT into one request on the UI thread, so that a process stopped by its
// session or by Ctrl+C leaves through the same shutdown path as a closed window.
#pragma once

#include <QObject>

class QMetaMethod;
class QSocketNotifier;

namespace wexlo {

// While an instance exists, SIGTERM and SIGINT no longer end the process: the signal handler
// only writes the signal number into a self-pipe, and the watcher emits terminationRequested
// from the event loop of the thread that made it. Only the first signal is reported; a later
// SIGINT is swallowed, so a second Ctrl+C during shutdown cannot cut a save short. A second
// SIGTERM ends the process at once, from inside the handler, whatever it is doing (a shutdown
// that hangs must not outlive the session that ends it): its default action is restored and the
// signal raised again, after a line on standard error. A save it cuts short leaves the old file
// whole (see writeFileAtomically).
// The first signal is never lost: one that comes while nothing is connected to
// terminationRequested (the window is still being made, and its start-up processes events) is
// held, and the first connection to terminationRequested receives it at once, inside connect().
// That connection also takes a signal whose byte is still in the pipe. Connect from the thread
// that made the watcher.
// At most one instance may exist at a time (the handlers are process-wide); a second one is
// refused with isActive() false.
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit SignalWatcher(QObject* parent = nullptr);
    // Restores the handlers that were in place before, then closes the pipe; unless
    // keepHandlersAtEnd() was called.
    ~SignalWatcher() override;

    // For the watcher that lives until the program ends: its end then leaves the handlers and
    // the pipe in place, so that until the process is gone a SIGINT or a first SIGTERM is
    // swallowed (the program is ending already) and a second SIGTERM still ends it at once.
    // Restoring the default handlers would let a signal that lands in the last moments (a
    // repeated Ctrl+C) kill the process after its shutdown has saved everything.
    void keepHandlersAtEnd() { keepAtEnd_ = true; }

    // False when the handlers could not be installed (a second instance, no pipe).
    bool isActive() const { return active_; }
    // The first signal received, 0 while none.
    int receivedSignal() const { return received_; }
    // True while the first signal waits for a connection to terminationRequested.
    bool hasPendingRequest() const { return pending_; }

signals:
    // Emitted once, never inside the handler: from the event loop, or from the connect() that
    // takes a held request.
    void terminationRequested(int signalNumber);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    // Drains the pipe; the first signal ever read is reported, or held while nothing listens.
    void readPipe();
    bool hasReceiver() const;

    bool active_ = false;
    bool keepAtEnd_ = false;
    bool pending_ = false;
    int received_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace wexlo
