// The registry of running windows on a real folder with real local sockets: which folders it
// refuses, the records it lists and the ones of ended processes it removes, and what a window
// does with what arrives on its socket (requests, garbage, a burst).
#include "platform/instances/InstanceRegistry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace wexlo {
namespace {

using test::TempDir;
using test::waitFor;

// Uses lstat, so for a symbolic link the link's own mode is reported, not its target's; the 07777
// mask drops the file-type bits and keeps permission, setuid, setgid and sticky bits. If lstat
// fails, the zeroed struct yields 0 and the failure is recorded.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// ASSERT_EQ here returns only from this helper; the calling test keeps running after a failed
// chmod.
void chmodPath(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// QDir::System makes socket files count as entries, and sorting by name lets two listings be
// compared for equality.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Every request a registry hands over, in order.
struct Received {
    // The connection's context object is the registry, so the slot runs on the registry's thread
    // and only while the registry lives.
    explicit Received(InstanceRegistry& registry) {
        QObject::connect(&registry, &InstanceRegistry::requestReceived, &registry,
                         [this](int request) { requests.push_back(request); });
    }
    std::vector<int> requests;
};

// A process that only waits, to stand for another window's process; killed and waited for by
// the test (also on failure).
class SleepingProcess {
public:
    // A failed start is recorded with EXPECT; the test still goes on, and a later pid or
    // start-ticks check catches it.
    SleepingProcess() {
        process.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        EXPECT_TRUE(process.waitForStarted(30000));
    }
    ~SleepingProcess() { end(); }
    // kill() then waitForFinished() reaps the child, so its pid is no longer alive right after
    // end() returns; a second call, as from the destructor, finds NotRunning and does nothing.
    void end() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }
    int64_t pid() const { return process.processId(); }
    // Gives 0 when ProcessStartTicks has no value for the pid; the enumeration test asserts it is
    // nonzero before using it.
    uint64_t startTicks() const { return ProcessStartTicks(pid()).value_or(0); }

    QProcess process;
};

// Connects to path and writes bytes as they are, then closes; what a sender of garbage does.
void writeRaw(const QString& path, const QByteArray& bytes, bool keepOpen = false,
              int* openFd = nullptr) {
    // A raw POSIX socket bypasses PostInstanceRequest, so any bytes, including malformed ones,
    // reach the receiver unchanged.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Zero-initialising the address leaves a terminating NUL after the copied path whenever the
    // path is shorter than sun_path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // MSG_DONTWAIT keeps a large payload such as the 100000-byte case from blocking this thread,
    // which is also the receiver's event-loop thread. A short send is ignored. MSG_NOSIGNAL avoids
    // SIGPIPE if the peer has already closed; empty bytes mean connect and close only.
    if (!bytes.isEmpty())
        (void)::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()),
                     MSG_DONTWAIT | MSG_NOSIGNAL);
    // The descriptor is handed back only when both keepOpen and openFd are given, and the caller
    // must then close it; otherwise it is closed here.
    if (keepOpen && openFd)
        *openFd = fd;
    else
        ::close(fd);
}

class RegistryTest : public ::testing::Test {
protected:
    // The registry folder sits two levels below the temporary home, so the test also controls the
    // folder above it, which the registry checks too (see the parent case further down).
    QString folder() const { return home.path() + "/run/wexlo"; }
    // Only the run folder is created, with mode 0700, so the registry folder itself is missing
    // until the code under test makes it.
    void SetUp() override {
        QDir().mkpath(home.path() + "/run");
        chmodPath(home.path() + "/run", 0700);
    }
    TempDir home;
};

TEST_F(RegistryTest, TheDefaultFolderIsUnderTheRuntimeFolderElseInTmpByUser) {
    {
        // The trailing slash must not produce a double slash in the result; an unset or relative
        // XDG_RUNTIME_DIR both fall back to /tmp/wexlo-<uid>.
        test::ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/4242/");
        EXPECT_EQ(DefaultInstanceFolder(), "/run/user/4242/wexlo");
    }
    const QString inTmp = QStringLiteral("/tmp/wexlo-%1").arg(::getuid());
    {
        test::ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(DefaultInstanceFolder(), inTmp);
    }
    {
        test::ScopedEnv env("XDG_RUNTIME_DIR", "relative/run");
        EXPECT_EQ(DefaultInstanceFolder(), inTmp);
    }
}

