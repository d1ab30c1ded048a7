// Read windows and whole passes over real files, standard input and special files.
#include "engine/TailFast.h"
#include "engine/TailPass.h"
#include "engine/TailStream.h"
#include "platform/FileDescriptor.h"
#include "platform/ThreadPriority.h"
#include "util/VantuDates.h"
#include "util/VantuReverseDns.h"

#include "support/LineListPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

using namespace wexlo;

namespace {

TPassSettings settingsFor(const QString& path, int64_t windowBytes = 51200) {
    TPassSettings s;
    s.fileName = path;
    s.fileType = txAnsiOrByte;
    s.windowBytes = ByteCount{windowBytes};
    return s;
}

QByteArray numberedLines(int from, int to) {
    QByteArray out;
    for (int i = from; i < to; ++i) {
        out += "line " + QByteArray::number(i) + "\n";
    }
    return out;
}

void appendTo(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

TEST(TailRead, WindowTable) {
    EXPECT_EQ(WindowBytesFromKB(50), ByteCount{51200});
    EXPECT_EQ(WindowBytesFromKB(0), ByteCount{2147483647});
    EXPECT_EQ(WindowBytesFromKB(-3), ByteCount{2147483647});
    struct Case {
        int64_t size;
        int position;
        int64_t autooffset;
        int64_t window;
        int64_t newLineOffset;
        TxFileType type;
        int64_t start;
        int64_t count;
    };
    const Case cases[] = {
        {1000, 100, 0, 51200, 0, txUTF8, 0, 1000},                 // shorter than the window
        {5000, 100, 0, 2147483647, 0, txUTF8, 0, 5000},            // 0 KB: the whole file
        {10000000, 50, 0, 51200, 0, txAnsiOrByte, 4948800, 51200}, // middle of the file
        {10003, 100, 0, 1000, 0, txUTF16, 9002, 1000},             // odd start, UTF-16
        {10003, 100, 0, 1000, 0, txUTF16BIG, 9002, 1000},
        {10003, 100, 0, 1000, 0, txUTF32, 9000, 1000},
        {10000, 100, 0, 1000, 9500, txAnsiOrByte, 9500, 1000}, // NewLineOffset past start
        {100, 100, 0, 1000, 500, txAnsiOrByte, 100, 100},      // never past the end
        {10000, 100, 3000, 1000, 0, txAnsiOrByte, 6000, 1000}, // fixed offset
        {10000, 25, 0, 1000, 0, txAnsiOrByte, 1500, 1000},
    };
    for (const Case& c : cases) {
        const TReadWindow w =
            PlanReadWindow(ByteCount{c.size}, c.position, ByteCount{c.autooffset},
                           ByteCount{c.window}, FileOffset{c.newLineOffset}, c.type);
        EXPECT_EQ(w.startByte, FileOffset{c.start}) << c.size << " " << c.position;
        EXPECT_EQ(w.countBytes, ByteCount{c.count}) << c.size << " " << c.position;
    }
    EXPECT_EQ(ContextFromBAMode(1, 3).before, LineCount{3});
    EXPECT_EQ(ContextFromBAMode(1, 3).after, LineCount{0});
    EXPECT_EQ(ContextFromBAMode(2, 3).after, LineCount{3});
    EXPECT_EQ(ContextFromBAMode(3, 3).before + ContextFromBAMode(3, 3).after, LineCount{6});
}

// The numbers of the read window are of distinct kinds: a call with two of them swapped does not
// compile.
static_assert(std::is_invocable_v<decltype(&NextAutoOffset), WindowOffset, ByteCount, ByteCount,
                                  FileOffset, ByteCount, ByteCount, FileOffset, bool>);
static_assert(!std::is_invocable_v<decltype(&NextAutoOffset), ByteCount, WindowOffset, ByteCount,
                                   FileOffset, ByteCount, ByteCount, FileOffset, bool>);
static_assert(!std::is_invocable_v<decltype(&NextAutoOffset), WindowOffset, ByteCount, ByteCount,
                                   ByteCount, FileOffset, ByteCount, FileOffset, bool>);
static_assert(!std::is_invocable_v<decltype(&NextAutoOffset), int64_t, int64_t, int64_t, int64_t,
                                   int64_t, int64_t, int64_t, bool>);
static_assert(!std::is_invocable_v<decltype(&PlanReadWindow), ByteCount, int, ByteCount, FileOffset,
                                   ByteCount, TxFileType>);
static_assert(!std::is_invocable_v<decltype(&PlanReadWindow), FileOffset, int, ByteCount, ByteCount,
                                   FileOffset, TxFileType>);

TEST(TailRead, AutoOffsetStepTable) {
    struct Case {
        int64_t outByte;
        int64_t size;
        int64_t start;
        int64_t autooffset;
        int64_t newLineOffset;
        bool stopPending;
        bool stop;
        int64_t next;
    };
    // A window of 51200 bytes and a maximum offset of 999999.
    const Case cases[] = {
        {50000, 1000000, 100000, 0, 0, false, true, 0},     // kept line in the last 5120 bytes
        {46080, 1000000, 100000, 0, 0, false, false, 5120}, // just before them
        {1000, 1000000, 100000, 0, 0, false, false, 50200}, // back to the last kept line end
        {-1, 1000000, 100000, 0, 0, false, false, 51200},   // nothing kept: exactly a window back
        {1000, 1000, 0, 0, 0, false, true, 0},              // the whole file fits
        {1000, 1000000, 0, 0, 0, false, true, 0},           // the window starts at 0
        {1000, 1000000, 100000, 990000, 0, false, true, 1040200}, // past the maximum
        {1000, 1000000, 100000, 0, 100000, false, true, 50200},   // at NewLineOffset
        {1000, 1000000, 100000, 0, 0, true, true, 50200},         // a stop is pending
    };
    for (const Case& c : cases) {
        const TAutoOffsetStep step = NextAutoOffset(
            WindowOffset{c.outByte}, ByteCount{51200}, ByteCount{c.size}, FileOffset{c.start},
            ByteCount{c.autooffset}, ByteCount{999999}, FileOffset{c.newLineOffset}, c.stopPending);
        EXPECT_EQ(step.stop, c.stop) << c.outByte << " " << c.start << " " << c.autooffset;
        EXPECT_EQ(step.autooffset, ByteCount{c.next}) << c.outByte << " " << c.start;
    }
}

TEST(TailRead, RealFilesWindows) {
    test::TempDir dir;
    // 10,000,000 bytes whose every byte tells its offset's last digit.
    QByteArray big(10000000, '\0');
    for (int i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>('0' + i % 10);
    }
    const QString bigPath = dir.file("big.txt");
    test::writeFile(bigPath, big);
    TTailReadBuffer buffer;
    const TFileRead r = ReadFileWindow(bigPath, 50, ByteCount{0}, ByteCount{51200}, kFileStart,
                                       txAnsiOrByte, buffer);
    EXPECT_EQ(r.sizeBytes, ByteCount{10000000});
    EXPECT_EQ(r.startByte, FileOffset{4948800});
    EXPECT_EQ(r.bytesRead, ByteCount{51200});
    EXPECT_EQ(QByteArray(buffer.data(), 51200), big.mid(4948800, 51200));

    // NewLineOffset after the start: read from it to the end.
    const TFileRead tail = ReadFileWindow(bigPath, 100, ByteCount{0}, ByteCount{51200},
                                          FileOffset{9999000}, txAnsiOrByte, buffer);
    EXPECT_EQ(tail.startByte, FileOffset{9999000});
    EXPECT_EQ(tail.bytesRead, ByteCount{1000});
    // The buffer grew only: a smaller window keeps the block.
    EXPECT_EQ(buffer.size(), ByteCount{500000});
    const char* block = buffer.data();
    ReadFileWindow(bigPath, 100, ByteCount{0}, ByteCount{1000}, kFileStart, txAnsiOrByte, buffer);
    EXPECT_EQ(buffer.data(), block);
    buffer.Release();
    EXPECT_FALSE(buffer.allocated());
    EXPECT_EQ(buffer.size(), ByteCount{500000});

    // An odd start in a UTF-16 file reads from the even offset below.
    const QString wide = dir.file("wide.txt");
    test::writeFile(wide, QByteArray("a\0b\0c\0d\0e\0", 10) + "x");
    TTailEngine engine;
    TPassSettings s = settingsFor(wide, 4);
    s.fileType = txUTF16;
    const TPassResult w = engine.RunPass(s);
    EXPECT_EQ(w.startByte, FileOffset{6});
    EXPECT_EQ(w.lines, QStringList{"de"});
}

TEST(TailRead, AutoOffsetWithFilterKeepingNothing) {
    test::TempDir dir;
    const QString path = dir.file("f.txt");
    test::writeFile(path, QByteArray(102400, 'a'));
    TTailEngine engine;
    TPassSettings s = settingsFor(path, 10240);
    s.autoOffset = true;
    s.filterOn = true;
    s.filterPattern = "NOMATCH";
    TPassResult r = engine.RunPass(s);
    EXPECT_EQ(r.cycles, 10);
    // Each empty cycle steps back exactly one window: the windows meet and no byte is skipped.
    EXPECT_EQ(r.autooffset, ByteCount{9 * 10240});
    EXPECT_EQ(r.startByte, kFileStart);
    EXPECT_TRUE(r.lines.isEmpty());
    s.fileType = txUTF8;
    r = engine.RunPass(s);
    EXPECT_EQ(r.cycles, 10);
    EXPECT_EQ(r.autooffset, ByteCount{9 * 10240});
    // The offset spin's maximum ends the search.
    s.windowBytes = ByteCount{1024};
    s.fileType = txAnsiOrByte;
    test::writeFile(path, QByteArray(2000000, 'a'));
    r = engine.RunPass(s);
    EXPECT_GE(r.autooffset, ByteCount{999999});
    EXPECT_LT(r.autooffset, ByteCount{999999 + 1025});
    // The compiled filter was reused by every cycle and pass.
    EXPECT_EQ(engine.filterCache().compileCount(), 1);
}

TEST(TailRead, AutoOffsetStopsWhenKeptLineEndsLate) {
    test::TempDir dir;
    const QString path = dir.file("f.txt");
    // One match far back: the search moves back until the window shows it.
    QByteArray bytes = numberedLines(0, 100) + "MATCH here\n" + numberedLines(100, 20000);
    test::writeFile(path, bytes);
    TTailEngine engine;
    TPassSettings s = settingsFor(path, 8192);
    s.autoOffset = true;
    s.filterOn = true;
    s.filterPattern = "MATCH";
    const TPassResult r = engine.RunPass(s);
    EXPECT_EQ(r.lines, QStringList{"MATCH here"});
    EXPECT_GT(r.cycles, 1);
}

// Waits (yielding) until condition holds; false after the hang guard.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::seconds guard = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(TailPass, GrowingFileShowsNewestLine) {
    test::TempDir dir;
    const QString path = dir.file("grow.log");
    test::writeFile(path, "start\n");
    // The writer appends an entry once a pass has shown the one before, so passes and appends
    // take turns in every order the scheduler picks.
    std::atomic<int> written{0};
    std::atomic<int> shown{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 1; i <= 8 && !stop; ++i) {
            if (!waitUntil([&] { return shown >= i - 1 || stop; })) {
                break;
            }
            appendTo(path, "entry " + QByteArray::number(i) + "\n");
            written = i;
        }
    });
    TTailEngine engine;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shown < 8 && std::chrono::steady_clock::now() < deadline) {
        const int before = written;
        const TPassResult r = engine.RunPass(settingsFor(path));
        ASSERT_EQ(r.outcome, TPassOutcome::Read);
        // Every line written before the pass began is there, newest last or later.
        const int last = r.lines.last() == u"start" ? 0 : r.lines.last().mid(6).toInt();
        EXPECT_GE(last, before);
        shown = last;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(shown, 8);
}

TEST(TailPass, TruncationRotationAndDeletion) {
    test::TempDir dir;
    const QString path = dir.file("app.log");
    test::writeFile(path, numberedLines(0, 1000));
    TTailEngine engine;
    EXPECT_EQ(engine.RunPass(settingsFor(path)).lines.last(), "line 999");
    // Truncated in place: the window follows the new, shorter content.
    test::writeFile(path, "fresh 1\nfresh 2\n");
    TPassResult r = engine.RunPass(settingsFor(path));
    EXPECT_EQ(r.lines, (QStringList{"fresh 1", "fresh 2"}));
    EXPECT_EQ(r.sizeBytes, ByteCount{16});
    // Rotated by rename: the name now shows the new file.
    ASSERT_TRUE(QFile::rename(path, path + ".1"));
    test::writeFile(path, "rotated\n");
    r = engine.RunPass(settingsFor(path));
    EXPECT_EQ(r.lines, QStringList{"rotated"});
    // Deleted.
    ASSERT_TRUE(QFile::remove(path));
    r = engine.RunPass(settingsFor(path));
    EXPECT_EQ(r.outcome, TPassOutcome::NotFound);
    const QString line = NotFoundLine(Now(), path);
    EXPECT_TRUE(line.endsWith(" - File " + path + " not found now !"));
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d - ").match(line).hasMatch())
        << line.toStdString();
    EXPECT_TRUE(NoFileNameLine(Now()).endsWith(" - No filename entered !"));
    EXPECT_EQ(engine.RunPass(settingsFor("   ")).outcome, TPassOutcome::NoFileName);
    EXPECT_EQ(engine.RunPass(settingsFor("")).outcome, TPassOutcome::NoFileName);
    // A tab is not blank: the name is looked for.
    EXPECT_EQ(engine.RunPass(settingsFor("\t")).outcome, TPassOutcome::NotFound);
}

