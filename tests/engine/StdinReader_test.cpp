// Standard input followed through a pipe: the reader takes what a producer writes while no pass
// runs, keeps the window's bytes, and ends with the window whatever the producer does.
#include "engine/TailPass.h"
#include "platform/FileDescriptor.h"

#include "support/LineListPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace wexlo;

namespace {

constexpr int64_t kWindow = 51200;

TPassSettings stdinSettings(int64_t windowBytes = kWindow) {
    TPassSettings s;
    s.fileName = kStdinName.toString();
    s.fileType = txAnsiOrByte;
    s.windowBytes = ByteCount{windowBytes};
    return s;
}

// A pipe whose ends close with the object (an end given away is -1).
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) {
            ::close(read);
        }
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) {
            ::close(write);
        }
        write = -1;
    }
};

// Waits until the reader has taken at least bytes from the pipe (a hang guard only).
bool waitForArrival(TTailEngine& engine, int64_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (engine.stdinAccumulator().arrivedBytes() < ByteCount{bytes}) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// The numbers of the lines after the first (which the window may cut), each the one before + 1.
bool consecutiveAfterTheFirst(const QStringList& lines) {
    bool ok = true;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        ok = ok && lines[i].toLongLong() == lines[i - 1].toLongLong() + 1;
    }
    return ok;
}

} // namespace