TEST_F(RegistryTest, AMissingFolderIsMadePrivate) {
    // An empty string means success; the second call checks that an existing folder of the right
    // kind is accepted again.
    EXPECT_EQ(PrepareInstanceFolder(folder()), QString());
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_EQ(modeOf(folder()), 0700u);
    // Once more, on the folder that is there now.
    EXPECT_EQ(PrepareInstanceFolder(folder()), QString());
}

// Each case puts something at the folder's place (or above it) that another user could use or
// replace; the registry then neither uses nor changes it.
TEST_F(RegistryTest, AFolderThatIsNotOursIsRefusedAndLeftAsItIs) {
    // make builds the unacceptable setup at target (or at its parent); reason is a substring the
    // error text must contain.
    struct Case {
        const char* name;
        std::function<void(const QString& target, const QString& parent)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"open to everyone",
         [](const QString& target, const QString&) {
             QDir().mkpath(target);
             chmodPath(target, 0777);
         },
         "other users have access to it (mode 0777)"},
        {"readable by the group",
         [](const QString& target, const QString&) {
             QDir().mkpath(target);
             chmodPath(target, 0750);
         },
         "other users have access to it (mode 0750)"},
        {"a symbolic link to a private folder",
         [](const QString& target, const QString& parent) {
             QDir().mkpath(parent + "/elsewhere");
             chmodPath(parent + "/elsewhere", 0700);
             ASSERT_TRUE(QFile::link(parent + "/elsewhere", target));
         },
         "it is a symbolic link"},
        {"a file", [](const QString& target, const QString&) { test::writeFile(target, "x"); },
         "it is no folder"},
        {"a parent others may write to",
         [](const QString& target, const QString& parent) {
             chmodPath(parent, 0777);
             QDir().mkpath(target);
             chmodPath(target, 0700);
         },
         "other users may replace it"},
    };
    // Each case gets its own TempDir, so the leftovers of one case cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir place;
        const QString parent = place.path() + "/run";
        QDir().mkpath(parent);
        chmodPath(parent, 0700);
        const QString target = parent + "/wexlo";
        c.make(target, parent);
        // Mode and contents are captured before the registry runs, so the checks below show that
        // refusing changed nothing; for the link case lstat reads the link while the listing shows
        // what is inside its target.
        const mode_t before = modeOf(target);
        const QStringList inside = entries(target);

        const QString error = PrepareInstanceFolder(target);
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
        EXPECT_TRUE(error.contains(target)) << error.toStdString();
        // Even after refusal, a registry built on the folder must report an error, refuse
        // Register, and list nothing.
        InstanceRegistry registry(target);
        EXPECT_FALSE(registry.ErrorText().isEmpty());
        EXPECT_FALSE(registry.Register(QStringLiteral("WEXLO - x"), 7u));
        EXPECT_FALSE(registry.IsRegistered());
        EXPECT_TRUE(registry.Enumerate().empty());
        EXPECT_EQ(modeOf(target), before);
        EXPECT_EQ(entries(target), inside);
        chmodPath(parent, 0700);
    }
}

TEST_F(RegistryTest, AFolderOfAnotherUserIsRefused) {
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    // Any uid other than 0 serves here, since the test runs as root.
    const uid_t other = 65534;
    // ownParent true hands the registry folder itself to the other user; false hands over the
    // folder above it, and each case expects its own error wording.
    for (const bool ownParent : {false, true}) {
        SCOPED_TRACE(ownParent ? "the folder" : "the folder above");
        TempDir place;
        const QString parent = place.path() + "/run";
        QDir().mkpath(parent + "/wexlo");
        chmodPath(parent, 0700);
        chmodPath(parent + "/wexlo", 0700);
        const QString owned = ownParent ? parent + "/wexlo" : parent;
        ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), other, other), 0);
        const QString error = PrepareInstanceFolder(parent + "/wexlo");
        EXPECT_TRUE(error.contains(ownParent ? "it belongs to another user"
                                             : "the folder that holds it belongs to another user"))
            << error.toStdString();
        InstanceRegistry registry(parent + "/wexlo");
        EXPECT_FALSE(registry.Register(QStringLiteral("WEXLO - x"), 7u));
        // The refused registry must create no record or socket inside the folder.
        EXPECT_TRUE(entries(parent + "/wexlo").isEmpty());
    }
}