TEST(TailPass, FifoDeviceAndFolderNeverOpened) {
    test::TempDir dir;
    const QString fifo = dir.file("pipe.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TTailEngine engine;
    auto pass = std::async(std::launch::async, [&] {
        TPassResult a = engine.RunPass(settingsFor(fifo));
        TPassResult b = engine.RunPass(settingsFor("/dev/zero"));
        TPassResult c = engine.RunPass(settingsFor(dir.path()));
        return std::vector<TPassOutcome>{a.outcome, b.outcome, c.outcome};
    });
    ASSERT_EQ(pass.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a pass blocked on a special file";
    for (TPassOutcome o : pass.get()) {
        EXPECT_EQ(o, TPassOutcome::NotFound);
    }
    // Reading it directly (a FIFO put in a file's place after the probe) fails without waiting.
    TTailReadBuffer buffer;
    EXPECT_THROW(
        ReadFileWindow(fifo, 100, ByteCount{0}, ByteCount{1000}, kFileStart, txAnsiOrByte, buffer),
        Exception);
}

TEST(TailPass, HugeWindowFailureIsReported) {
    test::TempDir dir;
    const QString path = dir.file("f.txt");
    test::writeFile(path, QByteArray(5000, 'x'));
    TTailEngine engine;
    engine.readBuffer().SetAllocationLimitForTesting(ByteCount{1000});
    const TPassResult r = engine.RunPass(settingsFor(path, WindowBytesFromKB(0).get()));
    EXPECT_EQ(r.outcome, TPassOutcome::Failed);
    EXPECT_TRUE(ExceptionInfoText(r.errorMessage).startsWith("Exception : Out of memory"));
    EXPECT_TRUE(r.lines.isEmpty());
    // A name under a regular file is not there.
    const QString locked = dir.file("sub");
    test::writeFile(locked + "/x", "a");
    EXPECT_EQ(engine.RunPass(settingsFor(locked + "/x/y")).outcome, TPassOutcome::NotFound);
}

TEST(TailPass, ClearOffsetAndInfoTexts) {
    test::TempDir dir;
    const QString path = dir.file("crlf.txt");
    QByteArray crlf;
    for (int i = 0; i < 200; ++i) {
        crlf += QByteArray(48, char('a' + i % 26)) + "\r\n";
    }
    ASSERT_EQ(crlf.size(), 10000);
    test::writeFile(path, crlf);
    TTailEngine engine;
    TPassSettings s = settingsFor(path);
    TPassResult r = engine.RunPass(s);
    EXPECT_EQ(ClearNewLineOffset(r), FileOffset{10000});
    // After a Clear the next window starts there: nothing old comes back.
    s.newLineOffset = ClearNewLineOffset(r);
    appendTo(path, "new\r\n");
    r = engine.RunPass(s);
    EXPECT_EQ(r.lines, QStringList{"new"});
    // With a filter the offset is still the end of the shown window, not its shown text.
    s.newLineOffset = kFileStart;
    s.filterOn = true;
    s.filterPattern = "new";
    r = engine.RunPass(s);
    EXPECT_EQ(ClearNewLineOffset(r), FileOffset{10005});
    EXPECT_EQ(CountersInfoText(r, false, false, 100), "Lines read= 201 - Lines filtered= 200");
    EXPECT_EQ(CountersInfoText(r, true, true, 75),
              "[75%] - Lines read= 201 - Lines filtered= 200 - [NEWLINES]");
    EXPECT_EQ(CountersInfoText(r, false, false, 75), "Lines read= 201 - Lines filtered= 200");
}

TEST(TailPass, ByteOrderMarkIsNotPartOfFirstLine) {
    test::TempDir dir;
    const QString path = dir.file("bom.txt");
    test::writeFile(path, "\xEF\xBB\xBFhead\nb\n");
    TTailEngine engine;
    TPassSettings s = settingsFor(path);
    s.fileType = txUTF8;
    s.filterOn = true;
    s.filterPattern = "^head";
    const TPassResult r = engine.RunPass(s);
    EXPECT_EQ(r.lines, QStringList{"head"});
    EXPECT_EQ(r.lastKeptEndByte, WindowOffset{7});
}

TEST(TailPass, StdinFromPipeAppendsEachByteOnce) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    TTailEngine engine(fds[0]);
    TPassSettings s = settingsFor(kStdinName.toString());
    TPassResult r = engine.RunPass(s);
    EXPECT_EQ(r.outcome, TPassOutcome::Read);
    EXPECT_FALSE(r.stdinDataCame);
    EXPECT_NE(engine.stdinLastDataDT(), 0);
    // A writer feeds pieces while passes drain: the accumulator ends with every byte once.
    QByteArray all;
    for (int i = 0; i < 3000; ++i) {
        all += "piece " + QByteArray::number(i) + "\n";
    }
    std::thread writer([&] {
        for (qsizetype off = 0; off < all.size(); off += 997) {
            const qsizetype n = std::min<qsizetype>(997, all.size() - off);
            ASSERT_EQ(::write(fds[1], all.constData() + off, static_cast<size_t>(n)), n);
        }
        ::close(fds[1]);
    });
    auto start = std::chrono::steady_clock::now();
    while (!engine.stdinAccumulator().atEnd() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        r = engine.RunPass(s);
        ASSERT_EQ(r.outcome, TPassOutcome::Read);
    }
    writer.join();
    r = engine.RunPass(s);
    EXPECT_TRUE(engine.stdinAccumulator().atEnd());
    EXPECT_EQ(engine.stdinAccumulator().keptBytes(), all);
    EXPECT_EQ(r.lines.last(), "piece 2999");
    EXPECT_EQ(r.sizeBytes, ByteCount{all.size()});
    ::close(fds[0]);
}

TEST(TailPass, StdinFromRedirectedFileKeepsGrowing) {
    test::TempDir dir;
    const QString path = dir.file("in.txt");
    test::writeFile(path, "one\n");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    TTailEngine engine(fd);
    TPassSettings s = settingsFor(kStdinName.toString());
    TPassResult r = engine.RunPass(s);
    EXPECT_TRUE(r.stdinDataCame);
    EXPECT_EQ(r.lines, QStringList{"one"});
    r = engine.RunPass(s);
    EXPECT_FALSE(r.stdinDataCame);
    appendTo(path, "two\n");
    r = engine.RunPass(s);
    EXPECT_TRUE(r.stdinDataCame);
    EXPECT_EQ(r.lines, (QStringList{"one", "two"}));
    EXPECT_EQ(engine.stdinAccumulator().keptBytes(), "one\ntwo\n");
    // The window and NewLineOffset apply to the accumulated bytes.
    s.newLineOffset = FileOffset{4};
    EXPECT_EQ(engine.RunPass(s).lines, QStringList{"two"});
    ::close(fd);
}

TEST(TailPass, GoldenTexts) {
    const QByteArray input = test::readFile(test::fixturePath("engine/mixed.log"));
    ASSERT_FALSE(input.isEmpty());
    test::TempDir dir;
    const QString path = dir.file("mixed.log");
    test::writeFile(path, input);
    struct Case {
        const char* golden;
        QString filter;
        int before;
        int after;
        bool killSpace;
        bool killBlank;
    };
    const Case cases[] = {
        {"engine/mixed_all.golden", {}, 0, 0, false, false},
        {"engine/mixed_killspace.golden", {}, 0, 0, true, true},
        {"engine/mixed_filter.golden", "ERROR|WARN", 1, 1, false, false},
    };
    TTailEngine engine;
    for (const Case& c : cases) {
        TPassSettings s = settingsFor(path);
        s.fileType = txUTF8;
        s.filterOn = !c.filter.isEmpty();
        s.filterPattern = c.filter;
        s.linesBefore = LineCount{c.before};
        s.linesAfter = LineCount{c.after};
        s.showRemLineInfo = true;
        s.killSpace = c.killSpace;
        s.killBlankLine = c.killBlank;
        for (bool lineByLine : {false, true}) {
            s.forceLineByLine = lineByLine;
            const TPassResult r = engine.RunPass(s);
            const QString expected = QString::fromUtf8(test::readFile(test::fixturePath(c.golden)));
            EXPECT_EQ(r.lines.join('\n') + '\n', expected) << c.golden;
        }
    }
}

TEST(ThreadPriority, MapsOntoNiceOfCallingThreadOnly) {
    EXPECT_EQ(NiceValueForPriority(QThread::NormalPriority), 0);
    EXPECT_EQ(NiceValueForPriority(QThread::LowestPriority), 15);
    EXPECT_EQ(NiceValueForPriority(QThread::TimeCriticalPriority), -15);
    const int mainNice = CurrentThreadNiceValue();
    std::thread([] {
        EXPECT_TRUE(SetCurrentThreadPriority(QThread::LowPriority));
        EXPECT_EQ(CurrentThreadNiceValue(), 5);
        // Raising may be refused; then the thread is back at normal, and nothing failed.
        if (SetCurrentThreadPriority(QThread::HighPriority)) {
            EXPECT_EQ(CurrentThreadNiceValue(), -5);
        } else {
            EXPECT_EQ(CurrentThreadNiceValue(), 0);
        }
        EXPECT_TRUE(SetCurrentThreadPriority(QThread::IdlePriority));
        EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
    }).join();
    EXPECT_EQ(CurrentThreadNiceValue(), mainNice);
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE);
}

namespace {

// Random windows with long lines (so that many 64-byte blocks hold only line feeds), line breaks
// of every kind, words, their first letters alone, and now and then a NUL byte.
QByteArray randomLongLines(std::mt19937& rng, int lines, bool withNul) {
    static const char* pieces[] = {
        "ERROR",     "WARN",      "FATAL", "E",    "W",    "ERR",  "é",
        "\xE2\x82",  " ",         "\t",    "日本", "\xE9", "\x80", "\xF0\x9F\x98\x80",
        " 10.0.0.1", "=10.0.0.2", "5.5",   "  ",   "\t \t"};
    static const char* breaks[] = {"\n", "\n", "\n", "\r\n", "\r", "\n\r", "\r\r", "\n\n"};
    QByteArray out;
    for (int i = 0; i < lines; ++i) {
        out += QByteArray(static_cast<int>(rng() % 150), 'x');
        if (rng() % 4 == 0) {
            out += pieces[rng() % std::size(pieces)];
            // Now and then a second piece right after: blanks and tabs that meet.
            if (rng() % 3 == 0) {
                out += pieces[rng() % std::size(pieces)];
            }
            out += QByteArray(static_cast<int>(rng() % 70), 'y');
        }
        if (withNul && rng() % 200 == 0) {
            out += '\0';
        }
        out += breaks[rng() % (rng() % 3 == 0 ? std::size(breaks) : 3)];
    }
    if (rng() % 2) {
        out += "last WARN";
    }
    return out;
}

struct QuickRun {
    bool quick = false;
    TLineList lines;
    LineCount nbline;
    LineCount nbfiltre;
    QString alarmline;
    int64_t lastKeptEnd = -1;
};

// One cycle of the quick way over bytes, with an index that is added to in steps of the sizes
// given (0: no index).
QuickRun quickWithIndex(const QByteArray& bytes, const TPassSettings& s, TPatternCache& filter,
                        TPatternCache& alert, TQuickScanIndex& index, std::mt19937& rng,
                        int maxStep, IHostNames* names) {
    TCutSettings cut;
    cut.fileType = s.fileType;
    cut.killSpace = s.killSpace;
    cut.reverseDNS = s.reverseDNS;
    cut.filterOn = true;
    cut.filterPattern = true;
    cut.alertOn = s.alertOn;
    cut.showRemLineInfo = s.showRemLineInfo;
    cut.before = static_cast<int>(s.linesBefore.get());
    cut.after = static_cast<int>(s.linesAfter.get());
    TLineProcessor processor(cut, filter.Get(s.filterPattern),
                             s.alertOn ? alert.Get(s.alertPattern) : nullptr, names);
    const auto words = LiteralAlternatives(s.filterPattern);
    const ByteCount bom{ByteOrderMarkLength(s.fileType, bytes.constData(), bytes.size())};
    QuickRun r;
    if (maxStep > 0) {
        index.Begin(bytes.constData(), *words, s.reverseDNS);
        for (int64_t done = 0; done < bytes.size();) {
            done = std::min<int64_t>(bytes.size(), done + 1 + int64_t(rng() % maxStep));
            index.Add(ByteCount{done});
        }
        r.quick = QuickCut(bytes.constData(), ByteCount{bytes.size()}, bom, s.fileType, *words,
                           cut.before, processor, TProgressFn(), index);
    } else {
        r.quick = QuickCut(bytes.constData(), ByteCount{bytes.size()}, bom, s.fileType, *words,
                           cut.before, processor, TProgressFn());
    }
    r.lines = processor.display;
    r.nbline = processor.nbline;
    r.nbfiltre = processor.nbfiltre;
    r.alarmline = processor.alarmline;
    r.lastKeptEnd = processor.lastKeptEnd;
    return r;
}

// Names for reverse DNS: one of them holds a word of the filters, so that a rewrite can make a
// line match.
class WordNames : public IHostNames {
public:
    QString NameByIP(const QString& address, bool) override {
        return address == "10.0.0.1" ? QStringLiteral("ERRORHOST") : QString();
    }
};

} // namespace

