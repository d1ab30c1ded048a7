#include "platform/SignalWatcher.h"

#include "platform/FileDescriptor.h"

#include <QMetaMethod>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace wexlo {

namespace {

// The pipe the handler writes to; -1 while no watcher exists. Only async-signal-safe calls touch
// it from the handler.
std::atomic<int> g_writeFd{-1};
int g_readFd = -1;
std::atomic<bool> g_installed{false};
// SIGTERMs taken since the watcher was made.
std::atomic<int> g_sigterms{0};
struct sigaction g_oldTerm {};
struct sigaction g_oldInt {};

// Ends the process by SIGTERM itself, from inside the handler: async-signal-safe calls only.
void endBySigterm() {
    static const char kNote[] = "wexlo: a second SIGTERM, ending at once\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGTERM, &byDefault, nullptr);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    ::raise(SIGTERM);
    ::_exit(128 + SIGTERM);
}

extern "C" void onTerminationSignal(int signo) {
    const int savedErrno = errno;
    if (signo == SIGTERM && g_sigterms.fetch_add(1) >= 1)
        endBySigterm();
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        // A full pipe already holds a pending request: losing this byte loses nothing.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

bool makePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    return true;
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    bool expected = false;
    if (!g_installed.compare_exchange_strong(expected, true))
        return;
    int fds[2];
    if (!makePipe(fds)) {
        g_installed = false;
        return;
    }
    g_readFd = fds[0];
    g_writeFd = fds[1];
    g_sigterms = 0;

    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &g_oldTerm);
    ::sigaction(SIGINT, &sa, &g_oldInt);

    notifier_ = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
    active_ = true;
}

SignalWatcher::~SignalWatcher() {
    if (!active_)
        return;
    if (keepAtEnd_) {
        // The handler goes on writing into the pipe, which nobody reads any more: once full,
        // its writes fail at once. Both ends stay open, so a write never meets a closed or
        // reused descriptor, nor raises SIGPIPE.
        delete notifier_;
        notifier_ = nullptr;
        return;
    }
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    FileDescriptor(g_writeFd.exchange(-1)).close();
    FileDescriptor(std::exchange(g_readFd, -1)).close();
    g_installed = false;
}

void SignalWatcher::readPipe() {
    if (g_readFd < 0)
        return;
    unsigned char buffer[64];
    int first = 0;
    for (;;) {
        const ssize_t n = readSome(g_readFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (first == 0)
            first = buffer[0];
    }
    if (first == 0 || received_ != 0)
        return;
    received_ = first;
    if (!hasReceiver()) {
        pending_ = true;
        return;
    }
    emit terminationRequested(first);
}

bool SignalWatcher::hasReceiver() const {
    return isSignalConnected(QMetaMethod::fromSignal(&SignalWatcher::terminationRequested));
}

void SignalWatcher::connectNotify(const QMetaMethod& signal) {
    QObject::connectNotify(signal);
    if (!active_ || signal != QMetaMethod::fromSignal(&SignalWatcher::terminationRequested))
        return;
    // A signal whose byte the event loop has not read yet is taken now as well.
    readPipe();
    if (!pending_)
        return;
    pending_ = false;
    emit terminationRequested(received_);
}

} // namespace wexlo
