// Test SMTP servers on 127.0.0.1, run as child processes of the test (Debian's python3 with
// aiosmtpd), and the messages they received.
#pragma once

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace wexlo::test {

inline QString smtpScript(const QString& name) {
    return QStringLiteral(WEXLO_FIXTURES) + QStringLiteral("/../support/smtp/") + name;
}

// One server process; killed when the object goes. Port() is 0 when it did not start.
class SmtpTestServer {
public:
    SmtpTestServer() = default;
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;
    ~SmtpTestServer() { Stop(); }

    // The aiosmtpd server; Extra holds e.g. {"--user", "u", "--password", "p"}.
    bool StartSmtp(const QStringList& Extra = {}, int Port = 0) {
        return start(QStringLiteral("smtp_server.py"),
                     QStringList{"--out", out_.path(), "--port", QString::number(Port)} + Extra);
    }
    // Mode "stall", "stall-data" or "close-mid".
    bool StartRaw(const QString& Mode, int Port = 0) {
        return start(QStringLiteral("raw_server.py"),
                     {"--mode", Mode, "--port", QString::number(Port)});
    }

    void Stop() {
        if (proc_) {
            proc_->kill();
            proc_->waitForFinished(5000);
            proc_.reset();
        }
    }

    int Port() const { return port_; }
    // What the server wrote to its standard error (kept in a file, so it can never fill a pipe).
    QString StdErr() const {
        QFile f(out_.path() + QStringLiteral("/stderr.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The n-th message received (1-based), or an empty object when there is none.
    QJsonObject Message(int n) const {
        QFile f(out_.path() + QStringLiteral("/msg-%1.json").arg(n));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    int MessageCount() const {
        return int(QDir(out_.path()).entryList({"msg-*.json"}, QDir::Files).size());
    }

private:
    bool start(const QString& script, const QStringList& args) {
        Stop();
        port_ = 0;
        proc_ = std::make_unique<QProcess>();
        proc_->setProgram(QStringLiteral("/usr/bin/python3"));
        proc_->setArguments(QStringList{smtpScript(script)} + args);
        proc_->setStandardErrorFile(out_.path() + QStringLiteral("/stderr.txt"), QIODevice::Append);
        proc_->start();
        if (!proc_->waitForStarted(60000))
            return false;
        QByteArray got;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            proc_->waitForReadyRead(100);
            got += proc_->readAllStandardOutput();
            const qsizetype at = got.indexOf("PORT ");
            const qsizetype eol = got.indexOf('\n', at);
            if (at >= 0 && eol > at) {
                port_ = got.mid(at + 5, eol - at - 5).trimmed().toInt();
                return port_ > 0;
            }
            if (proc_->state() == QProcess::NotRunning)
                break;
        }
        return false;
    }

    QTemporaryDir out_;
    std::unique_ptr<QProcess> proc_;
    int port_ = 0;
};

// A server on 127.0.0.1, in the test's own process, that accepts connections and never says a
// word: a client waits for the greeting until its time-out, or until DropConnections closes
// every connection held (the client then sees a broken connection at once). Connections()
// counts the connections accepted, so a test can tell that a client is waiting on it.
class StallingListener {
public:
    StallingListener() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 16) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            ::pipe2(wake_, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingListener() {
        if (thread_.joinable()) {
            const char b = 'x';
            (void)!::write(wake_[1], &b, 1);
            thread_.join();
        }
        DropConnections();
        for (int fd : {listen_, wake_[0], wake_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    StallingListener(const StallingListener&) = delete;
    StallingListener& operator=(const StallingListener&) = delete;

    int Port() const { return port_; }
    int Connections() const { return accepted_.load(); }
    void DropConnections() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : held_) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
        held_.clear();
    }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents)
                return;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                std::lock_guard<std::mutex> lock(mutex_);
                held_.push_back(fd);
                ++accepted_;
            }
        }
    }

    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<int> held_;
    std::thread thread_;
};

// An SMTP server on 127.0.0.1, in the test's own process, that answers like a server up to one
// point of the exchange and then holds the connection open without a word: at the greeting, at
// the end of the message (no "250" for it), or at the QUIT after the mail was accepted. Release()
// makes it give the reply it holds back and serve on as a plain server from then on. It counts
// what a test waits for: the connections that reached the stall point, and those the client
// closed.
class StallingSmtpServer {
public:
    enum class EStall { Greeting, MessageEnd, Quit };

    explicit StallingSmtpServer(EStall Stall) : stall_(Stall) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 16) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingSmtpServer() {
        if (thread_.joinable()) {
            quit_ = true;
            wake();
            thread_.join();
        }
        for (const Conn& c : conns_)
            ::close(c.fd);
        for (int fd : {listen_, wake_[0], wake_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    StallingSmtpServer(const StallingSmtpServer&) = delete;
    StallingSmtpServer& operator=(const StallingSmtpServer&) = delete;

    int Port() const { return port_; }
    // Connections that reached the stall point (held or released since).
    int Stalled() const { return stalled_.load(); }
    // Connections that the client closed (the server never closes one before its QUIT).
    int ClientsLeft() const { return left_.load(); }
    // Messages whose end the server received.
    int MessagesReceived() const { return received_.load(); }
    void Release() {
        released_ = true;
        wake();
    }

private:
    struct Conn {
        int fd = -1;
        QByteArray in;
        bool inData = false;
        bool holding = false;
        QByteArray held;
    };

    void wake() {
        const char b = 'x';
        (void)!::write(wake_[1], &b, 1);
    }
    static void say(const Conn& c, const QByteArray& line) {
        const QByteArray out = line + "\r\n";
        (void)!::send(c.fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
    }
    // Gives the reply, or holds it back when this is the stall point and no release came yet.
    void reply(Conn& c, EStall at, const QByteArray& line) {
        if (at == stall_ && !released_) {
            c.holding = true;
            c.held = line;
            ++stalled_;
            return;
        }
        say(c, line);
    }
    // Handles the whole lines received; false once the connection is to be closed.
    bool converse(Conn& c) {
        for (;;) {
            if (c.holding) {
                if (!released_)
                    return true;
                c.holding = false;
                say(c, c.held);
                if (c.held.startsWith("221"))
                    return false;
            }
            const qsizetype eol = c.in.indexOf("\r\n");
            if (eol < 0)
                return true;
            const QByteArray line = c.in.left(eol);
            c.in.remove(0, eol + 2);
            if (c.inData) {
                if (line == ".") {
                    c.inData = false;
                    ++received_;
                    reply(c, EStall::MessageEnd, "250 Message accepted");
                }
                continue;
            }
            const QByteArray cmd = line.left(4).toUpper();
            if (cmd == "EHLO" || cmd == "HELO") {
                say(c, "250 wexlo-test");
            } else if (cmd == "MAIL" || cmd == "RCPT" || cmd == "RSET" || cmd == "NOOP") {
                say(c, "250 OK");
            } else if (cmd == "DATA") {
                c.inData = true;
                say(c, "354 Go ahead");
            } else if (cmd == "QUIT") {
                reply(c, EStall::Quit, "221 Bye");
                if (!c.holding)
                    return false;
            } else {
                say(c, "502 Not implemented");
            }
        }
    }
    void serve() {
        while (!quit_) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (const Conn& c : conns_)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
                continue;
            if (fds[1].revents) {
                char b[64];
                while (::read(wake_[0], b, sizeof b) > 0) {
                }
            }
            if (fds[0].revents & POLLIN) {
                Conn c;
                c.fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c.fd >= 0) {
                    reply(c, EStall::Greeting, "220 wexlo-test ESMTP");
                    conns_.push_back(std::move(c));
                }
            }
            for (size_t i = 0; i < conns_.size();) {
                Conn& c = conns_[i];
                bool open = true;
                const pollfd* p = nullptr;
                for (const pollfd& f : fds)
                    if (f.fd == c.fd)
                        p = &f;
                if (p && (p->revents & (POLLIN | POLLHUP | POLLERR))) {
                    char buf[4096];
                    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                    if (n <= 0) {
                        ++left_;
                        open = false;
                    } else {
                        c.in.append(buf, n);
                    }
                }
                if (open)
                    open = converse(c);
                if (!open) {
                    ::close(c.fd);
                    conns_.erase(conns_.begin() + qsizetype(i));
                } else {
                    ++i;
                }
            }
        }
    }

    const EStall stall_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> quit_{false};
    std::atomic<bool> released_{false};
    std::atomic<int> stalled_{0};
    std::atomic<int> left_{0};
    std::atomic<int> received_{0};
    // Used by the server's thread only.
    std::vector<Conn> conns_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (taken from the system, then released).
inline int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

} // namespace wexlo::test