// The block index and the instruction-set specific scan change nothing: each way through the
// quick scan gives what cutting every line one by one gives, also with Kill space and reverse
// DNS.
TEST(TailFast, IndexedAndPortableScansEqualLineByLine) {
    WordNames names;
    test::TempDir dir;
    std::mt19937 rng(777);
    TTailEngine engine;
    TPatternCache filter;
    TPatternCache alert;
    TQuickScanIndex index;
    int quickRuns = 0;
    for (int round = 0; round < 120; ++round) {
        const bool withNul = round % 9 == 0;
        QByteArray bytes = (round % 5 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                           randomLongLines(rng, 1 + static_cast<int>(rng() % 80), withNul);
        const QString path = dir.file(QString("w%1.txt").arg(round));
        test::writeFile(path, bytes);
        TPassSettings s = settingsFor(path, 1 << 20);
        s.fileType = round % 3 == 0 ? txAnsiOrByte : txUTF8;
        s.filterOn = true;
        s.filterPattern = round % 3 == 0 ? "ERROR" : round % 3 == 1 ? "ERROR|WARN" : "FATAL|E";
        s.alertOn = round % 2 == 0;
        s.alertPattern = "FATAL|WAR";
        s.linesBefore = LineCount{static_cast<int64_t>(rng() % 4)};
        s.linesAfter = LineCount{static_cast<int64_t>(rng() % 4)};
        s.showRemLineInfo = rng() % 2;
        s.killSpace = round % 4 == 1;
        s.reverseDNS = round % 4 == 2;
        s.forceLineByLine = true;
        const TPassResult slow = engine.RunPass(s, nullptr, &names);
        ASSERT_EQ(slow.outcome, TPassOutcome::Read);
        s.forceLineByLine = false;
        const TPassResult pass = engine.RunPass(s, nullptr, &names);
        EXPECT_EQ(pass.quick, !bytes.contains('\0')) << round;
        EXPECT_EQ(pass.lines, slow.lines) << round;
        EXPECT_EQ(pass.nbline, slow.nbline) << round;
        EXPECT_EQ(pass.nbfiltre, slow.nbfiltre) << round;
        for (bool portable : {false, true}) {
            SetQuickCutPortableForTesting(portable);
            for (int maxStep : {0, 100, 5000}) {
                const QuickRun q =
                    quickWithIndex(bytes, s, filter, alert, index, rng, maxStep, &names);
                const std::string what = "round " + std::to_string(round) + " portable " +
                                         std::to_string(portable) + " step " +
                                         std::to_string(maxStep);
                EXPECT_EQ(q.quick, !withNul || !bytes.contains('\0')) << what;
                if (!q.quick) {
                    continue;
                }
                ++quickRuns;
                EXPECT_EQ(q.lines, slow.lines) << what;
                EXPECT_EQ(q.nbline, slow.nbline) << what;
                EXPECT_EQ(q.nbfiltre, slow.nbfiltre) << what;
                EXPECT_EQ(q.alarmline, slow.alarmline) << what;
                EXPECT_EQ(WindowOffset{q.lastKeptEnd >= 0     ? q.lastKeptEnd
                                       : s.fileType == txUTF8 ? 0
                                                              : -1},
                          slow.lastKeptEndByte)
                    << what;
            }
        }
        SetQuickCutPortableForTesting(false);
    }
    EXPECT_GT(quickRuns, 500);
}

// An index of other bytes or other words is not used: the result stays right.
TEST(TailFast, ForeignIndexIsIgnored) {
    const QByteArray bytes = QByteArray(200, 'x') + "\nERROR one\n" + QByteArray(300, 'y') +
                             "\nWARN two\n" + QByteArray(100, 'z') + "\n";
    const std::vector<QByteArray> words{"ERROR", "WARN"};
    TCutSettings cut;
    cut.fileType = txUTF8;
    cut.filterOn = cut.filterPattern = true;
    TPatternCache filter;
    auto run = [&](const TQuickScanIndex& index) {
        TLineProcessor processor(cut, filter.Get("ERROR|WARN"), nullptr, nullptr);
        EXPECT_TRUE(QuickCut(bytes.constData(), ByteCount{bytes.size()}, ByteCount{0}, txUTF8,
                             words, 0, processor, TProgressFn(), index));
        return processor.display;
    };
    const QStringList expected{"ERROR one", "WARN two"};
    // Made for a window of only line feeds at the same place: it must not hide the words.
    QByteArray plain(bytes.size(), 'x');
    for (qsizetype i = 63; i < plain.size(); i += 64) {
        plain[i] = '\n';
    }
    TQuickScanIndex other;
    other.Begin(plain.constData(), words);
    other.Add(ByteCount{plain.size()});
    EXPECT_EQ(run(other), expected);
    // Made for these bytes but with words of other first letters.
    TQuickScanIndex otherWords;
    otherWords.Begin(bytes.constData(), {"FATAL"});
    otherWords.Add(ByteCount{bytes.size()});
    EXPECT_EQ(run(otherWords), expected);
    TQuickScanIndex right;
    right.Begin(bytes.constData(), words);
    right.Add(ByteCount{bytes.size()});
    EXPECT_EQ(right.blocks(), bytes.size() / 64);
    EXPECT_EQ(run(right), expected);
    right.Release();
    EXPECT_EQ(right.blocks(), 0);
    EXPECT_EQ(run(right), expected);
}

// Read in pieces, the window ends the same, and each piece is told in order.
TEST(TailRead, PiecewiseReadGivesSameWindow) {
    test::TempDir dir;
    QByteArray big((3 * kReadPieceBytes + ByteCount{12345}).get(), '\0');
    std::mt19937 rng(5);
    for (char& c : big) {
        c = static_cast<char>(rng());
    }
    const QString path = dir.file("big.bin");
    test::writeFile(path, big);
    for (ByteCount window :
         {ByteCount{1000}, 2 * kReadPieceBytes + ByteCount{7}, ByteCount{2147483647}}) {
        TTailReadBuffer whole;
        TTailReadBuffer pieces;
        const TFileRead a =
            ReadFileWindow(path, 100, ByteCount{0}, window, kFileStart, txAnsiOrByte, whole);
        std::vector<ByteCount> told;
        const char* seen = nullptr;
        const TFileRead b =
            ReadFileWindow(path, 100, ByteCount{0}, window, kFileStart, txAnsiOrByte, pieces,
                           [&](const char* w, ByteCount readSoFar) {
                               seen = w;
                               told.push_back(readSoFar);
                           });
        EXPECT_EQ(a.sizeBytes, b.sizeBytes);
        EXPECT_EQ(a.startByte, b.startByte);
        ASSERT_EQ(a.bytesRead, b.bytesRead);
        EXPECT_EQ(QByteArray(whole.data(), a.bytesRead.get()),
                  QByteArray(pieces.data(), b.bytesRead.get()));
        EXPECT_EQ(seen, pieces.data());
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.front(), ByteCount{0});
        EXPECT_EQ(told.back(), b.bytesRead);
        for (size_t i = 1; i < told.size(); ++i) {
            EXPECT_GT(told[i], told[i - 1]);
            EXPECT_LE(told[i] - told[i - 1], kReadPieceBytes);
        }
    }
}

// Text that the detection calls ANSI (it begins with plain ASCII) shows its UTF-8 lines and its
// Windows-1252 lines alike, from a file and from standard input, whichever way it is cut.
TEST(TailPass, AnsiTextShowsUtf8AndWindows1252Lines) {
    const QByteArray text = QByteArray(8192, 'a') + "\n" +
                            "caf\xC3\xA9 \xE2\x82\xAC\n" // UTF-8
                            "caf\xE9 \x80\n"             // Windows-1252
                            "caf\xC3\xA9 \x80 \xE9\xE2\x82\xAC\n";
    const QStringList last{QString(8192, u'a'), u"café €"_qs, u"café €"_qs, u"café € é€"_qs};
    test::TempDir dir;
    const QString path = dir.file("mixed.log");
    test::writeFile(path, text);
    ASSERT_EQ(ChooseFileType(0, path), txAnsiOrByte);
    TTailEngine engine;
    for (bool lineByLine : {true, false}) {
        TPassSettings s = settingsFor(path);
        s.forceLineByLine = lineByLine;
        TPassResult r = engine.RunPass(s);
        EXPECT_EQ(r.lines, last);
        // Through the filter (the quick way when not cut line by line), with the same offsets.
        s.filterOn = true;
        s.filterPattern = "caf";
        r = engine.RunPass(s);
        EXPECT_EQ(r.lines, last.mid(1));
        EXPECT_EQ(r.quick, !lineByLine);
        EXPECT_EQ(r.lastKeptEndByte, WindowOffset{text.size() - 1});
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    TTailEngine piped(fds[0]);
    ASSERT_EQ(::write(fds[1], text.constData(), static_cast<size_t>(text.size())), text.size());
    ::close(fds[1]);
    const TPassSettings s = settingsFor(kStdinName.toString());
    ASSERT_EQ(s.fileType, ChooseFileType(0, kStdinName.toString()));
    ASSERT_TRUE(waitUntil([&] {
        return piped.RunPass(s).sizeBytes == ByteCount{text.size()} &&
               piped.stdinAccumulator().atEnd();
    }));
    EXPECT_EQ(piped.RunPass(s).lines, last);
    ::close(fds[0]);
}

// The automatic offset of ANSI text counts characters back to bytes as the decoding made them,
// also when the window begins or ends inside a character of several bytes.
TEST(TailPass, AnsiOffsetSearchCountsAsTheDecodingDoes) {
    test::TempDir dir;
    const QString path = dir.file("search.log");
    QByteArray text;
    for (int i = 0; i < 400; ++i) {
        text += (i % 37 == 0 ? QByteArray("MATCH ") : QByteArray("other ")) +
                "\xC3\xA9\xE2\x82\xAC\xE9" + QByteArray::number(i) + "\xF0\x9F\x98\x80\n";
    }
    test::writeFile(path, text);
    TTailEngine engine;
    for (int64_t window : {101, 250, 1000}) {
        TPassSettings s = settingsFor(path, window);
        s.autoOffset = true;
        s.filterOn = true;
        s.filterPattern = "MATCH";
        s.forceLineByLine = true;
        const TPassResult slow = engine.RunPass(s);
        s.forceLineByLine = false;
        const TPassResult quick = engine.RunPass(s);
        EXPECT_EQ(slow.lines, quick.lines) << window;
        EXPECT_EQ(slow.autooffset, quick.autooffset) << window;
        EXPECT_EQ(slow.lastKeptEndByte, quick.lastKeptEndByte) << window;
        ASSERT_FALSE(slow.lines.isEmpty()) << window;
        EXPECT_TRUE(slow.lines.last().endsWith(u"é€é370😀"_qs)) << slow.lines.last().toStdString();
    }
}

// Standard input followed for long keeps only what a pass can still read: the memory stays
// bounded while the offsets, the size and the last lines count every byte.
TEST(TailPass, StdinKeepsOnlyWhatAPassCanRead) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A wide pipe lets each pass take a megabyte, so the run needs few passes even under the
    // sanitizers; where the system refuses, the default pipe only means more passes.
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    TTailEngine engine(fds[0]);
    // Four times what the reader may hold at most: keeping everything would show.
    constexpr int64_t kTotal = 32 << 20;
    std::thread writer([&] {
        QByteArray block;
        int64_t lineNo = 0;
        for (int64_t done = 0; done < kTotal;) {
            block.clear();
            while (block.size() < 65536) {
                block += "line " + QByteArray::number(lineNo++).rightJustified(9, '0') + "\n";
            }
            const ssize_t n = ::write(fds[1], block.constData(), static_cast<size_t>(block.size()));
            ASSERT_EQ(n, block.size());
            done += n;
        }
        ::close(fds[1]);
    });
    TPassSettings s = settingsFor(kStdinName.toString(), 51200);
    ByteCount mostHeld;
    TPassResult r;
    {
        // Reading stops only at the end of the input: a loop left early would leave the writer
        // blocked on a full pipe.
        test::HangGuard guard("reading 32 MB of standard input", 240000);
        while (!engine.stdinAccumulator().atEnd()) {
            r = engine.RunPass(s);
            ASSERT_EQ(r.outcome, TPassOutcome::Read) << r.errorMessage.toStdString();
            mostHeld = std::max(mostHeld, engine.stdinAccumulator().retainedBytes());
        }
        writer.join();
    }
    r = engine.RunPass(s);
    ASSERT_TRUE(engine.stdinAccumulator().atEnd());
    const ByteCount size = r.sizeBytes;
    EXPECT_GE(size, ByteCount{kTotal});
    EXPECT_EQ(size % 15, ByteCount{0});
    const int64_t lines = size.get() / 15;
    // The window plus a megabyte or so let go in steps, never the 64 MB.
    EXPECT_LT(mostHeld, ByteCount{8 << 20});
    EXPECT_GT(engine.stdinAccumulator().firstKeptByte(), kFileStart);
    EXPECT_EQ(r.startByte, kFileStart + size - ByteCount{51200});
    EXPECT_EQ(r.lines.last(), "line " + QString::number(lines - 1).rightJustified(9, '0'));
    EXPECT_EQ(ClearNewLineOffset(r), kFileStart + size);
    // A larger window than what was kept begins at the first kept byte: the lines after the
    // first (cut) one are the input's own, in order, up to the last.
    s.windowBytes = ByteCount{64 << 20};
    r = engine.RunPass(s);
    EXPECT_EQ(r.startByte, engine.stdinAccumulator().firstKeptByte());
    EXPECT_EQ(r.bytesRead, kFileStart + size - r.startByte);
    ASSERT_GT(r.lines.size(), 2);
    const int64_t first = r.lines[LineIndex(1)].mid(5).toLongLong();
    for (LineIndex i : PositionRange(LineIndex(1), r.lines.endIndex())) {
        ASSERT_EQ(r.lines[i],
                  "line " + QString::number(first + QtIndex(i) - 1).rightJustified(9, '0'));
    }
    EXPECT_EQ(first + QtSize(r.lines.size()) - 2, lines - 1);
    // The offset search reaching back past the kept bytes stops there.
    s.windowBytes = ByteCount{4096};
    s.autoOffset = true;
    s.autoOffsetMax = ByteCount{100 << 20};
    s.filterOn = true;
    s.filterPattern = "NOMATCH";
    r = engine.RunPass(s);
    EXPECT_EQ(r.outcome, TPassOutcome::Read);
    EXPECT_EQ(r.startByte, engine.stdinAccumulator().firstKeptByte());
    EXPECT_LT(r.cycles, 1000);
    ::close(fds[0]);
}

// A pass that runs out of memory frees what it took and waits: while neither the file nor the
// settings change, the same pass fails at once, reading nothing, however long it waits. A change
// of the file, other settings, a pass that must read, or the end of the wait read again.
TEST(TailPass, OutOfMemoryWaitsForAChange) {
    const struct {
        const char* name;
        std::function<void(TTailEngine&, TPassSettings&, TPassReuse&, const QString& path)> change;
    } cases[] = {
        {"the file grows", [](TTailEngine&, TPassSettings&, TPassReuse&,
                              const QString& path) { appendTo(path, "more\n"); }},
        {"the file is rewritten with the same size and date",
         [](TTailEngine&, TPassSettings&, TPassReuse&, const QString& path) {
             struct stat before {};
             ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
             test::writeFile(path, QByteArray(5000, 'y') + "\nend\n");
             const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         }},
        {"another window", [](TTailEngine&, TPassSettings& s, TPassReuse&,
                              const QString&) { s.windowBytes = ByteCount{51200}; }},
        {"a pass that must read", [](TTailEngine&, TPassSettings&, TPassReuse& reuse,
                                     const QString&) { reuse = TPassReuse::ReadAndKeep; }},
        {"the end of the wait", [](TTailEngine& engine, TPassSettings&, TPassReuse&,
                                   const QString&) { engine.EndMemoryWait(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString path = dir.file("f.txt");
        test::writeFile(path, QByteArray(5000, 'x') + "\nend\n");
        TTailEngine engine;
        engine.readBuffer().SetAllocationLimitForTesting(ByteCount{1000});
        TPassSettings s = settingsFor(path, WindowBytesFromKB(0).get());
        TPassResult r = engine.RunPass(s, nullptr, nullptr, TPassReuse::IfUnchanged);
        ASSERT_EQ(r.outcome, TPassOutcome::Failed);
        EXPECT_TRUE(r.errorMessage.startsWith("Out of memory: a read buffer"))
            << r.errorMessage.toStdString();
        EXPECT_FALSE(r.memoryWait);
        EXPECT_FALSE(engine.readBuffer().allocated());
        EXPECT_EQ(engine.PassesTried(), 1);
        // Memory would be there now, but nothing changed: the same pass waits.
        engine.readBuffer().SetAllocationLimitForTesting(ByteCount{0});
        for (int i = 0; i < 3; ++i) {
            r = engine.RunPass(s, nullptr, nullptr, TPassReuse::IfUnchanged);
            EXPECT_EQ(r.outcome, TPassOutcome::Failed);
            EXPECT_TRUE(r.memoryWait);
            EXPECT_TRUE(r.errorMessage.startsWith("Out of memory: a read buffer"))
                << r.errorMessage.toStdString();
            EXPECT_TRUE(
                r.errorMessage.endsWith("(read again when the file changes or on a reload)"))
                << r.errorMessage.toStdString();
        }
        EXPECT_EQ(engine.PassesTried(), 1);
        EXPECT_FALSE(engine.readBuffer().allocated());
        TPassReuse reuse = TPassReuse::IfUnchanged;
        c.change(engine, s, reuse, path);
        r = engine.RunPass(s, nullptr, nullptr, reuse);
        EXPECT_EQ(r.outcome, TPassOutcome::Read) << r.errorMessage.toStdString();
        EXPECT_FALSE(r.memoryWait);
        EXPECT_EQ(engine.PassesTried(), 2);
        // Once read, the wait is over.
        r = engine.RunPass(s, nullptr, nullptr, TPassReuse::IfUnchanged);
        EXPECT_EQ(r.outcome, TPassOutcome::Read);
    }
}

// The view's refusal of a pass's lines waits on the input that pass read: a write after the
// read counts as a change.
TEST(TailPass, AViewsRefusalWaitsOnTheInputThePassRead) {
    test::TempDir dir;
    const QString path = dir.file("f.txt");
    test::writeFile(path, "one\ntwo\n");
    TTailEngine engine;
    const TPassSettings s = settingsFor(path);
    ASSERT_EQ(engine.RunPass(s, nullptr, nullptr, TPassReuse::IfUnchanged).outcome,
              TPassOutcome::Read);
    engine.NoteOutOfMemory(s, QStringLiteral("Out of memory: the view cannot show 8 characters"));
    EXPECT_FALSE(engine.readBuffer().allocated());
    TPassResult r = engine.RunPass(s, nullptr, nullptr, TPassReuse::IfUnchanged);
    EXPECT_TRUE(r.memoryWait);
    EXPECT_TRUE(r.errorMessage.startsWith("Out of memory: the view cannot show 8 characters"));
    EXPECT_EQ(engine.PassesTried(), 1);
    appendTo(path, "three\n");
    r = engine.RunPass(s, nullptr, nullptr, TPassReuse::IfUnchanged);
    EXPECT_EQ(r.outcome, TPassOutcome::Read);
    EXPECT_EQ(engine.PassesTried(), 2);
    // Written after the pass read it, before the window refused the lines: a change.
    appendTo(path, "four\n");
    engine.NoteOutOfMemory(s, QStringLiteral("Out of memory: the view"));
    r = engine.RunPass(s, nullptr, nullptr, TPassReuse::IfUnchanged);
    EXPECT_EQ(r.outcome, TPassOutcome::Read);
    EXPECT_EQ(r.lines.last(), "four");
    EXPECT_EQ(engine.PassesTried(), 3);
}

// Standard input waits until more data comes.
TEST(TailPass, StdinOutOfMemoryWaitsForMoreData) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "one\ntwo\n", 8), 8);
    TTailEngine engine(fds[0]);
    // Standard input is read by a thread of its own, started by the first drain: a pass takes
    // what has arrived.
    TStdinAccumulator& input = engine.stdinAccumulator();
    ASSERT_TRUE(waitUntil([&] {
        input.Drain();
        return input.size() == ByteCount{8};
    }));
    engine.readBuffer().SetAllocationLimitForTesting(ByteCount{4});
    const TPassSettings s = settingsFor(kStdinName.toString());
    TPassResult r = engine.RunPass(s, nullptr, nullptr, TPassReuse::IfUnchanged);
    ASSERT_EQ(r.outcome, TPassOutcome::Failed);
    EXPECT_FALSE(r.memoryWait);
    engine.readBuffer().SetAllocationLimitForTesting(ByteCount{0});
    r = engine.RunPass(s, nullptr, nullptr, TPassReuse::IfUnchanged);
    EXPECT_TRUE(r.memoryWait);
    EXPECT_EQ(engine.PassesTried(), 1);
    ASSERT_EQ(::write(fds[1], "three\n", 6), 6);
    ASSERT_TRUE(waitUntil([&] { return input.arrivedBytes() == ByteCount{14}; }));
    r = engine.RunPass(s, nullptr, nullptr, TPassReuse::IfUnchanged);
    EXPECT_EQ(r.outcome, TPassOutcome::Read) << r.errorMessage.toStdString();
    EXPECT_TRUE(r.stdinDataCame);
    EXPECT_EQ(r.lines, (QStringList{"one", "two", "three"}));
    ::close(fds[0]);
    ::close(fds[1]);
}

