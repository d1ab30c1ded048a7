// The per-user registry of the program's running windows: how windows of several processes find
// each other by their captions, read each other's user data and post each other a small
// request. Each registered window listens on a local socket named after its process in a private
// folder and keeps a record (its caption and user data) beside it. Only processes of the same
// user can reach that folder; any other folder is refused.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace wexlo {

// The one private message between the program's windows, with its word parameter.
inline constexpr int WM_TAILTRAY = 0x0400 + 69;
enum TailTrayRequest : int { TailTrayRestore = 0, TailTrayMinimize = 1 };

// The folder of the registry: $XDG_RUNTIME_DIR/wexlo when XDG_RUNTIME_DIR is set (and
// absolute), else /tmp/wexlo-<uid>.
QString DefaultInstanceFolder();

// Makes the folder (mode 0700) when it is missing and checks it. Empty when the folder can be
// used; else the reason it is refused: it is a symbolic link or no folder, it belongs to another
// user, it grants any access to the group or to others, or the folder that holds it can be
// replaced by another user (it belongs to another user than this one or root, or others may
// write to it without the sticky bit). A refused folder is left as it is.
QString PrepareInstanceFolder(const QString& folder);

// One registered window as its record tells it.
struct InstanceRecord {
    int64_t pid = 0;
    // The process's start time in clock ticks since boot: with pid it tells the process apart from
    // a later one that got the same number.
    uint64_t startTicks = 0;
    // At most 99 characters.
    QString caption;
    // None when the window holds no user data.
    std::optional<uint32_t> userData;
    // The path of the window's socket.
    QString serverPath;

    // Registration order: the earlier started process first, the lower pid on a tie. Two
    // processes always agree on it.
    bool RegisteredBefore(const InstanceRecord& other) const;
};

// How a posted request went.
enum class PostResult {
    Posted,
    // The window is there but takes no more connections now (a burst): the request is dropped.
    Busy,
    // No window listens there any more.
    Gone,
};

// Posts request to the window listening at serverPath, as a message "WM_TAILTRAY <request>\n".
// Never waits: neither for the connection nor for the window to read it. Safe from any thread.
PostResult PostInstanceRequest(const QString& serverPath, int request);

// The registry as one window sees it: its own registration (while it exists) and the others'.
// Use it on one thread (the window's); requests are delivered there.
// The start time of the process pid in clock ticks since boot; none when no such process runs
// (an ended one that was not yet waited for included). "self" is not accepted: pass getpid().
std::optional<uint64_t> ProcessStartTicks(int64_t pid);

class InstanceRegistry : public QObject {
    Q_OBJECT

public:
    // folder is checked (and made) at once; a refused folder leaves the registry unusable:
    // Register fails and Enumerate finds nothing.
    explicit InstanceRegistry(const QString& folder = DefaultInstanceFolder(),
                              QObject* parent = nullptr);
    // The same for the process pid that started at startTicks: a test stands in for another
    // process with it. Its files are that process's and go with it.
    InstanceRegistry(const QString& folder, int64_t pid, uint64_t startTicks,
                     QObject* parent = nullptr);
    // Removes the own socket and record.
    ~InstanceRegistry() override;

    QString Folder() const { return FFolder; }
    // Empty while the folder is usable and the registration (if any) went well; else why not.
    QString ErrorText() const { return FError; }

    // Listens on <folder>/<pid>.sock and writes the record <folder>/<pid>.rec. A socket of that
    // name is a dead process's and is replaced. False, with ErrorText, on failure.
    bool Register(const QString& caption, std::optional<uint32_t> userData);
    bool IsRegistered() const { return FServer != nullptr; }
    // The own record; its pid and start are known even before Register.
    const InstanceRecord& Own() const { return FOwn; }
    // Rewrite the record when registered (a line break in the caption becomes a blank).
    void SetCaption(const QString& caption);
    void SetUserData(std::optional<uint32_t> userData);

    // The live records, own one included, in registration order. Records and sockets of
    // processes that are gone (or whose number now belongs to another process) are removed; a
    // record that cannot be read is skipped.
    std::vector<InstanceRecord> Enumerate() const;

    // The number of request connections being read now (each is dropped after a short while).
    int OpenConnections() const { return FOpen; }

signals:
    // A request arrived from a process of the same user: only TailTrayRestore or
    // TailTrayMinimize; anything else that arrives is dropped.
    void requestReceived(int request);

private:
    void AcceptConnections();
    void ReadRequest(QLocalSocket* socket);
    void DropConnection(QLocalSocket* socket);
    bool WriteRecord();

    QString FFolder;
    QString FError;
    InstanceRecord FOwn;
    QString FRecordPath;
    std::unique_ptr<QLocalServer> FServer;
    int FOpen = 0;
};

} // namespace wexlo