// A child process writes 15 MB as fast as it can while no pass runs: it is never held back
// by the window (it ends without a pass taking anything), and the next pass shows the newest
// line with the whole window before it, while memory stays near the window's size.
TEST(StdinReader, AProducerIsNeverHeldBackBetweenPasses) {
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    TTailEngine engine(pipe.read);
    // The first pass starts the reader and gives it the window's limit.
    TPassResult r = engine.RunPass(stdinSettings());
    ASSERT_EQ(r.outcome, TPassOutcome::Read);
    EXPECT_TRUE(r.lines.isEmpty());

    constexpr int kLast = 2'000'000;
    constexpr int64_t kBytes = 14'888'896; // what seq writes
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    posix_spawn_file_actions_adddup2(&actions, pipe.write, 1);
    const std::string last = std::to_string(kLast);
    char* argv[] = {const_cast<char*>("seq"), const_cast<char*>("1"),
                    const_cast<char*>(last.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, "seq", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    pipe.closeWrite();
    int status = 0;
    {
        test::HangGuard guard("the producer held back by a window that runs no pass", 120000);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(waitForArrival(engine, kBytes));

    r = engine.RunPass(stdinSettings());
    ASSERT_EQ(r.outcome, TPassOutcome::Read) << r.errorMessage.toStdString();
    EXPECT_TRUE(r.stdinDataCame);
    EXPECT_EQ(r.sizeBytes, ByteCount{kBytes});
    EXPECT_EQ(r.startByte, FileOffset{kBytes - kWindow});
    EXPECT_EQ(r.bytesRead, ByteCount{kWindow});
    ASSERT_GT(r.lines.size(), 100);
    EXPECT_EQ(r.lines.last(), QString::number(kLast));
    EXPECT_TRUE(consecutiveAfterTheFirst(r.lines.toStringList()));
    // The window's limit and a step of a megabyte or so, never the 15 MB.
    EXPECT_LT(engine.stdinAccumulator().retainedBytes(), ByteCount{8 << 20});
    EXPECT_GT(engine.stdinAccumulator().firstKeptByte(), kFileStart);
    while (!engine.stdinAccumulator().atEnd()) {
        ASSERT_EQ(engine.RunPass(stdinSettings()).outcome, TPassOutcome::Read);
    }
}

// A thread writes lines as fast as it can while passes run now and then: every pass ends with
// the newest line that had arrived before it, whole, with the window's lines before it in order.
TEST(StdinReader, EachPassShowsTheNewestLineThatArrived) {
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    TTailEngine engine(pipe.read);
    ASSERT_EQ(engine.RunPass(stdinSettings()).outcome, TPassOutcome::Read);
    std::atomic<int64_t> lastWritten{-1};
    std::atomic<int64_t> bytesWritten{0};
    std::atomic<bool> stop{false};
    // Ends the writer on every way out of the test.
    struct Joined {
        std::atomic<bool>& stop;
        std::thread thread;
        ~Joined() {
            stop = true;
            thread.join();
        }
    };
    Joined writer{stop, std::thread([&] {
                      QByteArray block;
                      for (int64_t i = 0; !stop.load();) {
                          block.clear();
                          while (block.size() < 8000) {
                              block += QByteArray::number(i++) + '\n';
                          }
                          if (!writeAll(pipe.write, block.constData(), size_t(block.size()))) {
                              return;
                          }
                          bytesWritten += block.size();
                          lastWritten = i - 1;
                      }
                  })};
    while (lastWritten.load() < 0) {
        std::this_thread::yield();
    }
    for (int pass = 0; pass < 40; ++pass) {
        // The newest line written so far has reached the reader: the pass must show it.
        const int64_t newest = lastWritten.load();
        const int64_t written = bytesWritten.load();
        ASSERT_TRUE(waitForArrival(engine, written));
        const TPassResult r = engine.RunPass(stdinSettings());
        ASSERT_EQ(r.outcome, TPassOutcome::Read) << r.errorMessage.toStdString();
        // The pass may end inside a line that is still being written: its whole lines count.
        QStringList whole = r.lines.toStringList();
        if (!engine.stdinAccumulator().keptBytes().endsWith('\n')) {
            whole.removeLast();
        }
        ASSERT_FALSE(whole.isEmpty());
        EXPECT_GE(whole.last().toLongLong(), newest);
        EXPECT_TRUE(consecutiveAfterTheFirst(whole)) << pass;
        EXPECT_LE(r.bytesRead, ByteCount{kWindow});
    }
}

// The window goes while the producer is silent with the pipe still open, while it is still
// writing, and after it ended: the reader ends at once each time, and the producer is never
// waited for.
TEST(StdinReader, EndsWithTheWindowWhateverTheProducerDoes) {
    ::signal(SIGPIPE, SIG_IGN);
    {
        Pipe silent;
        auto engine = std::make_unique<TTailEngine>(silent.read);
        ASSERT_EQ(engine->RunPass(stdinSettings()).outcome, TPassOutcome::Read);
        ASSERT_TRUE(writeAll(silent.write, "one line\n", 9));
        ASSERT_TRUE(waitForArrival(*engine, 9));
        EXPECT_EQ(engine->RunPass(stdinSettings()).lines.last(), "one line");
        test::HangGuard guard("the window's end with a silent producer", 60000);
        engine.reset();
    }
    {
        Pipe busy;
        auto engine = std::make_unique<TTailEngine>(busy.read);
        ASSERT_EQ(engine->RunPass(stdinSettings()).outcome, TPassOutcome::Read);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            const QByteArray block(4096, 'x');
            while (!stop.load() && writeAll(busy.write, block.constData(), size_t(block.size()))) {
            }
        });
        ASSERT_TRUE(waitForArrival(*engine, 1 << 20));
        {
            test::HangGuard guard("the window's end while the producer writes", 60000);
            engine.reset();
        }
        stop = true;
        busy.closeRead();
        writer.join();
    }
    {
        Pipe ended;
        auto engine = std::make_unique<TTailEngine>(ended.read);
        ASSERT_EQ(engine->RunPass(stdinSettings()).outcome, TPassOutcome::Read);
        ASSERT_TRUE(writeAll(ended.write, "a\nb\n", 4));
        ended.closeWrite();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        TPassResult r;
        while (!engine->stdinAccumulator().atEnd() && std::chrono::steady_clock::now() < deadline) {
            r = engine->RunPass(stdinSettings());
        }
        ASSERT_TRUE(engine->stdinAccumulator().atEnd());
        r = engine->RunPass(stdinSettings());
        EXPECT_EQ(r.lines, (QStringList{"a", "b"}));
        EXPECT_FALSE(r.stdinDataCame);
        test::HangGuard guard("the window's end after the producer ended", 60000);
        engine.reset();
    }
}