// The memory check refuses what the address space or the system cannot give, and gives what it
// can.
TEST(TailMemory, CanBeHadFollowsTheSystem) {
    EXPECT_TRUE(MemoryCanBeHad(ByteCount{0}));
    EXPECT_TRUE(MemoryCanBeHad(ByteCount{64 << 20}));
    EXPECT_FALSE(MemoryCanBeHad(ByteCount{int64_t{1} << 56}));
}

namespace {

// Random log text for the regular-expression quick way: words, numbers, blanks, characters of
// two to four bytes, bytes that are not UTF-8 (a lone continuation byte, a cut sequence, an
// encoded surrogate, an overlong form, a code point past U+10FFFF), the other line separators
// of PCRE2 (VT, FF, NEL, LS), line breaks of every kind, now and then a NUL byte.
QByteArray randomLogText(std::mt19937& rng, int lines, bool withNul) {
    static const char* pieces[] = {"ERROR",
                                   "WARN",
                                   "error",
                                   "Warn",
                                   "ERR 404",
                                   "ERROR  500",
                                   "user=bob ",
                                   "timeout",
                                   "user=al x timeout",
                                   "id=42",
                                   "10.0.0.1",
                                   " ",
                                   "\t",
                                   "\xC3\xA9t\xC3\xA9",
                                   "\xE6\x97\xA5\xE6\x9C\xAC",
                                   "\xF0\x9F\x98\x80",
                                   "\xE9",
                                   "\x80",
                                   "\xE2\x82",
                                   "\xED\xA0\x80",
                                   "\xC0\xAF",
                                   "\xF4\x90\x80\x80",
                                   "\x0B",
                                   "\x0C",
                                   "\xC2\x85",
                                   "\xE2\x80\xA8",
                                   "end.",
                                   "x_y",
                                   "=",
                                   "[warn]"};
    static const char* breaks[] = {"\n",   "\n",   "\n",   "\r\n",  "\r",
                                   "\n\r", "\r\r", "\n\n", "\r\n\r"};
    QByteArray out;
    for (int i = 0; i < lines; ++i) {
        const int parts = static_cast<int>(rng() % 6);
        for (int k = 0; k < parts; ++k) {
            out += QByteArray(static_cast<int>(rng() % 12), rng() % 2 ? 'x' : ' ');
            out += pieces[rng() % std::size(pieces)];
        }
        if (withNul && rng() % 100 == 0) {
            out += '\0';
        }
        out += breaks[rng() % (rng() % 3 == 0 ? std::size(breaks) : 3)];
    }
    if (rng() % 2) {
        out += "last ERROR 123";
    }
    return out;
}

// The window that result shows is the one expected shows: its lines, counts, alert and where
// its last kept line and its read stand.
void expectSameWindow(const TPassResult& result, const TPassResult& expected,
                      const std::string& what) {
    EXPECT_EQ(result.lines.join(u'\n').toStdString(), expected.lines.join(u'\n').toStdString())
        << what;
    EXPECT_EQ(result.nbline, expected.nbline) << what;
    EXPECT_EQ(result.nbfiltre, expected.nbfiltre) << what;
    EXPECT_EQ(result.alarmline.toStdString(), expected.alarmline.toStdString()) << what;
    EXPECT_EQ(result.lastKeptEndByte, expected.lastKeptEndByte) << what;
    EXPECT_EQ(result.startByte, expected.startByte) << what;
    EXPECT_EQ(result.bytesRead, expected.bytesRead) << what;
}

// What a fresh read of the window of s gives by the plain rule (decoded whole, every line cut
// and processed), read by a new engine (for standard input, one on a file holding its bytes).
TPassResult plainRuleRead(TTailEngine&& fresh, TPassSettings s, IHostNames* names = nullptr) {
    s.forceLineByLine = true;
    s.decodeWholeWindow = true;
    return fresh.RunPass(s, nullptr, names);
}

} // namespace