TEST_F(RegistryTest, TheRecordTellsCaptionAndUserDataUntilTheRegistryGoes) {
    // Held by unique_ptr so it can be destroyed mid-test and the clean-up afterwards checked.
    auto registry = std::make_unique<InstanceRegistry>(folder());
    ASSERT_TRUE(registry->Register(QStringLiteral("WEXLO - 1.0.0 (build 1)"), 0xDEADBEEFu))
        << registry->ErrorText().toStdString();
    std::vector<InstanceRecord> found = registry->Enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, ::getpid());
    EXPECT_EQ(found[0].startTicks, ProcessStartTicks(::getpid()));
    EXPECT_EQ(found[0].caption, "WEXLO - 1.0.0 (build 1)");
    EXPECT_EQ(found[0].userData, 0xDEADBEEFu);
    EXPECT_EQ(found[0].serverPath, registry->Own().serverPath);
    EXPECT_EQ(modeOf(folder()), 0700u);

    // A line break cannot add a key; a long caption is read as its first 99 characters.
    registry->SetCaption(QStringLiteral("DEBUG - WEXLO\ncrc=1\r") + QString(200, 'x'));
    // Clearing user data must read back as nullopt, not as 0.
    registry->SetUserData(std::nullopt);
    found = registry->Enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].caption,
              (QStringLiteral("DEBUG - WEXLO crc=1 ") + QString(200, 'x')).left(99));
    EXPECT_EQ(found[0].userData, std::nullopt);

    // Destroying the registry must remove both its record and its socket, leaving the folder
    // empty.
    registry.reset();
    EXPECT_TRUE(entries(folder()).isEmpty());
}

