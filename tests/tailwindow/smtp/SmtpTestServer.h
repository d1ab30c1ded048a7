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
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace wexlo::test {

inline QString smtpScript(const QString& name) {
    return QStringLiteral(WEXLO_FIXTURES) + QStringLiteral("/../tailwindow/smtp/") + name;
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
    // Mode "stall" or "close-mid".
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
        if (!proc_->waitForStarted(5000))
            return false;
        QByteArray got;
        QDeadlineTimer deadline(10000);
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