// The filter's regular expression searched over the bytes keeps what cutting and matching every
// line keeps: the same lines, counts, alert line and offsets, for windows that begin anywhere
// (inside a character too), with or without a byte-order mark, in UTF-8 and ANSI text.
TEST(TailFast, RegexOnBytesEqualsLineByLine) {
    static const char* patterns[] = {"ERR(OR)?\\s+\\d{3}",
                                     "user=[a-z]+ .*timeout",
                                     "^ERROR",
                                     "ERROR$",
                                     "^$|^x",
                                     "\\d+\\.\\d+",
                                     "[[:upper:]]{4}",
                                     "(?i)warn",
                                     "(?i:error) \\d",
                                     "W(?=ARN)",
                                     "(?<=user=)b",
                                     "(?<!x)ERROR",
                                     "ERROR(?!\\s)",
                                     "\\w+=\\w+",
                                     "\\bid\\b",
                                     "\\s$",
                                     "^\\s",
                                     "é",
                                     "日本",
                                     "😀|\\x{FFFD}",
                                     "[^x ]{5}",
                                     "\\Aq|ERROR",
                                     "timeout\\z",
                                     "x{3,}\\t",
                                     "(a|b|c)+y",
                                     "[\\x{80}-\\x{10FFFF}]",
                                     "\\S+\\s\\S+$",
                                     "(?m)^W",
                                     "(?s)ERR.",
                                     "ERROR|WARN|e"};
    test::TempDir dir;
    std::mt19937 rng(4242);
    TTailEngine engine;
    int quickRuns = 0;
    for (int round = 0; round < 240; ++round) {
        const bool withNul = round % 11 == 0;
        const QByteArray bytes = (round % 4 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                                 randomLogText(rng, 1 + static_cast<int>(rng() % 120), withNul);
        const QString path = dir.file(QString("r%1.txt").arg(round));
        test::writeFile(path, bytes);
        const QString pattern = QString::fromUtf8(patterns[round % std::size(patterns)]);
        TPassSettings s =
            settingsFor(path, round % 3 == 0 ? 1 << 20 : 1 + static_cast<int64_t>(rng() % 4000));
        s.fileType = round % 2 == 0 ? txUTF8 : txAnsiOrByte;
        s.filterOn = true;
        s.filterPattern = pattern;
        s.alertOn = rng() % 2;
        s.alertPattern = QString::fromUtf8(patterns[rng() % std::size(patterns)]);
        s.linesBefore = LineCount{static_cast<int64_t>(rng() % 4)};
        s.linesAfter = LineCount{static_cast<int64_t>(rng() % 4)};
        s.showRemLineInfo = rng() % 2;
        s.autoOffset = rng() % 4 == 0;
        s.forceLineByLine = true;
        const TPassResult slow = engine.RunPass(s);
        s.forceLineByLine = false;
        const TPassResult quick = engine.RunPass(s);
        const std::string what =
            "round " + std::to_string(round) + " pattern " + pattern.toStdString();
        ASSERT_EQ(slow.outcome, TPassOutcome::Read) << what;
        ASSERT_EQ(quick.outcome, TPassOutcome::Read) << what;
        const bool nul = bytes.contains('\0');
        const bool alike = PatternReadsAlikeOnBytes(pattern) && !LiteralAlternatives(pattern);
        if (alike && !nul) {
            EXPECT_TRUE(quick.quick) << what;
        }
        quickRuns += quick.quick ? 1 : 0;
        expectSameWindow(quick, slow, what);
        EXPECT_EQ(quick.autooffset, slow.autooffset) << what;
    }
    EXPECT_GT(quickRuns, 100);
}

// A window read a small part at a time keeps what cutting every line of the whole window
// keeps: parts end anywhere between lines, lines longer than a part make it grow, the lines of
// context before and after a kept line reach across parts, and a window the quick way declines
// (a NUL byte) is read whole again and cut line by line.
TEST(TailFast, WindowReadInPartsEqualsLineByLine) {
    struct Kind {
        const char* name;
        bool regex;
        std::vector<QString> filters;
    };
    const Kind kinds[] = {
        {"words", false, {"ERROR", "ERROR|WARN", "FATAL|E", "x"}},
        {"regex",
         true,
         {"ERR(OR)?\\s+\\d{3}", "user=[a-z]+ .*timeout", "^$|^x", "(?i)warn", "\\s$", "(?s)ERR.",
          "é|\\d+\\.\\d+"}},
    };
    struct PartBytes {
        ~PartBytes() { SetQuickStreamPartBytesForTesting(ByteCount{0}); }
    } resetAtEnd;
    WordNames names;
    test::TempDir dir;
    std::mt19937 rng(9090);
    TTailEngine engine;
    for (const Kind& kind : kinds) {
        for (int round = 0; round < 150; ++round) {
            const bool withNul = round % 13 == 0;
            const int lines = 1 + static_cast<int>(rng() % 100);
            const QByteArray bytes = (round % 4 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                                     (kind.regex ? randomLogText(rng, lines, withNul)
                                                 : randomLongLines(rng, lines, withNul));
            const QString path = dir.file(QString("%1%2.txt").arg(kind.name).arg(round));
            test::writeFile(path, bytes);
            TPassSettings s = settingsFor(
                path, round % 3 == 0 ? 1 << 20 : 1 + static_cast<int64_t>(rng() % 6000));
            s.fileType = round % 2 == 0 ? txUTF8 : txAnsiOrByte;
            s.filterOn = true;
            s.filterPattern = kind.filters[rng() % kind.filters.size()];
            s.alertOn = rng() % 2;
            s.alertPattern = "FATAL|WAR";
            s.linesBefore = LineCount{static_cast<int64_t>(rng() % 5)};
            s.linesAfter = LineCount{static_cast<int64_t>(rng() % 5)};
            s.showRemLineInfo = rng() % 2;
            s.autoOffset = rng() % 4 == 0;
            if (!kind.regex) {
                s.killSpace = round % 4 == 1;
                s.reverseDNS = round % 4 == 2;
            }
            s.forceLineByLine = true;
            const TPassResult slow = engine.RunPass(s, nullptr, &names);
            s.forceLineByLine = false;
            const int64_t part = 16 + static_cast<int64_t>(rng() % 300);
            SetQuickStreamPartBytesForTesting(ByteCount{part});
            const TPassResult parts = engine.RunPass(s, nullptr, &names);
            SetQuickStreamPartBytesForTesting(ByteCount{0});
            const std::string what = std::string(kind.name) + " round " + std::to_string(round) +
                                     " part " + std::to_string(part) + " filter " +
                                     s.filterPattern.toStdString();
            ASSERT_EQ(slow.outcome, TPassOutcome::Read) << what;
            ASSERT_EQ(parts.outcome, TPassOutcome::Read) << what;
            if (bytes.mid(slow.startByte.get(), slow.bytesRead.get()).contains('\0')) {
                EXPECT_FALSE(parts.quick) << what;
            }
            expectSameWindow(parts, slow, what);
            EXPECT_EQ(parts.autooffset, slow.autooffset) << what;
        }
    }
}

// A window that has only grown at its end since the last pass is read on from where that pass
// left it, and gives what a pass over the whole window gives: lines cut anywhere (inside a
// character, between CR and LF), NUL bytes, a file rewritten meanwhile, a window whose start
// moves on.
TEST(TailPass, AGrownWindowGoesOnFromWhereTheLastPassLeftIt) {
    const struct {
        const char* name;
        const char* filter;
        bool inParts; // the quick way reads the window a part at a time
    } kinds[] = {{"no filter", "", false},
                 {"words", "ERROR|WARN", true},
                 {"regex", "ERR(OR)?\\s+\\d{3}", true},
                 {"words, the window read at once", "ERROR|WARN", false}};
    struct PartBytes {
        ~PartBytes() { SetQuickStreamPartBytesForTesting(ByteCount{0}); }
    } resetAtEnd;
    test::TempDir dir;
    std::mt19937 rng(4242);
    int64_t resumed = 0;
    for (const auto& kind : kinds) {
        for (int round = 0; round < 40; ++round) {
            const QString path = dir.file(QString("grown%1.txt").arg(round));
            QByteArray bytes = (round % 5 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                               randomLogText(rng, 1 + static_cast<int>(rng() % 40), false);
            test::writeFile(path, bytes);
            TPassSettings s = settingsFor(path, round % 7 == 3 ? 3000 : 1 << 20);
            s.fileType = round % 2 == 0 ? txUTF8 : txAnsiOrByte;
            s.filterOn = kind.filter[0] != '\0';
            s.filterPattern = QString::fromUtf8(kind.filter);
            s.alertOn = rng() % 2;
            s.alertPattern = round % 3 == 0 ? "FATAL|WAR" : "FAT?AL";
            s.linesBefore = LineCount{static_cast<int64_t>(rng() % 4)};
            s.linesAfter = LineCount{static_cast<int64_t>(rng() % 4)};
            s.showRemLineInfo = rng() % 2;
            s.killSpace = round % 4 == 1 && kind.filter[0] != 'E';
            s.killBlankLine = round % 6 == 2 && !kind.inParts;
            SetQuickStreamPartBytesForTesting(
                ByteCount{kind.inParts ? 32 + static_cast<int64_t>(rng() % 200) : 0});
            TTailEngine engine;
            ASSERT_EQ(engine.RunPass(s).outcome, TPassOutcome::Read);
            for (int step = 0; step < 6; ++step) {
                QByteArray more =
                    randomLogText(rng, static_cast<int>(rng() % 6), step == 3 && round % 3 == 0);
                if (rng() % 2 == 0) {
                    more.chop(
                        static_cast<qsizetype>(rng() % static_cast<uint64_t>(more.size() + 1)));
                }
                if (step == 4 && round % 4 == 0) {
                    // Rewritten, and longer than before.
                    bytes = "rewritten " + bytes;
                    test::writeFile(path, bytes + more);
                } else {
                    appendTo(path, more);
                }
                bytes += more;
                const int64_t before = engine.ResumedPasses();
                const TPassResult grown = engine.RunPass(s);
                TTailEngine fresh;
                const TPassResult whole = fresh.RunPass(s);
                resumed += engine.ResumedPasses() - before;
                const std::string what = std::string(kind.name) + " round " +
                                         std::to_string(round) + " step " + std::to_string(step);
                ASSERT_EQ(grown.outcome, TPassOutcome::Read) << what;
                expectSameWindow(grown, whole, what);
                EXPECT_EQ(grown.quick, whole.quick) << what;
                EXPECT_EQ(grown.sizeBytes, whole.sizeBytes) << what;
            }
        }
    }
    // Most growths went on from the last pass: all but those of a window read at once, of a
    // moving window, after a rewrite or a NUL.
    EXPECT_GT(resumed, 250);
}

namespace {

// Names for reverse DNS whose answers change only with their stamp.
class StampedNames : public IHostNames {
public:
    QString NameByIP(const QString& address, bool) override {
        return names.value(address, address);
    }
    std::optional<uint64_t> ChangeStamp() override { return stamp; }
    void Set(const QString& address, const QString& name) {
        names[address] = name;
        ++stamp;
    }
    QHash<QString, QString> names{{"10.0.0.1", "ERRORHOST"}, {"10.0.0.2", ""}};
    uint64_t stamp = 1;
};

QByteArray utf16Bytes(const std::u16string& units, bool bigEndian) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(units.size()) * 2);
    for (const char16_t u : units) {
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>(u >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// The bytes of text in the encoding of type: UTF-8 text as it stands for the byte encodings,
// else as UTF-16 or UTF-32 units of the text it decodes to.
QByteArray encodedAs(TxFileType type, const QByteArray& text) {
    if (type != txUTF16 && type != txUTF16BIG) {
        return text;
    }
    return utf16Bytes(QString::fromUtf8(text).toStdU16String(), type == txUTF16BIG);
}

// A way the window reads: the encoding and the settings that choose how a pass cuts its lines.
struct WayOfReading {
    const char* name;
    TxFileType type;
    const char* filter;
    bool killSpace;
    bool killBlankLine;
    bool reverseDNS;
    bool lineByLine = false;
    // Whether the way goes on from the last pass; the others read whole, and are checked for
    // equality only.
    bool goesOn = true;
    // The quick way's windows fit in one of its parts (else they span many).
    bool onePart = false;

    // Sets the way's encoding, filter pattern, Kill space, blank-line killing, reverse DNS and
    // line-by-line cutting in s.
    void applyTo(TPassSettings& s) const {
        s.fileType = type;
        s.filterPattern = QString::fromUtf8(filter);
        s.killSpace = killSpace;
        s.killBlankLine = killBlankLine;
        s.reverseDNS = reverseDNS;
        s.forceLineByLine = lineByLine;
    }
};

} // namespace

// Every way the window reads a grown file gives after every step what a fresh read of the same
// window by the plain rule (decoded whole, every line cut and processed) gives (lines, the cut
// first line, context, markers, the alert, the counts and where the last kept line ends), going on
// from the last pass wherever the way can: grown in many steps cut anywhere (inside a character,
// between CR and LF, inside a line), steps that add nothing, a file rewritten meanwhile, names of
// reverse DNS that change.
TEST(TailPass, EveryWayOfReadingAGrownWindowEqualsAFreshRead) {
    const WayOfReading ways[] = {
        {"no filter, UTF-8, Kill space", txUTF8, "", true, false, false, false, true},
        {"no filter, ANSI", txAnsiOrByte, "", false, false, false, false, true},
        {"no filter, OEM", txOEMOrByte, "", true, false, false, false, true},
        {"no filter, UTF-32", txUTF32, "", false, false, false, false, true},
        {"blank lines killed", txUTF8, "", true, true, false, false, true},
        {"words", txUTF8, "ERROR|WARN", false, false, false, false, true},
        {"words, Kill space, ANSI", txAnsiOrByte, "ERROR|timeout", true, false, false, false, true},
        {"regular expression", txUTF8, "ERR(OR)?\\s+\\d{3}", false, false, false, false, true},
        {"words line by line", txUTF8, "ERROR|WARN", true, false, false, true, true},
        {"filter with blank lines killed", txUTF8, "(?i)warn", true, true, false, false, true},
        {"reverse DNS, words", txUTF8, "ERROR|ERRORHOST", false, false, true, false, true},
        {"reverse DNS, no filter", txUTF8, "", true, false, true, false, true},
        {"UTF-16 LE", txUTF16, "", true, false, false, false, true},
        {"UTF-16 BE, words", txUTF16BIG, "ERROR", false, false, false, false, true},
    };
    struct PartBytes {
        ~PartBytes() { SetQuickStreamPartBytesForTesting(ByteCount{0}); }
    } resetAtEnd;
    test::TempDir dir;
    std::mt19937 rng(3535);
    for (const WayOfReading& way : ways) {
        int64_t resumed = 0;
        int64_t grownSteps = 0;
        for (int round = 0; round < 14; ++round) {
            const QString path = dir.file(QString("way%1.txt").arg(round));
            QByteArray text = (round % 5 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                              randomLogText(rng, 1 + static_cast<int>(rng() % 30), false);
            QByteArray bytes = encodedAs(way.type, text);
            test::writeFile(path, bytes);
            // Whole-file windows and windows larger than their file only grow; a fixed window
            // whose start moves on is read whole, and still gives a fresh read's result.
            const int64_t window = round % 7 == 6 ? 700 : round % 2 ? 2147483647 : 1 << 20;
            TPassSettings s = settingsFor(path, window);
            way.applyTo(s);
            s.filterOn = way.filter[0] != '\0' || rng() % 3 == 0;
            s.invertFilter = way.filter[0] != '\0' && round % 9 == 4;
            s.alertOn = rng() % 2;
            s.alertPattern = round % 3 == 0 ? "FATAL|WAR" : "ERR?OR 4";
            s.linesBefore = LineCount{static_cast<int64_t>(rng() % 4)};
            s.linesAfter = LineCount{static_cast<int64_t>(rng() % 4)};
            s.showRemLineInfo = rng() % 2;
            s.autoOffset = rng() % 2;
            SetQuickStreamPartBytesForTesting(
                ByteCount{round % 3 == 1 ? 0 : 32 + static_cast<int64_t>(rng() % 200)});
            StampedNames names;
            TTailEngine engine;
            TPassResult last = engine.RunPass(s, nullptr, &names);
            ASSERT_EQ(last.outcome, TPassOutcome::Read) << way.name;
            for (int step = 0; step < 10; ++step) {
                QByteArray more = randomLogText(rng, static_cast<int>(rng() % 5), false);
                if (step % 4 == 2) {
                    more.clear();
                } else if (rng() % 2 == 0) {
                    more.chop(
                        static_cast<qsizetype>(rng() % static_cast<uint64_t>(more.size() + 1)));
                }
                QByteArray moreBytes = encodedAs(way.type, more);
                if (rng() % 3 == 0 && !moreBytes.isEmpty()) {
                    moreBytes.chop(1); // a cut inside a unit of UTF-16
                }
                const bool rewritten = step == 6 && round % 4 == 0;
                if (rewritten) {
                    bytes = encodedAs(way.type, "rewritten ") + bytes;
                    test::writeFile(path, bytes + moreBytes);
                } else {
                    appendTo(path, moreBytes);
                }
                bytes += moreBytes;
                if (way.reverseDNS && step == 7) {
                    names.Set("10.0.0.1", "WARNHOST");
                }
                const int64_t before = engine.ResumedPasses();
                const TPassResult grown = engine.RunPass(s, nullptr, &names);
                const TPassResult whole = plainRuleRead(TTailEngine(), s, &names);
                const bool wentOn = engine.ResumedPasses() > before;
                resumed += wentOn ? 1 : 0;
                grownSteps += !rewritten && window != 700 && grown.cycles == 1 ? 1 : 0;
                const std::string what = std::string(way.name) + " round " + std::to_string(round) +
                                         " step " + std::to_string(step);
                ASSERT_EQ(grown.outcome, TPassOutcome::Read) << what;
                expectSameWindow(grown, whole, what);
                EXPECT_EQ(grown.sizeBytes, whole.sizeBytes) << what;
                EXPECT_EQ(grown.autooffset, whole.autooffset) << what;
                EXPECT_EQ(grown.cycles, whole.cycles) << what;
                if (moreBytes.isEmpty() && wentOn) {
                    // Nothing new: the same list, not an equal one.
                    EXPECT_TRUE(grown.lines.sharesWith(last.lines)) << what;
                }
                last = grown;
            }
        }
        if (way.goesOn) {
            // All but the steps after a rewrite, of a moving window, or after a change of names.
            EXPECT_GE(resumed * 10, grownSteps * 8) << way.name;
        } else {
            EXPECT_EQ(resumed, 0) << way.name;
        }
    }
}

namespace {

// The units of a UTF-16 log: words, blanks and tabs, characters outside the first plane (pairs
// of surrogates), a lone high and a lone low surrogate, characters whose units hold the byte of
// a CR or an LF (U+0A0D, U+0D0A, U+010A, U+0A00, U+0D00), now and then a NUL, and line breaks of
// every kind.
std::u16string randomUtf16Log(std::mt19937& rng, int lines) {
    static const char16_t* pieces[] = {
        u"ERROR",  u"WARN",       u"error 404", u"timeout", u"10.0.0.1", u"id=42",  u" ",
        u"\t",     u"\U0001F600", u"日本",      u"\xD83D",  u"\xDE00",   u"\x0A0D", u"\x0D0A",
        u"\x010A", u"\x0A00",     u"\x0D00",    u"été",     u"[warn]",   u"FATAL"};
    static const char16_t* breaks[] = {u"\n", u"\n", u"\r\n", u"\r", u"\n\r", u"\r\r", u"\r\n\r"};
    std::u16string out;
    for (int i = 0; i < lines; ++i) {
        const int parts = static_cast<int>(rng() % 6);
        for (int k = 0; k < parts; ++k) {
            out.append(rng() % 8, rng() % 2 ? u'x' : u' ');
            out += pieces[rng() % std::size(pieces)];
        }
        if (rng() % 150 == 0) {
            out += u'\0';
        }
        out += breaks[rng() % (rng() % 3 == 0 ? std::size(breaks) : 3)];
    }
    return out;
}

// Where a UTF-16 text of units may be cut so that a grow splits what must stay together: the
// byte offsets of the second unit of each surrogate pair and of each LF after a CR (and CR after
// LF), markBytes after the start.
std::vector<int64_t> splittingCuts(const std::u16string& units, int64_t markBytes) {
    std::vector<int64_t> cuts;
    for (size_t i = 1; i < units.size(); ++i) {
        const char16_t a = units[i - 1];
        const char16_t b = units[i];
        const bool pair = a >= 0xD800 && a < 0xDC00 && b >= 0xDC00 && b < 0xE000;
        const bool crlf = (a == u'\r' && b == u'\n') || (a == u'\n' && b == u'\r');
        if (pair || crlf) {
            cuts.push_back(markBytes + static_cast<int64_t>(2 * i));
        }
    }
    return cuts;
}

} // namespace

// A UTF-16 window (little- and big-endian, with and without a byte-order mark) that only grows,
// in steps cut anywhere (inside a unit, between the units of a surrogate pair, between CR and
// LF), goes on from the last pass at every step, reading little more than what grew, and gives
// what a fresh read of the same window by the plain rule gives: read in parts of any size (odd
// ones too), with and without a filter, context, markers, the alert, Kill space, blank lines
// killed, reverse DNS, and a window that begins inside the file (its first line cut).
TEST(TailPass, AUtf16WindowGrownAnywhereGoesOnAndEqualsAFreshRead) {
    const struct Case {
        const char* name;
        bool bigEndian;
        bool mark;
        const char* filter;
        bool killSpace;
        bool killBlankLine;
        bool reverseDNS;
        int64_t newLineOffset;
    } cases[] = {
        {"LE, mark, no filter, Kill space", false, true, "", true, false, false, 0},
        {"LE, no mark, words", false, false, "ERROR|WARN", false, false, false, 0},
        {"BE, mark, regular expression", true, true, "ERR(OR)?\\s+\\d{3}|\U0001F600", false, false,
         false, 0},
        {"BE, no mark, blank lines killed", true, false, "", true, true, false, 0},
        {"LE, mark, reverse DNS, filter", false, true, "(?i)warn|ERRORHOST", false, false, true, 0},
        {"BE, window begins inside the file", true, false, "", false, false, false, 1001},
        {"LE, window begins inside the file, filter", false, true, "timeout", true, false, false,
         777},
    };
    struct PartBytes {
        ~PartBytes() { SetStreamPartBytesForTesting(ByteCount{0}); }
    } resetAtEnd;
    test::TempDir dir;
    std::mt19937 rng(1616);
    for (const Case& way : cases) {
        for (int round = 0; round < 8; ++round) {
            const std::u16string units = (way.mark ? std::u16string(u"\xFEFF") : std::u16string()) +
                                         randomUtf16Log(rng, 300 + static_cast<int>(rng() % 300));
            const QByteArray all = utf16Bytes(units, way.bigEndian);
            const std::vector<int64_t> cuts = splittingCuts(units, 0);
            const QString path = dir.file(QString("utf16-%1.txt").arg(round));
            // The file reaches the window's start from the first pass on, so that only the
            // window's end moves.
            int64_t written = std::min<int64_t>(all.size(), way.newLineOffset + 1 +
                                                                static_cast<int64_t>(rng() % 3000));
            test::writeFile(path, all.left(written));
            TPassSettings s = settingsFor(path, round % 2 ? 2147483647 : 1 << 22);
            s.fileType = way.bigEndian ? txUTF16BIG : txUTF16;
            s.newLineOffset = FileOffset{way.newLineOffset};
            s.filterOn = way.filter[0] != '\0';
            s.filterPattern = QString::fromUtf8(way.filter);
            s.invertFilter = s.filterOn && round == 5;
            s.killSpace = way.killSpace;
            s.killBlankLine = way.killBlankLine;
            s.reverseDNS = way.reverseDNS;
            s.linesBefore = LineCount{round & 1 ? 1 + static_cast<int64_t>(rng() % 3) : 0};
            s.linesAfter = LineCount{round & 2 ? 1 + static_cast<int64_t>(rng() % 3) : 0};
            s.showRemLineInfo = round & 4;
            s.alertOn = round % 3 != 0;
            s.alertPattern = round % 2 ? "FATAL|\U0001F600" : "WAR";
            s.autoOffset = round % 4 == 3;
            SetStreamPartBytesForTesting(ByteCount{16 + static_cast<int64_t>(rng() % 300)});
            StampedNames names;
            TTailEngine engine;
            ASSERT_EQ(engine.RunPass(s, nullptr, &names).outcome, TPassOutcome::Read) << way.name;
            for (int step = 0; written < all.size(); ++step) {
                // The next cut: a random length, one that splits a pair or a CR LF, or one
                // inside a unit; now and then nothing new.
                int64_t next = written + static_cast<int64_t>(rng() % 1500);
                const int kind = static_cast<int>(rng() % 6);
                if (kind < 2) {
                    const auto at = std::upper_bound(cuts.begin(), cuts.end(), written);
                    if (at != cuts.end()) {
                        next = *at;
                    }
                } else if (kind == 2) {
                    next |= 1;
                } else if (kind == 3) {
                    next = written;
                }
                next = std::min<int64_t>(next, all.size());
                appendTo(path, all.mid(written, next - written));
                written = next;
                const int64_t resumedBefore = engine.ResumedPasses();
                const int64_t readBefore = engine.FileBytesRead();
                const TPassResult grown = engine.RunPass(s, nullptr, &names);
                const TPassResult whole = plainRuleRead(TTailEngine(), s, &names);
                const std::string what = std::string(way.name) + " round " + std::to_string(round) +
                                         " step " + std::to_string(step) + " at " +
                                         std::to_string(written);
                ASSERT_EQ(grown.outcome, TPassOutcome::Read) << what;
                expectSameWindow(grown, whole, what);
                EXPECT_EQ(grown.autooffset, whole.autooffset) << what;
                EXPECT_EQ(grown.cycles, whole.cycles) << what;
                EXPECT_EQ(engine.ResumedPasses() - resumedBefore, 1) << what;
                // The bytes before the point compared, the last lines read again, what grew.
                EXPECT_LE(engine.FileBytesRead() - readBefore, 4 * 4096 + 2 * 1500) << what;
            }
        }
    }
}

// Standard input fed through a pipe in steps cut anywhere (inside a character or a UTF-16 unit,
// between CR and LF, nothing new) goes on from the last pass at every step while its window
// only grows, and gives after every step what a fresh read of the same bytes (a new engine on a
// redirected file holding them) gives by the plain rule, in every way of reading; a window
// smaller than the input, whose start moves on, is read whole and gives the same.
TEST(TailPass, StandardInputGrownInStepsGoesOnAndEqualsAFreshRead) {
    const WayOfReading ways[] = {
        {"no filter, UTF-8, Kill space", txUTF8, "", true, false, false},
        {"no filter, ANSI", txAnsiOrByte, "", false, false, false},
        {"blank lines killed, OEM", txOEMOrByte, "", true, true, false},
        {"words", txUTF8, "ERROR|WARN", false, false, false},
        {"regular expression, ANSI", txAnsiOrByte, "ERR(OR)?\\s+\\d{3}", true, false, false},
        {"reverse DNS, words", txUTF8, "ERROR|ERRORHOST", false, false, true},
        {"UTF-16 LE, filter", txUTF16, "(?i)warn", true, false, false},
        {"UTF-16 BE", txUTF16BIG, "", false, false, false},
    };
    struct PartBytes {
        ~PartBytes() {
            SetStreamPartBytesForTesting(ByteCount{0});
            SetQuickStreamPartBytesForTesting(ByteCount{0});
        }
    } resetAtEnd;
    test::TempDir dir;
    std::mt19937 rng(5353);
    for (const WayOfReading& way : ways) {
        for (int round = 0; round < 6; ++round) {
            const QByteArray all = encodedAs(
                way.type, (round % 3 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                              randomLogText(rng, 200 + static_cast<int>(rng() % 200), false));
            const bool moving = round == 5;
            TPassSettings s = settingsFor(kStdinName.toString(), moving      ? 900
                                                                 : round % 2 ? 2147483647
                                                                             : 1 << 20);
            way.applyTo(s);
            s.filterOn = way.filter[0] != '\0';
            s.invertFilter = s.filterOn && round == 4;
            s.linesBefore = LineCount{round & 1 ? 1 + static_cast<int64_t>(rng() % 3) : 0};
            s.linesAfter = LineCount{round & 2 ? static_cast<int64_t>(rng() % 3) : 0};
            s.showRemLineInfo = rng() % 2;
            s.alertOn = rng() % 2;
            s.alertPattern = round % 2 ? "FATAL|WAR" : "ERR?OR 4";
            s.autoOffset = round == 3;
            SetStreamPartBytesForTesting(ByteCount{16 + static_cast<int64_t>(rng() % 300)});
            SetQuickStreamPartBytesForTesting(ByteCount{32 + static_cast<int64_t>(rng() % 200)});
            int fds[2];
            ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
            const auto closeBoth = qScopeGuard([&] {
                ::close(fds[0]);
                ::close(fds[1]);
            });
            StampedNames names;
            TTailEngine engine(fds[0]);
            // The first pass, before any input, starts the pipe's reader.
            ASSERT_EQ(engine.RunPass(s, nullptr, &names).outcome, TPassOutcome::Read);
            int64_t written = 0;
            for (int step = 0; written < all.size(); ++step) {
                int64_t next = written + static_cast<int64_t>(rng() % 1200);
                if (step % 5 == 4) {
                    next = written;
                }
                next = std::min<int64_t>(next, all.size());
                ASSERT_TRUE(writeAll(fds[1], all.constData() + written,
                                     static_cast<size_t>(next - written)));
                written = next;
                // The pass takes what the pipe's reader has gathered: all of it, once it came.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (engine.stdinAccumulator().arrivedBytes() < ByteCount{written} &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
                ASSERT_EQ(engine.stdinAccumulator().arrivedBytes(), ByteCount{written});
                const int64_t resumedBefore = engine.ResumedPasses();
                const TPassResult grown = engine.RunPass(s, nullptr, &names);
                const QString redirected = dir.file("stdin.txt");
                test::writeFile(redirected, all.left(written));
                const int fd = ::open(QFile::encodeName(redirected).constData(), O_RDONLY);
                ASSERT_GE(fd, 0);
                const TPassResult whole = plainRuleRead(TTailEngine(fd), s, &names);
                ::close(fd);
                const std::string what = std::string(way.name) + " round " + std::to_string(round) +
                                         " step " + std::to_string(step) + " at " +
                                         std::to_string(written);
                ASSERT_EQ(grown.outcome, TPassOutcome::Read) << what;
                ASSERT_EQ(whole.outcome, TPassOutcome::Read) << what;
                expectSameWindow(grown, whole, what);
                EXPECT_EQ(grown.sizeBytes, ByteCount{written}) << what;
                EXPECT_EQ(grown.autooffset, whole.autooffset) << what;
                EXPECT_EQ(grown.cycles, whole.cycles) << what;
                if (step > 0 && !moving) {
                    EXPECT_EQ(engine.ResumedPasses() - resumedBefore, 1) << what;
                }
            }
        }
    }
}

// A window larger than what standard input still keeps begins at the first kept byte. The front
// of the kept bytes stays there while the window reaches past it (what is kept is let go only
// beyond the window), so the window grows at its end from the same start: each pass goes on from
// the last one and gives what a read of a file holding the same bytes gives from there.
TEST(TailPass, AStdinWindowBeginningAtTheFirstKeptByteGoesOnAsItGrows) {
    const struct Case {
        const char* name;
        const char* filter;
        bool lineByLine;
    } cases[] = {{"no filter", "", false},
                 {"words, the quick way", "99|ERROR", false},
                 {"filter line by line", "7\\d*$", true}};
    test::TempDir dir;
    for (const Case& k : cases) {
        const QString path = dir.file(QString::fromUtf8(k.name) + ".log");
        int next = 0;
        QByteArray bytes;
        // More than the slack by which standard input keeps more than a small window needs.
        while (bytes.size() < (3 << 20)) {
            bytes += numberedLines(next, next + 10000);
            next += 10000;
        }
        test::writeFile(path, bytes);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        TTailEngine engine(fd);
        TPassSettings s = settingsFor(kStdinName.toString(), 51200);
        s.filterOn = k.filter[0] != '\0';
        s.filterPattern = QString::fromUtf8(k.filter);
        s.forceLineByLine = k.lineByLine;
        s.linesBefore = LineCount{k.lineByLine ? 2 : 0};
        s.showRemLineInfo = k.lineByLine;
        s.alertOn = true;
        s.alertPattern = "5$";
        ASSERT_EQ(engine.RunPass(s).outcome, TPassOutcome::Read) << k.name;
        const FileOffset first = engine.stdinAccumulator().firstKeptByte();
        ASSERT_GT(first, kFileStart) << k.name;
        // Larger than what is kept: the kept bytes and their slack.
        s.windowBytes = ByteCount{2 << 20};
        for (int step = 0; step < 6; ++step) {
            if (step > 0) {
                QByteArray more = numberedLines(next, next + 300);
                next += 300;
                more.chop(step % 2 ? 4 : 0);
                appendTo(path, more);
            }
            const int64_t resumed = engine.ResumedPasses();
            const TPassResult grown = engine.RunPass(s);
            const std::string what = std::string(k.name) + " step " + std::to_string(step);
            ASSERT_EQ(grown.outcome, TPassOutcome::Read) << what;
            EXPECT_EQ(grown.startByte, first) << what;
            EXPECT_EQ(engine.stdinAccumulator().firstKeptByte(), first) << what;
            // The first pass of the larger window reads it whole; every later one goes on.
            if (step > 0) {
                EXPECT_EQ(engine.ResumedPasses() - resumed, 1) << what;
            }
            TPassSettings ofTheFile = s;
            ofTheFile.fileName = path;
            ofTheFile.newLineOffset = first;
            const TPassResult whole = plainRuleRead(TTailEngine(), ofTheFile);
            ASSERT_EQ(whole.startByte, first) << what;
            expectSameWindow(grown, whole, what);
        }
    }
}

// A window of a fixed size over a growing file, whose start moves on at each step, gives after
// every step what a fresh read of the same window by the plain rule gives, in every way of
// reading: the lines (the cut first line among them), the context and the removed-line markers
// of the first kept lines, the alert when the lines that held it have left, the counts and where
// the last kept line ends. Steps add a little or more than the window, cut anywhere (inside a
// character, between CR and LF, inside a line), or nothing.
TEST(TailPass, EveryWayOfReadingAWindowWhoseStartMovesOnEqualsAFreshRead) {
    const WayOfReading ways[] = {
        {"no filter, UTF-8, Kill space", txUTF8, "", true, false, false, false, true},
        {"no filter, UTF-8", txUTF8, "", false, false, false, false, true},
        {"no filter, ANSI", txAnsiOrByte, "", false, false, false, false, true},
        {"no filter, OEM, Kill space", txOEMOrByte, "", true, false, false, false, true},
        {"no filter, UTF-32", txUTF32, "", false, false, false, false, true},
        {"blank lines killed", txUTF8, "", true, true, false, false, true},
        {"words", txUTF8, "ERROR|WARN", false, false, false, false, true},
        {"words, Kill space, ANSI", txAnsiOrByte, "ERROR|timeout", true, false, false, false, true},
        {"regular expression, Kill space", txAnsiOrByte, "ERR(OR)?\\s+\\d{3}", true, false, false,
         false, true},
        {"regular expression", txUTF8, "ERR(OR)?\\s+\\d{3}|(?i)warn", false, false, false, false,
         true},
        {"words line by line", txUTF8, "ERROR|WARN", true, false, false, true, true},
        {"regular expression line by line, ANSI", txAnsiOrByte, "ERR(OR)?\\s+\\d{3}|(?i)warn",
         false, false, false, true, true},
        {"filter line by line, blank lines killed", txUTF8, "(?i)warn|info", true, true, false,
         true, true},
        {"filter with blank lines killed", txUTF8, "(?i)warn", true, true, false, false, true},
        {"reverse DNS, words", txUTF8, "ERROR|ERRORHOST", false, false, true, false, true},
        {"reverse DNS, no filter", txUTF8, "", true, false, true, false, true},
        {"UTF-16 LE", txUTF16, "", true, false, false, false, true},
        {"UTF-16 LE, Kill space off", txUTF16, "", false, false, false, false, true},
        {"UTF-16 BE", txUTF16BIG, "", true, false, false, false, true},
        {"words, a window of one part", txUTF8, "ERROR|WARN", false, false, false, false, true,
         true},
        {"regular expression, Kill space, a window of one part", txAnsiOrByte,
         "ERR(OR)?\\s+\\d{3}|(?i)warn", true, false, false, false, true, true},
        {"reverse DNS, words no name holds", txUTF8, "WARN|timeout", false, false, true, false,
         true},
        {"reverse DNS, words no name holds, a window of one part", txUTF8, "WARN|timeout", false,
         false, true, false, true, true},
    };
    struct PartBytes {
        ~PartBytes() { SetQuickStreamPartBytesForTesting(ByteCount{0}); }
    } resetAtEnd;
    test::TempDir dir;
    std::mt19937 rng(3536);
    for (const WayOfReading& way : ways) {
        int64_t moved = 0;
        int64_t steps = 0;
        int64_t movedALittle = 0; // by less than a third of the window
        int64_t wentOnMoved = 0;
        for (int round = 0; round < 12; ++round) {
            const QString path = dir.file(QString("moving%1.txt").arg(round));
            QByteArray bytes = encodedAs(
                way.type, (round % 5 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                              randomLogText(rng, 5 + static_cast<int>(rng() % 40), false));
            const int64_t window = round % 3 == 0 ? 301 : round % 3 == 1 ? 700 : 2500;
            while (bytes.size() <= window) {
                bytes += encodedAs(way.type, randomLogText(rng, 20, false));
            }
            test::writeFile(path, bytes);
            TPassSettings s = settingsFor(path, window);
            way.applyTo(s);
            s.filterOn = way.filter[0] != '\0' || rng() % 3 == 0;
            s.invertFilter = way.filter[0] != '\0' && round % 9 == 4;
            // Without and with context lines, markers and the alert, each alone and together.
            const bool context = round & 1;
            const bool markers = round & 2;
            s.linesBefore = LineCount{context ? 1 + static_cast<int64_t>(rng() % 3) : 0};
            s.linesAfter = LineCount{context ? static_cast<int64_t>(rng() % 4) : 0};
            s.showRemLineInfo = markers;
            s.alertOn = round & 4 || rng() % 2;
            s.alertPattern = round % 3 == 0 ? "FATAL|WAR" : "ERR?OR 4";
            s.autoOffset = round % 4 == 3;
            SetQuickStreamPartBytesForTesting(
                ByteCount{way.onePart ? 0 : 32 + static_cast<int64_t>(rng() % 200)});
            StampedNames names;
            TTailEngine engine;
            TPassResult last = engine.RunPass(s, nullptr, &names);
            ASSERT_EQ(last.outcome, TPassOutcome::Read) << way.name;
            for (int step = 0; step < 12; ++step) {
                QByteArray more =
                    randomLogText(rng, static_cast<int>(rng() % (step % 3 ? 4 : 30)), false);
                if (step % 5 == 4) {
                    more.clear();
                } else if (rng() % 2 == 0) {
                    more.chop(
                        static_cast<qsizetype>(rng() % static_cast<uint64_t>(more.size() + 1)));
                }
                QByteArray moreBytes = encodedAs(way.type, more);
                if (rng() % 3 == 0 && !moreBytes.isEmpty()) {
                    moreBytes.chop(1);
                }
                appendTo(path, moreBytes);
                bytes += moreBytes;
                const int64_t resumedBefore = engine.ResumedPasses();
                const TPassResult moving = engine.RunPass(s, nullptr, &names);
                const bool wentOn = engine.ResumedPasses() > resumedBefore;
                const TPassResult whole = plainRuleRead(TTailEngine(), s, &names);
                const std::string what = std::string(way.name) + " round " + std::to_string(round) +
                                         " step " + std::to_string(step);
                ASSERT_EQ(moving.outcome, TPassOutcome::Read) << what;
                expectSameWindow(moving, whole, what);
                EXPECT_EQ(moving.sizeBytes, whole.sizeBytes) << what;
                EXPECT_EQ(moving.autooffset, whole.autooffset) << what;
                EXPECT_EQ(moving.cycles, whole.cycles) << what;
                const int64_t movedBy = (moving.startByte - last.startByte).get();
                moved += movedBy > 0 ? 1 : 0;
                ++steps;
                if (movedBy > 0 && moving.cycles == 1 && last.cycles == 1) {
                    movedALittle += movedBy * 3 < window ? 1 : 0;
                    wentOnMoved += wentOn ? 1 : 0;
                }
                last = moving;
            }
        }
        // The case is met: in most steps the window's start moved on.
        EXPECT_GE(moved * 2, steps) << way.name;
        // The ways that go on do so wherever the window moved by less than a third of it.
        if (way.goesOn) {
            EXPECT_GE(wentOnMoved * 10, movedALittle * 9) << way.name;
        }
    }
}

// A fixed window of half a megabyte over a file that grows by less than the window at each step
// reads what grew and a stretch at its new start, never the whole window again, and still gives
// a fresh read's result: with the defaults, with a filter cut line by line, context lines,
// markers and the alert, and with the quick way's words.
TEST(TailPass, AFixedWindowWhoseStartMovesOnReadsWhatGrewAndAStretchAtItsStart) {
    const struct Case {
        const char* name;
        const char* filter;
        bool lineByLine;
    } cases[] = {{"defaults", "", false},
                 {"filter line by line", "7\\d*$|^line 1", true},
                 {"words, the quick way", "ERROR|99", false}};
    struct PartBytes {
        ~PartBytes() { SetQuickStreamPartBytesForTesting(ByteCount{0}); }
    } resetAtEnd;
    // The quick way reads a window larger than a part in parts.
    SetQuickStreamPartBytesForTesting(ByteCount{256 * 1024});
    test::TempDir dir;
    for (const Case& k : cases) {
        const QString path = dir.file(QString::fromUtf8(k.name) + ".log");
        constexpr int64_t window = 512 << 10;
        int next = 0;
        QByteArray bytes;
        while (bytes.size() < window + window / 4) {
            bytes += numberedLines(next, next + 1000);
            next += 1000;
        }
        test::writeFile(path, bytes);
        TPassSettings s = settingsFor(path, window);
        s.fileType = txUTF8;
        s.killSpace = true;
        s.filterOn = k.filter[0] != '\0';
        s.filterPattern = QString::fromUtf8(k.filter);
        s.forceLineByLine = k.lineByLine;
        s.linesBefore = LineCount{k.lineByLine ? 2 : 0};
        s.linesAfter = LineCount{k.lineByLine ? 1 : 0};
        s.showRemLineInfo = k.lineByLine;
        s.alertOn = true;
        s.alertPattern = "5$";
        TTailEngine engine;
        ASSERT_EQ(engine.RunPass(s).outcome, TPassOutcome::Read) << k.name;
        for (int step = 0; step < 6; ++step) {
            // About 50 KB, the last line cut inside.
            QByteArray more = numberedLines(next, next + 4500);
            next += 4500;
            more.chop(step % 2 ? 3 : 0);
            appendTo(path, more);
            const int64_t resumed = engine.ResumedPasses();
            const int64_t read = engine.FileBytesRead();
            const TPassResult moving = engine.RunPass(s);
            const TPassResult whole = plainRuleRead(TTailEngine(), s);
            const std::string what = std::string(k.name) + " step " + std::to_string(step);
            ASSERT_EQ(moving.outcome, TPassOutcome::Read) << what;
            expectSameWindow(moving, whole, what);
            EXPECT_GT(engine.ResumedPasses(), resumed) << what;
            // What grew, a stretch at the new start of at most a few of the lines marked (one
            // every 8 KB in this window) and the bytes compared before the point.
            EXPECT_LT(engine.FileBytesRead() - read, more.size() + 4 * (window / 64) + 8192)
                << what;
        }
    }
}

// What the text of a pattern lets through to the search over bytes: nothing that reads the
// subject's ends or what is absent.
TEST(TailFast, PatternsReadAlikeOnBytes) {
    const struct {
        const char* pattern;
        bool alike;
    } cases[] = {
        {"ERR(OR)?\\s+\\d{3}", true},
        {"(?i)warn", true},
        {"W(?=ARN)", true},
        {"(?<=a)b", true},
        {"^a$", true},
        {"(?s)a.b", true},
        {"(?<name>a)\\k<name>", true},
        {"a(?!b)", false},
        {"(?<!a)b", false},
        {"\\Aa", false},
        {"a\\z", false},
        {"a\\Z", false},
        {"\\Ga", false},
        {"a\\Kb", false},
        {"\\C", false},
        {"(*COMMIT)a", false},
        {"(?(1)a|b)", false},
        {"(?C1)a", false},
        {"(?m)^a", false},
        {"(?-m:a$)", false},
        {"(?^)a", false},
        {"(?is)a", true},
        {"(?im)a", false},
        {"(*pla:a)b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PatternReadsAlikeOnBytes(QString::fromUtf8(c.pattern)), c.alike) << c.pattern;
    }
}

namespace {

// Names for the address-heavy lines below; some hold words of the filters, some brackets,
// digits and question marks.
class AddressWordNames : public IHostNames {
public:
    QString NameByIP(const QString& address, bool) override {
        if (address == "10.0.0.1")
            return "ERRORHOST";
        if (address == "10.0.0.2")
            return "";
        if (address == "192.0.2.77")
            return "wa.WARN?x";
        if (address == "198.51.100.9")
            return "R]";
        return address; // pending
    }
};

// Lines as access logs have them, most with an address at the start or after a delimiter,
// some with a word of the filters, tabs and runs of blanks, near-addresses and other bytes
// (characters cut short just before an address among them).
QByteArray randomAddressLines(std::mt19937& rng, int lines) {
    static const char* const addresses[] = {"10.0.0.1",     "10.0.0.2",  "192.0.2.77",
                                            "198.51.100.9", "127.0.0.1", "203.0.113.5",
                                            "255.1.1.1",    "1.2.3.4.5", "01.2.3.4"};
    static const char* const fillers[] = {
        " ",  "\t",       "  ",           "=",   ":",   "/",  "@", "[", "]",     "x",    "7",
        ".",  "GET",      "ERR",          "OR",  "WAR", "N ", "?", "é", "ERROR", "WARN", "\xE9",
        "\r", "\xE2\x82", "\xF0\x9F\x98", "\xC3"};
    QByteArray out;
    for (int i = 0; i < lines; ++i) {
        const int pieces = static_cast<int>(rng() % 8);
        for (int k = 0; k < pieces; ++k) {
            out += rng() % 2 ? addresses[rng() % std::size(addresses)]
                             : fillers[rng() % std::size(fillers)];
        }
        // The last line may end the file without a break, an address last in it.
        if (i + 1 < lines || rng() % 4 != 0) {
            out += rng() % 17 == 0 ? "\r\n" : "\n";
        }
    }
    return out;
}

// Reads the window of s line by line, then the quick way with the vector scan and with the
// portable one, and checks that the quick way shows what the line-by-line read shows; gives the
// line-by-line read's result.
TPassResult expectQuickWayAsLineByLine(TTailEngine& engine, TPassSettings s, IHostNames* names,
                                       const std::string& what) {
    s.forceLineByLine = true;
    const TPassResult slow = engine.RunPass(s, nullptr, names);
    EXPECT_EQ(slow.outcome, TPassOutcome::Read) << what;
    s.forceLineByLine = false;
    for (bool portable : {false, true}) {
        SetQuickCutPortableForTesting(portable);
        const TPassResult quick = engine.RunPass(s, nullptr, names);
        const std::string scan = what + (portable ? " portable" : "");
        EXPECT_TRUE(quick.quick) << scan;
        EXPECT_EQ(quick.lines, slow.lines) << scan;
        EXPECT_EQ(quick.nbline, slow.nbline) << scan;
        EXPECT_EQ(quick.nbfiltre, slow.nbfiltre) << scan;
        EXPECT_EQ(quick.alarmline, slow.alarmline) << scan;
        EXPECT_EQ(quick.lastKeptEndByte, slow.lastKeptEndByte) << scan;
    }
    SetQuickCutPortableForTesting(false);
    return slow;
}

} // namespace

// With reverse DNS the quick way rewrites and filters only the lines that may match after the
// rewrite: it keeps exactly what rewriting and filtering every line keeps, whether a name holds
// a word, a word runs into a replacement's brackets, or an address is pending or has no name.
TEST(TailFast, ReverseDnsQuickWayEqualsLineByLineOnAddressLines) {
    AddressWordNames names;
    test::TempDir dir;
    std::mt19937 rng(31337);
    TTailEngine engine;
    const QString filters[] = {"ERROR|WARN", "ERRORHOST", "R\\]|GET", "\\?1|x\\.y", "0\\.1|WARN",
                               "\\[1|N\\?",  "\\]/",      "ST\\]",    "T\\] "};
    int shown = 0;
    for (int round = 0; round < 90; ++round) {
        const QByteArray bytes = randomAddressLines(rng, 1 + static_cast<int>(rng() % 200));
        const QString path = dir.file(QString("a%1.txt").arg(round));
        test::writeFile(path, bytes);
        TPassSettings s = settingsFor(path, 1 << 20);
        s.fileType = round % 2 ? txUTF8 : txAnsiOrByte;
        s.reverseDNS = true;
        s.filterOn = true;
        s.filterPattern = filters[round % std::size(filters)];
        s.killSpace = round % 3 == 1 && !s.filterPattern.contains(' ');
        s.linesBefore = LineCount{static_cast<int64_t>(rng() % 3)};
        s.linesAfter = LineCount{static_cast<int64_t>(rng() % 3)};
        s.alertOn = true;
        s.alertPattern = "HOST";
        const TPassResult slow = expectQuickWayAsLineByLine(
            engine, s, &names, std::to_string(round) + " " + s.filterPattern.toStdString());
        shown += static_cast<int>(QtSize(slow.lines.size()));
    }
    EXPECT_GT(shown, 500);
}

// The quick way finds each address of a kept line wherever it stands against the bytes it
// reads together: at the line's start and end (the file's last line too, without a break), at
// every offset, and runs that only look like one (five numbers, 16 characters, leading zeros,
// 0.0.0.0 and 255.255.255.255) left alone, as cutting every line leaves them.
TEST(TailFast, ReverseDnsQuickWayFindsAddressesAtEveryPlaceOfALine) {
    AddressWordNames names;
    test::TempDir dir;
    TTailEngine engine;
    const char* const runs[] = {"10.0.0.1",        "10.0.0.2",        "192.0.2.77",
                                "100.200.250.199", "1.2.3.000000000", "1.2.3.0000000000",
                                "1.2.3.4.5",       "0.0.0.0",         "255.255.255.255",
                                "01.2.3.4",        "1.2.3.04",        "198.51.100.9"};
    int round = 0;
    for (const char* run : runs) {
        QByteArray bytes;
        for (int pad = 0; pad < 40; ++pad) {
            const QByteArray x(pad, 'x');
            bytes += QByteArray(run) + " ERROR " + x + "\n";
            bytes += "ERROR " + x + " " + run + "\n";
            bytes += "ERROR" + x + "=" + run + " " + run + "/" + run + "\n";
        }
        bytes += QByteArray("ERROR at ") + run;
        const QString path = dir.file(QString("p%1.txt").arg(round));
        test::writeFile(path, bytes);
        TPassSettings s = settingsFor(path, 1 << 20);
        s.fileType = txUTF8;
        s.reverseDNS = true;
        s.filterOn = true;
        s.filterPattern = round % 2 == 0 ? "ERROR" : "WARN|ERROR";
        expectQuickWayAsLineByLine(engine, s, &names, run);
        ++round;
    }
    // What the rule gives at the start and at the end of a line.
    const QString path = dir.file("ends.txt");
    test::writeFile(path, "10.0.0.1 ERROR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"
                          "ERROR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 10.0.0.2\n"
                          "ERROR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 1.2.3.4.5\n"
                          "ERROR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 1.2.3.000000000\n"
                          "ERROR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 1.2.3.0000000000\n"
                          "ERROR 192.0.2.77");
    TPassSettings s = settingsFor(path, 1 << 20);
    s.fileType = txUTF8;
    s.reverseDNS = true;
    s.filterOn = true;
    s.filterPattern = "ERROR";
    const TPassResult quick = engine.RunPass(s, nullptr, &names);
    EXPECT_TRUE(quick.quick);
    EXPECT_EQ(quick.lines,
              (QStringList{"[ERRORHOST] ERROR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                           "ERROR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ?10.0.0.2?",
                           "ERROR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 1.2.3.4.5",
                           "ERROR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx [1.2.3.000000000]",
                           "ERROR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 1.2.3.0000000000",
                           "ERROR [wa.WARN?x]"}));
}

namespace {

// A stand-in for the system's look-up: answers at once, from a table; counts the look-ups.
class TableResolver : public IReverseResolver {
public:
    explicit TableResolver(std::shared_ptr<std::atomic<int>> lookups)
        : lookups_(std::move(lookups)) {}
    QString ResolveName(const QString& address) override {
        ++*lookups_;
        if (address == "10.0.0.2")
            return "";
        if (address == "10.0.0.7")
            return "ERRORHOST";
        return "host-" + QString(address).replace('.', '-');
    }

private:
    std::shared_ptr<std::atomic<int>> lookups_;
};

bool cacheSettled(const TReverseDNS& cache) {
    const auto entries = cache.Entries();
    return std::none_of(entries.begin(), entries.end(),
                        [](const TReverseDNS::TEntry& e) { return e.Value == "#"; });
}

QStringList cachedAddresses(const TReverseDNS& cache) {
    QStringList out;
    for (const auto& e : cache.Entries()) {
        out << e.Address;
    }
    out.sort();
    return out;
}

} // namespace

// With the window's cache, while no known name holds a word, the scan leaves addresses alone
// and asks for those of each byte of the file once: a log that grows gives the lines that
// rewriting and filtering every line gives, pass after pass, every address of the file is asked
// for (those of rejected lines too), and once a name that holds a word is known, the line with
// its address shows.
TEST(TailFast, ReverseDnsAsksEachAddressOnceWhileNoNameMatches) {
    // The passes that rewrite every line have a cache of their own, with the same answers.
    auto lookups = std::make_shared<std::atomic<int>>(0);
    TReverseDNS cache(std::make_unique<TableResolver>(lookups));
    TReverseDNSNames names(cache);
    TReverseDNS otherCache(std::make_unique<TableResolver>(std::make_shared<std::atomic<int>>(0)));
    TReverseDNSNames otherNames(otherCache);
    test::TempDir dir;
    const QString path = dir.file("access.log");
    test::writeFile(path, {});
    std::mt19937 rng(2024);
    TTailEngine engine;
    TTailEngine lineByLine;
    TPassSettings s = settingsFor(path, 1 << 20);
    s.fileType = txUTF8;
    s.reverseDNS = true;
    s.filterOn = true;
    s.filterPattern = "ERROR|WARN";
    s.linesBefore = LineCount{1};
    s.linesAfter = LineCount{1};
    QStringList expectedAddresses;
    bool sawErrorHost = false;
    for (int round = 0; round < 30; ++round) {
        QByteArray more;
        const int lines = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < lines; ++i) {
            // The address whose name holds a word comes late: the passes before it leave
            // addresses alone in their scan.
            int a = static_cast<int>(rng() % 12);
            if (a == 7 && round < 20) {
                a = 8;
            }
            const QString address = QString("10.0.0.%1").arg(a);
            if (!expectedAddresses.contains(address)) {
                expectedAddresses << address;
            }
            more += (rng() % 3 == 0 ? "" : "GET ") + address.toLatin1() + " - " +
                    (rng() % 15 == 0 ? "WARN " : "") + "line " + QByteArray::number(round) + "." +
                    QByteArray::number(i) + (rng() % 2 ? "\n" : "\tfrom\t=10.0.0.11\n");
        }
        if (more.contains("10.0.0.11") && !expectedAddresses.contains("10.0.0.11")) {
            expectedAddresses << "10.0.0.11";
        }
        test::appendFile(path, more);
        s.forceLineByLine = false;
        const TPassResult quick = engine.RunPass(s, nullptr, &names);
        ASSERT_EQ(quick.outcome, TPassOutcome::Read);
        EXPECT_TRUE(quick.quick) << round;
        // A name that arrived between two passes may change what the second shows: the passes
        // are compared once the caches have settled.
        s.forceLineByLine = true;
        lineByLine.RunPass(s, nullptr, &otherNames);
        ASSERT_TRUE(test::waitFor([&] { return cacheSettled(cache) && cacheSettled(otherCache); }));
        s.forceLineByLine = false;
        const TPassResult quickAgain = engine.RunPass(s, nullptr, &names);
        // The same bytes read with every line rewritten and filtered, with the same names.
        s.forceLineByLine = true;
        const TPassResult slowAgain = lineByLine.RunPass(s, nullptr, &otherNames);
        EXPECT_EQ(quickAgain.lines, slowAgain.lines) << round;
        EXPECT_EQ(quickAgain.nbline, slowAgain.nbline) << round;
        EXPECT_EQ(quickAgain.nbfiltre, slowAgain.nbfiltre) << round;
        EXPECT_EQ(quickAgain.lastKeptEndByte, slowAgain.lastKeptEndByte) << round;
        expectedAddresses.sort();
        EXPECT_EQ(cachedAddresses(cache), expectedAddresses) << round;
        for (QStringView line : quickAgain.lines) {
            sawErrorHost = sawErrorHost || line.contains(u"[ERRORHOST]");
        }
    }
    // 10.0.0.7 is named ERRORHOST: its lines show through the filter once the name is known.
    EXPECT_TRUE(sawErrorHost);
    // Each address was looked up once.
    EXPECT_EQ(lookups->load(), expectedAddresses.size());
}

namespace {

// A look-up that waits until the test lets it answer, from a table the test fills.
class GatedResolver : public IReverseResolver {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        QHash<QString, QString> names;

        void Open(const QHash<QString, QString>& answers) {
            std::lock_guard lock(mutex);
            names = answers;
            open = true;
            opened.notify_all();
        }
    };
    explicit GatedResolver(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    QString ResolveName(const QString& address) override {
        std::unique_lock lock(gate_->mutex);
        gate_->opened.wait(lock, [this] { return gate_->open; });
        return gate_->names.value(address);
    }

private:
    std::shared_ptr<Gate> gate_;
};

std::vector<std::string> linesOf(const TPassResult& r) {
    std::vector<std::string> out;
    for (const QString& line : r.lines) {
        out.push_back(line.toStdString());
    }
    return out;
}

} // namespace

// A name that the cache learns between two passes shows from the next pass on, though the
// passes before it saw the address pending; by the quick way, and with every line rewritten.
TEST(TailPass, ReverseDnsNameLearnedBetweenPassesShowsInTheNext) {
    struct Case {
        const char* filter;
        bool lineByLine;
    };
    for (const Case& c : {Case{"ERROR", false}, Case{"ERROR", true}, Case{"", true}}) {
        SCOPED_TRACE(std::string(c.filter) + (c.lineByLine ? " line by line" : " quick"));
        auto gate = std::make_shared<GatedResolver::Gate>();
        TReverseDNS cache(std::make_unique<GatedResolver>(gate));
        // Destroyed before the cache, whose resolver may still wait.
        const auto release = qScopeGuard([&] { gate->Open({}); });
        TReverseDNSNames names(cache);
        test::TempDir dir;
        const QString path = dir.file("access.log");
        test::writeFile(path, "10.1.2.3 GET /a ERROR\n10.1.2.4 GET /b ERROR\n");
        TPassSettings s = settingsFor(path, 1 << 20);
        s.fileType = txUTF8;
        s.reverseDNS = true;
        s.filterOn = *c.filter != 0;
        s.filterPattern = c.filter;
        s.forceLineByLine = c.lineByLine;
        TTailEngine engine;
        const std::vector<std::string> pending = {"[10.1.2.3] GET /a ERROR",
                                                  "[10.1.2.4] GET /b ERROR"};
        // The first pass queues the addresses; the second finds them still pending.
        EXPECT_EQ(linesOf(engine.RunPass(s, nullptr, &names)), pending);
        EXPECT_EQ(linesOf(engine.RunPass(s, nullptr, &names)), pending);
        gate->Open({{"10.1.2.3", "host-a"}});
        ASSERT_TRUE(test::waitFor([&] { return cacheSettled(cache); }));
        EXPECT_EQ(linesOf(engine.RunPass(s, nullptr, &names)),
                  (std::vector<std::string>{"[host-a] GET /a ERROR", "?10.1.2.4? GET /b ERROR"}));
    }
}

namespace {

// A look-up that answers one address each time the test allows it, from a table.
class SteppedResolver : public IReverseResolver {
public:
    struct Steps {
        std::mutex mutex;
        std::condition_variable changed;
        int allowed = 0;
        bool closed = false;
        QHash<QString, QString> names;

        void Allow(int answers) {
            std::lock_guard lock(mutex);
            allowed += answers;
            changed.notify_all();
        }
        void Close() {
            std::lock_guard lock(mutex);
            closed = true;
            changed.notify_all();
        }
    };
    explicit SteppedResolver(std::shared_ptr<Steps> steps) : steps_(std::move(steps)) {}
    QString ResolveName(const QString& address) override {
        std::unique_lock lock(steps_->mutex);
        steps_->changed.wait(lock, [this] { return steps_->allowed > 0 || steps_->closed; });
        if (!steps_->closed) {
            --steps_->allowed;
        }
        return steps_->names.value(address);
    }

private:
    std::shared_ptr<Steps> steps_;
};

int64_t pendingIn(const TReverseDNS& cache) {
    const auto entries = cache.Entries();
    return std::count_if(entries.begin(), entries.end(),
                         [](const TReverseDNS::TEntry& e) { return e.Value == "#"; });
}

} // namespace

// While the names arrive one at a time between passes, every pass of an engine that keeps what
// it learnt of the names gives what a fresh engine gives by the plain rule: the lines (with the
// names that have come, the others pending or without a name), the counts and the alert; also
// where a name that comes holds a word of the filter, so that lines it did not keep before are
// kept now.
TEST(TailPass, ReverseDnsNamesArrivingOneByOneEqualAFreshRead) {
    const char* filters[] = {"ERROR", "ERROR|WARN", "", "host-d", "warnhost|GET", "(?i)host"};
    for (const char* filter : filters) {
        for (bool lineByLine : {false, true}) {
            SCOPED_TRACE(std::string(filter) + (lineByLine ? " line by line" : " quick"));
            auto steps = std::make_shared<SteppedResolver::Steps>();
            steps->names = {
                {"10.1.2.1", "host-a"},
                {"10.1.2.3", "ERRORHOST"},
                {"10.1.2.4", "host-d"},
                {"10.1.2.5", "warnhost"},
                {"10.1.2.6", "host-f"},
                {"127.0.0.1", "loopback"},
                {"192.0.2.10", QString::fromUtf8("h\xC3\xB4te-\xC3\xBC\xF0\x9F\x98\x80")}};
            TReverseDNS cache(std::make_unique<SteppedResolver>(steps));
            // Closed before the cache, whose resolver may still wait.
            const auto close = qScopeGuard([&] { steps->Close(); });
            test::TempDir dir;
            const QString path = dir.file("access.log");
            test::writeFile(path, "10.1.2.1 GET /a ERROR\n"
                                  "from 10.1.2.2 ok\n"
                                  "10.1.2.3 GET /c\n"
                                  "plain line\n"
                                  " user=10.1.2.4 FATAL\n"
                                  "x [10.1.2.5] WARN and 010.1.2.5\n"
                                  "to 127.0.0.1:80 10.1.2.6\n"
                                  "quiet\n"
                                  "again 10.1.2.1 and 192.0.2.10 WARN\n"
                                  "last 10.1.2.2\n");
            TPassSettings s = settingsFor(path, 1 << 20);
            s.fileType = txUTF8;
            s.reverseDNS = true;
            s.filterOn = *filter != 0;
            s.filterPattern = filter;
            s.linesBefore = LineCount{1};
            s.linesAfter = LineCount{1};
            s.showRemLineInfo = true;
            s.alertOn = true;
            s.alertPattern = "FATAL|host-f";
            s.forceLineByLine = lineByLine;
            TPassSettings plainRule = s;
            plainRule.forceLineByLine = true;
            TTailEngine kept;
            TReverseDNSNames names(cache);
            kept.RunPass(s, nullptr, &names);
            const int64_t addresses = pendingIn(cache);
            ASSERT_EQ(addresses, 8);
            for (int64_t left = addresses; left >= 0; --left) {
                ASSERT_TRUE(test::waitFor([&] { return pendingIn(cache) == left; }));
                SCOPED_TRACE(left);
                TReverseDNSNames passNames(cache);
                const TPassResult got = kept.RunPass(s, nullptr, &passNames);
                TTailEngine fresh;
                const TPassResult want = fresh.RunPass(plainRule, nullptr, &passNames);
                EXPECT_EQ(linesOf(got), linesOf(want));
                EXPECT_EQ(got.nbline, want.nbline);
                EXPECT_EQ(got.nbfiltre, want.nbfiltre);
                EXPECT_EQ(got.alarmline, want.alarmline);
                steps->Allow(1);
            }
        }
    }
}

// A sequence that a line break cuts off reads as one bad character where the window holds the
// bytes its lead announces, and as one for each of its bytes where the window ends first: the
// same whether the window is decoded whole or a line or a part at a time, in every way of
// reading, with the break at a part's end or inside it.
TEST(TailPass, ASequenceCutOffByALineBreakReadsAsInTheWholeWindow) {
    const struct Way {
        const char* name;
        const char* filter;
        bool reverseDNS;
        bool lineByLine;
    } ways[] = {
        {"no filter", "", false, false},
        {"words", "ERROR|end", false, false},
        {"regular expression", "E(RR|n)", false, false},
        {"line by line", "ERROR|end", false, true},
        {"reverse DNS", "", true, false},
        {"reverse DNS, words", "ERROR|end", true, false},
    };
    const char* cuts[] = {"\xF0\x9F", "\xE2\x82", "\xF0", "\xF8\x80\x80", "\xC3"};
    const char* breaks[] = {"\r", "\n", "\r\n"};
    const char* tails[] = {"", "x", "ab", "end ERROR", "ERROR end and more\n"};
    struct PartBytes {
        ~PartBytes() { SetQuickStreamPartBytesForTesting(ByteCount{0}); }
    } resetAtEnd;
    test::TempDir dir;
    const QString path = dir.file("cut.txt");
    for (const Way& way : ways) {
        for (const char* cut : cuts) {
            for (const char* lineBreak : breaks) {
                for (const char* tail : tails) {
                    const QByteArray text = QByteArray("first ERROR line\n\t\xE6\x97\xA5 end ") +
                                            cut + lineBreak + tail;
                    test::writeFile(path, text);
                    TPassSettings s = settingsFor(path, 1 << 20);
                    s.fileType = txUTF8;
                    s.killSpace = true;
                    s.filterOn = way.filter[0] != '\0';
                    s.filterPattern = QString::fromUtf8(way.filter);
                    s.reverseDNS = way.reverseDNS;
                    s.forceLineByLine = way.lineByLine;
                    StampedNames names;
                    const TPassResult whole = plainRuleRead(TTailEngine(), s, &names);
                    // Parts that end right after the break, and one part for the whole window.
                    const int64_t breakEnd =
                        text.indexOf(lineBreak) + static_cast<int64_t>(qstrlen(lineBreak));
                    for (const int64_t part : {breakEnd, int64_t{0}}) {
                        SetQuickStreamPartBytesForTesting(ByteCount{part});
                        TTailEngine engine;
                        const TPassResult result = engine.RunPass(s, nullptr, &names);
                        expectSameWindow(result, whole,
                                         std::string(way.name) + " " + text.toHex().toStdString() +
                                             " part " + std::to_string(part));
                    }
                }
            }
        }
    }
}
