/*
 * Implements a per-user registry of running windows as a private folder holding a Unix socket and
 * a text record for each registered process, both named "<pid>-<start>" after the process id and
 * its start time from /proc. PrepareInstanceFolder vets the folder, Register listens on the socket
 * and writes the record through WriteRecord, and SetCaption or SetUserData rewrite it later.
 * Enumerate lists the folder, deletes files whose process no longer matches and parses the live
 * records. PostInstanceRequest sends one line without waiting; the receiving registry accepts
 * same-user connections up to a limit, reads one line from each and emits requestReceived.
 */
#include "platform/instances/InstanceRegistry.h"

#include "platform/FileDescriptor.h"
#include "platform/SafeSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace wexlo {

namespace {

// The longest message a window reads; anything longer is garbage.
constexpr qint64 kMaxMessageBytes = 24;
// How long a connection may take to deliver its message.
constexpr int kConnectionLimitMs = 5000;
// Connections read at the same time; more are closed at once.
constexpr int kMaxOpenConnections = 64;
// The longest record read.
constexpr qint64 kMaxRecordBytes = 4096;
// The caption as long as it is read.
constexpr int kMaxCaptionChars = 99;

// Every message starts with these 12 bytes; with at most 9 digits and the line break, a valid
// message is at most 22 bytes, under kMaxMessageBytes.
const QByteArray kMessagePrefix = QByteArrayLiteral("WM_TAILTRAY ");
const char* const kRecordSuffix = ".rec";
const char* const kSocketSuffix = ".sock";

// A non-empty result from PrepareInstanceFolder is what marks a folder as unusable, so every
// refusal goes through here.
QString refusal(const QString& folder, const QString& why) {
    return QStringLiteral("The folder %1 is not used for the windows of the program: %2.")
        .arg(folder, why);
}

// What /proc tells about a process: its start time, and whether it has ended (a zombie).
struct ProcessStamp {
    uint64_t startTicks = 0;
    bool ended = false;
};

// None when the stat file cannot be opened, has no ')' or has too few fields, or the start time is
// no number.
std::optional<ProcessStamp> readProcessStamp(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.read(kMaxRecordBytes);
    // The command name in parentheses may hold blanks and parentheses: the fields that follow
    // start after the last ')'. There the state is the first and the start time the 20th.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Example: from "42 (my (app)) S 1 ..." the text after the last ')' is " S 1 ...", so
    // fields[0] is "S" and fields[19] holds the start time.
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    ProcessStamp stamp;
    stamp.startTicks = fields[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Z is a zombie and X a dead task: the pid still shows in /proc but the process has ended.
    stamp.ended = fields[0] == "Z" || fields[0] == "X";
    return stamp;
}

// The base name of a window's files: "<pid>-<start>".
QString baseName(int64_t pid, uint64_t startTicks) {
    // Example: pid 1234 started at tick 5678 gives "1234-5678".
    return QStringLiteral("%1-%2").arg(pid).arg(startTicks);
}

// Parses "<pid>-<start>" (decimal digits only).
bool parseBaseName(const QString& name, int64_t& pid, uint64_t& startTicks) {
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    // No dash, or a dash at position 0, refuses the name; with "12-3-4" the start part "3-4" then
    // fails the digit check.
    if (dash <= 0)
        return false;
    const QString pidText = name.left(dash);
    const QString startText = name.mid(dash + 1);
    const auto digitsOnly = [](const QString& text) {
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
    };
    if (!digitsOnly(pidText) || !digitsOnly(startText))
        return false;
    bool okPid = false;
    bool okStart = false;
    pid = pidText.toLongLong(&okPid);
    startTicks = startText.toULongLong(&okStart);
    // Both conversions fail on overflow, so oversized digit strings are refused as well; pid 0 is
    // refused too.
    return okPid && okStart && pid > 0;
}

QByteArray recordText(const InstanceRecord& record) {
    // Line breaks become blanks so the caption stays on its one line and cannot add lines that
    // parseRecord would read as keys.
    QString caption = record.caption;
    caption.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Example: pid 1234, start 5678, user data 0x1a2b and caption "Log" give
    // "pid=1234\nstart=5678\ncrc=1a2b\ncaption=Log\n".
    QByteArray text = "pid=" + QByteArray::number(record.pid) +
                      "\nstart=" + QByteArray::number(record.startTicks) + "\ncrc=";
    text += record.userData ? QByteArray::number(*record.userData, 16) : QByteArrayLiteral("none");
    text += "\ncaption=" + caption.toUtf8() + "\n";
    return text;
}

// The record read from text; none when a key is missing or a value is wrong.
std::optional<InstanceRecord> parseRecord(const QByteArray& text) {
    InstanceRecord record;
    bool havePid = false;
    bool haveStart = false;
    bool haveCaption = false;
    bool haveCrc = false;
    // Lines without '=' or with an empty key, such as the empty piece after the final line break,
    // are skipped; unknown keys are ignored and a repeated key overwrites the earlier value.
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        // The value starts after the first '=', so a caption containing '=' is kept whole.
        const QByteArray value = line.mid(eq + 1);
        bool ok = true;
        if (key == "pid") {
            record.pid = value.toLongLong(&ok);
            havePid = ok;
        } else if (key == "start") {
            record.startTicks = value.toULongLong(&ok);
            haveStart = ok;
        } else if (key == "crc") {
            if (value == "none") {
                record.userData.reset();
            } else {
                const qulonglong crc = value.toULongLong(&ok, 16);
                // A value that does not fit in 32 bits refuses the whole record instead of being
                // cut.
                if (!ok || crc > 0xFFFFFFFFull)
                    return std::nullopt;
                record.userData = static_cast<uint32_t>(crc);
            }
            haveCrc = true;
        } else if (key == "caption") {
            // The caption is cut to kMaxCaptionChars characters whatever the file holds.
            record.caption = QString::fromUtf8(value).left(kMaxCaptionChars);
            haveCaption = true;
        }
        if (!ok)
            return std::nullopt;
    }
    // All four keys must appear; serverPath is not stored in the file and is set by Enumerate from
    // the file name.
    if (!havePid || !haveStart || !haveCaption || !haveCrc)
        return std::nullopt;
    return record;
}

std::optional<QByteArray> readSmallFile(const QString& path) {
    OpenedFile file = openRegularFileForReading(QFile::encodeName(path), RefuseLinks);
    if (!file.ok())
        return std::nullopt;
    // The buffer holds kMaxRecordBytes, so no more than that is read; truncate then trims it to
    // the n bytes actually read.
    QByteArray bytes(kMaxRecordBytes, Qt::Uninitialized);
    const ssize_t n = readFully(file.fd.get(), bytes.data(), static_cast<size_t>(bytes.size()));
    if (n < 0)
        return std::nullopt;
    bytes.truncate(n);
    return bytes;
}

bool peerIsThisUser(qintptr descriptor) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the credentials the peer had when it connected; a failing query counts as
    // another user.
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::getuid();
}

