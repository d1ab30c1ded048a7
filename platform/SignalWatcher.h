// Turns SIGTERM and SIGINT into one queued request on the UI thread, so that a process stopped
// by its session or by Ctrl+C leaves through the same shutdown path as a closed window.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace wexlo {

// While an instance exists, SIGTERM and SIGINT no longer end the process: the signal handler
// only writes the signal number into a self-pipe, and the watcher emits terminationRequested
// from the event loop of the thread that made it. Only the first signal is reported; every later
// one is swallowed, so a second Ctrl+C during shutdown cannot cut a save short.
// At most one instance may exist at a time (the handlers are process-wide); a second one is
// refused with isActive() false.
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit SignalWatcher(QObject* parent = nullptr);
    // Restores the handlers that were in place before, then closes the pipe.
    ~SignalWatcher() override;

    // False when the handlers could not be installed (a second instance, no pipe).
    bool isActive() const { return active_; }
    // The first signal received, 0 while none.
    int receivedSignal() const { return received_; }

signals:
    // Queued from the signal: emitted once, from the event loop, never inside the handler.
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    bool active_ = false;
    int received_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace wexlo