TEST_F(RegistryTest, RecordsOfEndedProcessesAreRemovedByTheNextEnumeration) {
    InstanceRegistry own(folder());
    ASSERT_TRUE(own.Register(QStringLiteral("WEXLO - own"), 1u));
    SleepingProcess first;
    SleepingProcess second;
    ASSERT_NE(first.startTicks(), 0u);
    // Registries that stand in for the two other processes.
    InstanceRegistry asFirst(folder(), first.pid(), first.startTicks());
    InstanceRegistry asSecond(folder(), second.pid(), second.startTicks());
    ASSERT_TRUE(asFirst.Register(QStringLiteral("WEXLO - first"), 2u));
    ASSERT_TRUE(asSecond.Register(QStringLiteral("WEXLO - second"), 3u));
    // Files of this process under another start time: a process that had this number before.
    const QString older = QStringLiteral("%1/%2-%3").arg(folder()).arg(::getpid()).arg(1);
    test::writeFile(older + ".rec", "pid=1\nstart=1\ncrc=none\ncaption=WEXLO - old\n");
    test::writeFile(older + ".sock", "");
    // Names the registry never wrote are not its business.
    test::writeFile(folder() + "/notes.txt", "kept");
    test::writeFile(folder() + "/x-y.rec", "kept");
    // An unreadable record of a live process is skipped, not removed.
    SleepingProcess third;
    test::writeFile(
        QStringLiteral("%1/%2-%3.rec").arg(folder()).arg(third.pid()).arg(third.startTicks()),
        "garbage");
    // Three records are listed: own, first and second. The old files of this pid are not listed,
    // and the garbage record of the live third process is skipped.
    ASSERT_EQ(own.Enumerate().size(), 3u);

    first.end();
    // first has been reaped, so this enumeration drops its record even though the asFirst object
    // still exists.
    const std::vector<InstanceRecord> found = own.Enumerate();
    ASSERT_EQ(found.size(), 2u);
    QStringList captions;
    for (const InstanceRecord& r : found)
        captions << r.caption;
    EXPECT_TRUE(captions.contains("WEXLO - own"));
    EXPECT_TRUE(captions.contains("WEXLO - second"));
    EXPECT_FALSE(QFileInfo::exists(asFirst.Own().serverPath));
    EXPECT_FALSE(QFileInfo::exists(older + ".rec"));
    EXPECT_FALSE(QFileInfo::exists(older + ".sock"));
    EXPECT_TRUE(QFileInfo::exists(folder() + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(folder() + "/x-y.rec"));
    // 2 foreign files, 1 garbage record, and a record plus a socket for each of own and second
    // make 7.
    EXPECT_EQ(entries(folder()).size(), 2u /*kept*/ + 1u /*garbage*/ + 2u * 2u);

    // A request to the ended one finds nobody, and the sender learns it at once.
    EXPECT_EQ(
        PostInstanceRequest(
            QStringLiteral("%1/%2-%3.sock").arg(folder()).arg(first.pid()).arg(first.startTicks()),
            TailTrayRestore),
        PostResult::Gone);
}

TEST_F(RegistryTest, RegistrationOrderIsTheOrderOfTheProcessesStarts) {
    const InstanceRecord a{10, 500, {}, {}, {}};
    const InstanceRecord b{5, 600, {}, {}, {}};
    const InstanceRecord c{7, 500, {}, {}, {}};
    // The second value orders first, smaller first (500 before 600, whatever the pids); on a tie,
    // as for a and c at 500, the smaller first value wins; a record is never before itself.
    EXPECT_TRUE(a.RegisteredBefore(b));
    EXPECT_FALSE(b.RegisteredBefore(a));
    EXPECT_TRUE(c.RegisteredBefore(a));
    EXPECT_FALSE(a.RegisteredBefore(a));
}

TEST_F(RegistryTest, PostedRequestsArriveInOrderOnTheReceiversThread) {
    InstanceRegistry registry(folder());
    ASSERT_TRUE(registry.Register(QStringLiteral("WEXLO - r"), std::nullopt));
    Received received(registry);
    const QString path = registry.Enumerate().at(0).serverPath;
    // Sender and receiver share this thread, so the receiver can only read once waitFor runs the
    // event loop.
    EXPECT_EQ(PostInstanceRequest(path, TailTrayMinimize), PostResult::Posted);
    EXPECT_EQ(PostInstanceRequest(path, TailTrayRestore), PostResult::Posted);
    // Posting returned before the receiver read anything: it is read from the event loop.
    EXPECT_TRUE(received.requests.empty());
    ASSERT_TRUE(waitFor([&] { return received.requests.size() == 2; }));
    EXPECT_EQ(received.requests, (std::vector<int>{TailTrayMinimize, TailTrayRestore}));
    // Waiting for zero connections shows the receiver closes each connection after handling it.
    ASSERT_TRUE(waitFor([&] { return registry.OpenConnections() == 0; }));
}

// Whatever arrives that is not exactly one known request does nothing; a valid request sent after
// it still arrives, alone.
TEST_F(RegistryTest, GarbageAndUnknownRequestsAreIgnored) {
    InstanceRegistry registry(folder());
    ASSERT_TRUE(registry.Register(QStringLiteral("WEXLO - r"), std::nullopt));
    Received received(registry);
    const QString path = registry.Own().serverPath;
    // Each entry breaks the request form in one way: an unknown value, a sign, a missing newline,
    // extra or trailing spaces, the wrong case, hex, overflow, an embedded NUL (explicit length 15
    // so it is not a terminator), nothing, an oversized blob, or only newlines.
    const QByteArray cases[] = {
        "WM_TAILTRAY 2\n",
        "WM_TAILTRAY 1093\n",
        "WM_TAILTRAY -1\n",
        "WM_TAILTRAY +1\n",
        "WM_TAILTRAY 1",
        "WM_TAILTRAY  1\n",
        "wm_tailtray 1\n",
        "WM_TAILTRAY 1 \n",
        "WM_TAILTRAY 0x1\n",
        "WM_TAILTRAY 99999999999999\n",
        QByteArray("WM_TAILTRAY \0"
                   "1\n",
                   15),
        "",
        QByteArray(100000, 'A'),
        QByteArray(300, '\n'),
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        received.requests.clear();
        writeRaw(path, bytes);
        ASSERT_EQ(PostInstanceRequest(path, TailTrayMinimize), PostResult::Posted);
        // Waiting until connections drop to zero keeps one case's raw connection from overlapping
        // the next.
        ASSERT_TRUE(waitFor([&] { return !received.requests.empty(); }));
        ASSERT_TRUE(waitFor([&] { return registry.OpenConnections() == 0; }));
        EXPECT_EQ(received.requests, std::vector<int>{TailTrayMinimize});
    }
    // Unknown values through the sender itself.
    received.requests.clear();
    // The sender accepts any int and reports Posted; only the receiver drops the unknown values.
    for (const int unknown : {2, -1, 1093})
        EXPECT_EQ(PostInstanceRequest(path, unknown), PostResult::Posted);
    ASSERT_EQ(PostInstanceRequest(path, TailTrayRestore), PostResult::Posted);
    ASSERT_TRUE(waitFor([&] { return !received.requests.empty(); }));
    ASSERT_TRUE(waitFor([&] { return registry.OpenConnections() == 0; }));
    EXPECT_EQ(received.requests, std::vector<int>{TailTrayRestore});
}

TEST_F(RegistryTest, AConnectionThatSendsNothingIsDroppedAndDoesNotHoldOthers) {
    InstanceRegistry registry(folder());
    ASSERT_TRUE(registry.Register(QStringLiteral("WEXLO - r"), std::nullopt));
    Received received(registry);
    int silent = -1;
    // "WM_TAIL" is an unfinished request on a connection kept open, so the receiver holds one
    // connection that never completes.
    writeRaw(registry.Own().serverPath, "WM_TAIL", true, &silent);
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(waitFor([&] { return registry.OpenConnections() == 1; }));
    // A second connection is served while the silent one is still open, so one stalled sender does
    // not hold up the others.
    ASSERT_EQ(PostInstanceRequest(registry.Own().serverPath, TailTrayRestore), PostResult::Posted);
    ASSERT_TRUE(waitFor([&] { return received.requests.size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return registry.OpenConnections() == 0; }));
    // The window closed the silent one: its sender sees the end.
    char byte = 0;
    // The earlier wait for zero connections keeps this recv from blocking; 0 is the orderly
    // end-of-stream after the receiver's close.
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
    ::close(silent);
    EXPECT_EQ(received.requests, std::vector<int>{TailTrayRestore});
}

// A thousand requests at once: the sender never waits for the receiver, even while the receiver
// reads nothing (here it is the same thread), and the receiver still takes the next request.
TEST_F(RegistryTest, ABurstNeverBlocksTheSenderAndLeavesTheReceiverResponsive) {
    InstanceRegistry registry(folder());
    ASSERT_TRUE(registry.Register(QStringLiteral("WEXLO - r"), std::nullopt));
    Received received(registry);
    const QString path = registry.Own().serverPath;
    int posted = 0;
    int busy = 0;
    {
        test::HangGuard guard("a burst to a receiver that reads nothing", 60000);
        // No event loop runs during this loop, so nothing is read; each post must come back Posted
        // or Busy rather than wait, and never Gone since the receiver still exists.
        for (int i = 0; i < 1000; ++i) {
            const PostResult result = PostInstanceRequest(path, TailTrayMinimize);
            ASSERT_NE(result, PostResult::Gone);
            (result == PostResult::Posted ? posted : busy) += 1;
        }
    }
    EXPECT_GT(posted, 0);
    EXPECT_EQ(posted + busy, 1000);
    // Exactly the Posted requests must arrive, with none lost and none doubled.
    ASSERT_TRUE(waitFor([&] { return static_cast<int>(received.requests.size()) == posted; }));

    // The same from another thread while the receiver reads.
    received.requests.clear();
    std::atomic<int> sent{0};
    std::atomic<bool> done{false};
    // Here the main thread runs the event loop in waitFor while this thread posts, so reading and
    // sending happen at the same time.
    std::thread sender([&] {
        for (int i = 0; i < 1000; ++i)
            if (PostInstanceRequest(path, i % 2) == PostResult::Posted)
                ++sent;
        done = true;
    });
    const bool finished = waitFor([&] { return done.load(); });
    // Joining before the ASSERT matters: a failed ASSERT would return with a joinable std::thread,
    // and its destructor would call std::terminate.
    sender.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(waitFor([&] { return static_cast<int>(received.requests.size()) == sent.load(); }));
    ASSERT_TRUE(waitFor([&] { return registry.OpenConnections() == 0; }));
    received.requests.clear();
    // After both bursts a single request must still arrive on its own.
    ASSERT_EQ(PostInstanceRequest(path, TailTrayRestore), PostResult::Posted);
    ASSERT_TRUE(waitFor([&] { return received.requests.size() == 1; }));
    EXPECT_EQ(received.requests, std::vector<int>{TailTrayRestore});
}

} // namespace
} // namespace wexlo