// The value of a message "WM_TAILTRAY <digits>\n"; none for anything else.
std::optional<int> parseMessage(const QByteArray& line) {
    if (!line.startsWith(kMessagePrefix) || !line.endsWith('\n'))
        return std::nullopt;
    // chopped(1) drops the line break; the 9-digit limit keeps toInt within int range, 999999999
    // at most.
    const QByteArray digits = line.mid(kMessagePrefix.size()).chopped(1);
    if (digits.isEmpty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return digits.toInt();
}

} // namespace

QString DefaultInstanceFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Only an absolute XDG_RUNTIME_DIR is used; a relative or empty one falls back to the per-uid
    // folder under /tmp.
    if (runtime.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(runtime) + QStringLiteral("/wexlo");
    return QStringLiteral("/tmp/wexlo-%1").arg(::getuid());
}

QString PrepareInstanceFolder(const QString& folder) {
    const QString cleaned = QDir::cleanPath(folder);
    // The path is cleaned first, so "/a/.." reduces to "/" and is refused as well.
    if (!cleaned.startsWith(QLatin1Char('/')) || cleaned == QStringLiteral("/"))
        return refusal(folder, QStringLiteral("it is no absolute path of a folder"));
    const uid_t me = ::getuid();
    const QByteArray parent = QFile::encodeName(QFileInfo(cleaned).path());
    struct stat up {};
    if (::stat(parent.constData(), &up) != 0)
        return refusal(folder, systemErrorText(errno));
    if (up.st_uid != me && up.st_uid != 0)
        return refusal(folder, QStringLiteral("the folder that holds it belongs to another user"));
    // A parent writable by group or others is accepted only with the sticky bit, as on /tmp with
    // mode 1777, where others cannot remove or rename this user's entries.
    if ((up.st_mode & (S_IWGRP | S_IWOTH)) && !(up.st_mode & S_ISVTX))
        return refusal(folder, QStringLiteral("other users may replace it"));

    const QByteArray path = QFile::encodeName(cleaned);
    // EEXIST is no error here: whatever already has that name is checked by lstat below, which
    // does not follow a symbolic link.
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return refusal(folder, systemErrorText(errno));
    struct stat own {};
    if (::lstat(path.constData(), &own) != 0)
        return refusal(folder, systemErrorText(errno));
    if (S_ISLNK(own.st_mode))
        return refusal(folder, QStringLiteral("it is a symbolic link"));
    if (!S_ISDIR(own.st_mode))
        return refusal(folder, QStringLiteral("it is no folder"));
    if (own.st_uid != me)
        return refusal(folder, QStringLiteral("it belongs to another user"));
    // The mode is printed in octal, masked and padded to four digits: a folder with mode 0755 is
    // reported as "0755".
    if (own.st_mode & (S_IRWXG | S_IRWXO))
        return refusal(folder, QStringLiteral("other users have access to it (mode %1)")
                                   .arg(own.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return QString();
}

bool InstanceRecord::RegisteredBefore(const InstanceRecord& other) const {
    // Example: start 500 with pid 900 comes before start 600 with pid 100; the pid decides only on
    // equal start times.
    if (startTicks != other.startTicks)
        return startTicks < other.startTicks;
    return pid < other.pid;
}

PostResult PostInstanceRequest(const QString& serverPath, int request) {
    const QByteArray path = QFile::encodeName(serverPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero byte, which address{} already supplies; an
    // empty or too long path cannot name a listener, so it counts as Gone.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return PostResult::Gone;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    // Non-blocking, so connect returns at once instead of waiting while the listener's queue is
    // full.
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return PostResult::Busy;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full queue of connections, or a connection that would have to be waited for.
        if (errno == EAGAIN || errno == EINPROGRESS || errno == EINTR)
            return PostResult::Busy;
        // Any other error, such as a missing socket file or a refused connection, means no window
        // listens there.
        return PostResult::Gone;
    }
    const QByteArray message = kMessagePrefix + QByteArray::number(request) + '\n';
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that would end the process;
    // MSG_DONTWAIT keeps send from blocking.
    const ssize_t sent = ::send(socket.get(), message.constData(),
                                static_cast<size_t>(message.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == message.size())
        return PostResult::Posted;
    // A partial send or a full buffer is Busy; only a broken or reset connection is Gone.
    return (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) ? PostResult::Gone
                                                                 : PostResult::Busy;
}

std::optional<uint64_t> ProcessStartTicks(int64_t pid) {
    // Zero and negative values name no single process and have no /proc entry.
    if (pid <= 0)
        return std::nullopt;
    const std::optional<ProcessStamp> stamp = readProcessStamp(QString::number(pid));
    // An ended process counts as gone, so Enumerate removes its files.
    if (!stamp || stamp->ended)
        return std::nullopt;
    return stamp->startTicks;
}

InstanceRegistry::InstanceRegistry(const QString& folder, QObject* parent)
    : InstanceRegistry(folder, ::getpid(), ProcessStartTicks(::getpid()).value_or(0), parent) {}

InstanceRegistry::InstanceRegistry(const QString& folder, int64_t pid, uint64_t startTicks,
                                   QObject* parent)
    : QObject(parent), FFolder(QDir::cleanPath(folder)) {
    // A refused folder only sets FError; the paths are still computed, so Own() reports pid and
    // start.
    FError = PrepareInstanceFolder(FFolder);
    FOwn.pid = pid;
    FOwn.startTicks = startTicks;
    // Example: pid 1234 started at tick 5678 in folder /f gives /f/1234-5678.sock and
    // /f/1234-5678.rec.
    const QString base = FFolder + QLatin1Char('/') + baseName(FOwn.pid, FOwn.startTicks);
    FOwn.serverPath = base + QLatin1String(kSocketSuffix);
    FRecordPath = base + QLatin1String(kRecordSuffix);
}

InstanceRegistry::~InstanceRegistry() {
    // Without a server nothing was registered, so there is no record of this object to remove.
    if (!FServer)
        return;
    QFile::remove(FRecordPath);
    // The connections still being read go with the server without reaching this object.
    for (QLocalSocket* socket : FServer->findChildren<QLocalSocket*>())
        socket->disconnect(this);
    FServer->close();
    FServer.reset();
}

bool InstanceRegistry::Register(const QString& caption, std::optional<uint32_t> userData) {
    // FError also holds an earlier failed write, and nothing clears it, so after any error every
    // later Register fails.
    if (!FError.isEmpty())
        return false;
    FOwn.caption = caption;
    FOwn.userData = userData;
    // Already listening: only the record is rewritten with the new caption and user data.
    if (FServer)
        return WriteRecord();
    auto server = std::make_unique<QLocalServer>();
    // UserAccessOption restricts the socket file to this user; peerIsThisUser checks each
    // connecting peer again.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(FOwn.serverPath)) {
        FError = QStringLiteral("Other windows of the program cannot reach this one (%1): %2")
                     .arg(FOwn.serverPath, server->errorString());
        return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &InstanceRegistry::AcceptConnections);
    FServer = std::move(server);
    // Without its record the window cannot be found by Enumerate, so a failed write tears the
    // listener down as well and IsRegistered stays false.
    if (!WriteRecord()) {
        FServer->close();
        FServer.reset();
        return false;
    }
    return true;
}

void InstanceRegistry::SetCaption(const QString& caption) {
    FOwn.caption = caption;
    // Before Register the value is only kept and reaches the file when Register writes the record;
    // a failed rewrite shows only in ErrorText.
    if (FServer)
        WriteRecord();
}

void InstanceRegistry::SetUserData(std::optional<uint32_t> userData) {
    FOwn.userData = userData;
    if (FServer)
        WriteRecord();
}

bool InstanceRegistry::WriteRecord() {
    QString reason;
    // On failure the reason is kept in FError, which also makes later Register calls fail.
    if (writeFileAtomically(FRecordPath, recordText(FOwn), &reason))
        return true;
    FError = QStringLiteral("The record %1 cannot be written: %2").arg(FRecordPath, reason);
    return false;
}

std::vector<InstanceRecord> InstanceRegistry::Enumerate() const {
    std::vector<InstanceRecord> live;
    // The folder is checked again on each call; a refused folder lists nothing.
    if (!PrepareInstanceFolder(FFolder).isEmpty())
        return live;
    const QDir dir(FFolder);
    // QDir::System lists the socket files and Hidden the names starting with a dot; the order by
    // name is replaced by the final sort.
    const QStringList names = dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const bool isRecord = name.endsWith(QLatin1String(kRecordSuffix));
        const bool isSocket = name.endsWith(QLatin1String(kSocketSuffix));
        if (!isRecord && !isSocket)
            continue;
        // Example: "1234-5678.rec" gives the base "1234-5678".
        const QString base = name.chopped(
            static_cast<qsizetype>(std::strlen(isRecord ? kRecordSuffix : kSocketSuffix)));
        int64_t pid = 0;
        uint64_t startTicks = 0;
        if (!parseBaseName(base, pid, startTicks))
            continue;
        // An optional without a value never equals startTicks, so files of pids that no longer
        // exist are removed as well, sockets and records alike.
        if (ProcessStartTicks(pid) != startTicks) {
            // A process that is gone cannot have registered again under this name.
            QFile::remove(dir.filePath(name));
            continue;
        }
        // A live socket is needed only through its record's serverPath, which is rebuilt below.
        if (!isRecord)
            continue;
        const std::optional<QByteArray> text = readSmallFile(dir.filePath(name));
        if (!text)
            continue;
        std::optional<InstanceRecord> record = parseRecord(*text);
        // A record whose content names another process than its file name is skipped.
        if (!record || record->pid != pid || record->startTicks != startTicks)
            continue;
        // The socket path comes from the file name, not from the record's content.
        record->serverPath = dir.filePath(base + QLatin1String(kSocketSuffix));
        live.push_back(std::move(*record));
    }
    // Ordering by start time and then pid gives every process the same order for the same set of
    // live windows.
    std::sort(live.begin(), live.end(), [](const InstanceRecord& a, const InstanceRecord& b) {
        return a.RegisteredBefore(b);
    });
    return live;
}

void InstanceRegistry::AcceptConnections() {
    // Past the limit, connections wait in the server's queue and then in the system's, whose
    // senders are told at once that the window is busy.
    while (FServer && FOpen < kMaxOpenConnections && FServer->hasPendingConnections()) {
        // The socket returned is a child of the server, which is how the destructor finds the
        // connections still open.
        QLocalSocket* socket = FServer->nextPendingConnection();
        if (!peerIsThisUser(socket->socketDescriptor())) {
            // The mark set before abort makes ReadRequest and DropConnection ignore this socket,
            // and FOpen was never raised for it.
            socket->setProperty("dropped", true);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Each accepted socket raises FOpen once; the "dropped" mark lets DropConnection lower it
        // only once.
        ++FOpen;
        // A sender of garbage fills at most this much before it is dropped.
        socket->setReadBufferSize(kMaxMessageBytes + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        // On disconnect any line that arrived with it is read first, then the socket is dropped;
        // after an earlier drop both calls return at once.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            ReadRequest(socket);
            DropConnection(socket);
        });
        // The timer has the socket as its context, so it does not fire once the socket is deleted;
        // a sender still connected after kConnectionLimitMs is dropped.
        QTimer::singleShot(kConnectionLimitMs, socket, [this, socket] { DropConnection(socket); });
        // Data may already be buffered before the signals were connected, so it is read once here.
        ReadRequest(socket);
    }
}

void InstanceRegistry::ReadRequest(QLocalSocket* socket) {
    // Calls after a drop, from the disconnected signal, the timer or abort, do nothing.
    if (socket->property("dropped").toBool())
        return;
    if (!socket->canReadLine()) {
        // 25 or more buffered bytes without a line break cannot be a valid message, so the sender
        // is dropped; fewer wait for more data.
        if (socket->bytesAvailable() > kMaxMessageBytes)
            DropConnection(socket);
        return;
    }
    // readLine takes at most 25 bytes; each connection carries one line and is dropped whatever
    // that line held.
    const std::optional<int> value = parseMessage(socket->readLine(kMaxMessageBytes + 1));
    DropConnection(socket);
    // Only the two known requests are emitted, and only after the connection is dropped.
    if (value && (*value == TailTrayRestore || *value == TailTrayMinimize))
        emit requestReceived(*value);
}

void InstanceRegistry::DropConnection(QLocalSocket* socket) {
    if (socket->property("dropped").toBool())
        return;
    // The mark is set before abort because abort may emit disconnected, which calls ReadRequest
    // and DropConnection again for this socket.
    socket->setProperty("dropped", true);
    --FOpen;
    socket->abort();
    // deleteLater because this may run inside one of the socket's own signals, where deleting it
    // at once is not allowed.
    socket->deleteLater();
    // Queued connections already had their newConnection signal, so the accept loop is resumed
    // from the event loop once a slot is free.
    if (FServer && FServer->hasPendingConnections())
        QTimer::singleShot(0, this, &InstanceRegistry::AcceptConnections);
}

} // namespace wexlo
