// Read windows and whole passes over real files, standard input and special files.
#include "platform/ThreadPriority.h"
#include "tailwindow/engine/TailPass.h"
#include "util/VantuDates.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace wexlo;

namespace {

TPassSettings settingsFor(const QString& path, int64_t windowBytes = 51200) {
    TPassSettings s;
    s.fileName = path;
    s.fileType = txAnsiOrByte;
    s.windowBytes = windowBytes;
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
    // WindowBytesFromKB multiplies by 1024 (50 gives 51200). Zero or a negative size gives
    // 2147483647, the int32 maximum, so the whole file is read.
    EXPECT_EQ(WindowBytesFromKB(50), 51200);
    EXPECT_EQ(WindowBytesFromKB(0), 2147483647);
    EXPECT_EQ(WindowBytesFromKB(-3), 2147483647);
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
    // In these rows the start is size × position / 100 minus the window. For example 10,000,000 ×
    // 50 / 100 − 51200 = 4948800, and 10000 × 25 / 100 − 1000 = 1500. A fixed offset is taken off
    // first (10000 − 3000 − 1000 = 6000), and the count is the smaller of window and size.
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
    // Wide types round the start down: 10003 − 1000 = 9003 becomes 9002 for UTF-16 and 9000 for
    // UTF-32. A NewLineOffset above the computed start replaces it (9500), but the start never
    // exceeds the size (500 becomes 100).
    for (const Case& c : cases) {
        const TReadWindow w =
            PlanReadWindow(c.size, c.position, c.autooffset, c.window, c.newLineOffset, c.type);
        EXPECT_EQ(w.startByte, c.start) << c.size << " " << c.position;
        EXPECT_EQ(w.countBytes, c.count) << c.size << " " << c.position;
    }
    // Mode 1 gives only lines before, mode 2 gives lines after, and mode 3 gives both, six in all
    // for a count of three.
    EXPECT_EQ(ContextFromBAMode(1, 3).before, 3);
    EXPECT_EQ(ContextFromBAMode(1, 3).after, 0);
    EXPECT_EQ(ContextFromBAMode(2, 3).after, 3);
    EXPECT_EQ(ContextFromBAMode(3, 3).before + ContextFromBAMode(3, 3).after, 6);
}

TEST(TailRead, RealFilesWindows) {
    test::TempDir dir;
    // 10,000,000 bytes whose every byte tells its offset's last digit.
    QByteArray big(10000000, '\0');
    // Byte i holds the digit i % 10, so comparing with big.mid checks the exact offset of the
    // read, not only its length.
    for (int i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>('0' + i % 10);
    }
    const QString bigPath = dir.file("big.txt");
    test::writeFile(bigPath, big);
    TTailReadBuffer buffer;
    const TFileRead r = ReadFileWindow(bigPath, 50, 0, 51200, 0, txAnsiOrByte, buffer);
    EXPECT_EQ(r.sizeBytes, 10000000);
    EXPECT_EQ(r.startByte, 4948800);
    EXPECT_EQ(r.bytesRead, 51200);
    EXPECT_EQ(QByteArray(buffer.data(), 51200), big.mid(4948800, 51200));

    // NewLineOffset after the start: read from it to the end.
    const TFileRead tail = ReadFileWindow(bigPath, 100, 0, 51200, 9999000, txAnsiOrByte, buffer);
    // Only 10,000,000 − 9,999,000 = 1000 bytes remain after the NewLineOffset, so bytesRead is
    // less than the 51200-byte window.
    EXPECT_EQ(tail.startByte, 9999000);
    EXPECT_EQ(tail.bytesRead, 1000);
    // The buffer grew only: a smaller window keeps the block.
    EXPECT_EQ(buffer.size(), 500000);
    // Keeping the pointer shows that the next read, with a 1000-byte window, reuses the same block
    // instead of allocating again.
    const char* block = buffer.data();
    ReadFileWindow(bigPath, 100, 0, 1000, 0, txAnsiOrByte, buffer);
    EXPECT_EQ(buffer.data(), block);
    // Release frees the block, yet size() still reports 500000.
    buffer.Release();
    EXPECT_FALSE(buffer.allocated());
    EXPECT_EQ(buffer.size(), 500000);

    // An odd start in a UTF-16 file reads from the even offset below.
    const QString wide = dir.file("wide.txt");
    // The file is eleven bytes: five UTF-16 code units and a trailing byte. With a 4-byte window
    // the start is 11 − 4 = 7, moved down to 6, so bytes 6..9 decode to "de".
    test::writeFile(wide, QByteArray("a\0b\0c\0d\0e\0", 10) + "x");
    TTailEngine engine;
    TPassSettings s = settingsFor(wide, 4);
    s.fileType = txUTF16;
    const TPassResult w = engine.RunPass(s);
    EXPECT_EQ(w.startByte, 6);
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
    // The expected offset is nine steps of 10241 bytes. 92169 plus the 10240-byte window passes
    // 102400, so the start is 0 and the tenth cycle ends the search with no line kept.
    EXPECT_EQ(r.cycles, 10);
    EXPECT_EQ(r.autooffset, 9 * 10241);
    EXPECT_EQ(r.startByte, 0);
    EXPECT_TRUE(r.lines.isEmpty());
    // In UTF-8 the expected step is the window alone, 10240 bytes, still over ten cycles.
    s.fileType = txUTF8;
    r = engine.RunPass(s);
    EXPECT_EQ(r.cycles, 10);
    EXPECT_EQ(r.autooffset, 9 * 10240);
    // The offset spin's maximum ends the search.
    s.windowBytes = 1024;
    s.fileType = txAnsiOrByte;
    // A 1024-byte window over 2,000,000 bytes would take many cycles. The offset stops at or just
    // above 999999, overshooting by less than one 1025-byte step.
    test::writeFile(path, QByteArray(2000000, 'a'));
    r = engine.RunPass(s);
    EXPECT_GE(r.autooffset, 999999);
    EXPECT_LT(r.autooffset, 999999 + 1025);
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

TEST(TailPass, GrowingFileShowsNewestLine) {
    test::TempDir dir;
    const QString path = dir.file("grow.log");
    test::writeFile(path, "start\n");
    // written is set only after each append, so the reader's snapshot counts only lines already in
    // the file.
    std::atomic<int> written{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 1; i <= 8 && !stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            appendTo(path, "entry " + QByteArray::number(i) + "\n");
            written = i;
        }
    });
    TTailEngine engine;
    int seen = 0;
    // The loop ends only when a pass shows entry 8. The writer's 100 ms gaps and the reader's 30
    // ms sleeps give several passes per appended line.
    while (seen < 8) {
        const int before = written;
        const TPassResult r = engine.RunPass(settingsFor(path));
        ASSERT_EQ(r.outcome, TPassOutcome::Read);
        // Before the first append the last line is "start", which has no entry number, so nothing
        // is checked.
        if (before > 0) {
            // Every line written before the pass began is there, newest last or later.
            const int last = r.lines.last().mid(6).toInt();
            EXPECT_GE(last, before);
            seen = last;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    stop = true;
    writer.join();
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
    EXPECT_EQ(r.sizeBytes, 16);
    // Rotated by rename: the name now shows the new file.
    ASSERT_TRUE(QFile::rename(path, path + ".1"));
    test::writeFile(path, "rotated\n");
    r = engine.RunPass(settingsFor(path));
    EXPECT_EQ(r.lines, QStringList{"rotated"});
    // Deleted.
    ASSERT_TRUE(QFile::remove(path));
    r = engine.RunPass(settingsFor(path));
    EXPECT_EQ(r.outcome, TPassOutcome::NotFound);
    // The regular expression checks only the shape: two digits, two digits, four digits, a time
    // and the separator.
    const QString line = NotFoundLine(Now(), path);
    EXPECT_TRUE(line.endsWith(" - File " + path + " not found now !"));
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d - ").match(line).hasMatch())
        << line.toStdString();
    EXPECT_TRUE(NoFileNameLine(Now()).endsWith(" - No filename entered !"));
    // Names made only of spaces, and the empty name, count as no name at all.
    EXPECT_EQ(engine.RunPass(settingsFor("   ")).outcome, TPassOutcome::NoFileName);
    EXPECT_EQ(engine.RunPass(settingsFor("")).outcome, TPassOutcome::NoFileName);
    // A tab is not blank: the name is looked for.
    EXPECT_EQ(engine.RunPass(settingsFor("\t")).outcome, TPassOutcome::NotFound);
}

TEST(TailPass, FifoDeviceAndFolderNeverOpened) {
    test::TempDir dir;
    const QString fifo = dir.file("pipe.log");
    // Opening a named pipe for reading blocks until a writer appears, so a pass that opened it
    // would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TTailEngine engine;
    // The passes run on another thread so that wait_for can bound the test at five seconds.
    auto pass = std::async(std::launch::async, [&] {
        TPassResult a = engine.RunPass(settingsFor(fifo));
        TPassResult b = engine.RunPass(settingsFor("/dev/zero"));
        TPassResult c = engine.RunPass(settingsFor(dir.path()));
        return std::vector<TPassOutcome>{a.outcome, b.outcome, c.outcome};
    });
    ASSERT_EQ(pass.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "a pass blocked on a special file";
    for (TPassOutcome o : pass.get()) {
        // A FIFO, a character device and a directory are all reported as NotFound rather than
        // read.
        EXPECT_EQ(o, TPassOutcome::NotFound);
    }
    // Reading it directly (a FIFO put in a file's place after the probe) fails without waiting.
    TTailReadBuffer buffer;
    EXPECT_THROW(ReadFileWindow(fifo, 100, 0, 1000, 0, txAnsiOrByte, buffer), Exception);
}

TEST(TailPass, HugeWindowFailureIsReported) {
    test::TempDir dir;
    const QString path = dir.file("f.txt");
    test::writeFile(path, QByteArray(5000, 'x'));
    TTailEngine engine;
    // With a 1000-byte cap, the unlimited window asks for the whole 5000-byte file and the
    // allocation is refused.
    engine.readBuffer().SetAllocationLimitForTesting(1000);
    const TPassResult r = engine.RunPass(settingsFor(path, WindowBytesFromKB(0)));
    EXPECT_EQ(r.outcome, TPassOutcome::Failed);
    EXPECT_TRUE(ExceptionInfoText(r.errorMessage).startsWith("Exception : Out of memory"));
    EXPECT_TRUE(r.lines.isEmpty());
    // A name under a regular file is not there.
    const QString locked = dir.file("sub");
    // "sub" is a directory holding the regular file x. Asking for x/y uses a file as a folder,
    // which the pass reports as NotFound.
    test::writeFile(locked + "/x", "a");
    EXPECT_EQ(engine.RunPass(settingsFor(locked + "/x/y")).outcome, TPassOutcome::NotFound);
}

TEST(TailPass, ClearOffsetAndInfoTexts) {
    test::TempDir dir;
    const QString path = dir.file("crlf.txt");
    QByteArray crlf;
    // Each line is 48 letters plus CRLF, 50 bytes, so 200 lines make exactly 10000.
    for (int i = 0; i < 200; ++i) {
        crlf += QByteArray(48, 'a' + i % 26) + "\r\n";
    }
    ASSERT_EQ(crlf.size(), 10000);
    test::writeFile(path, crlf);
    TTailEngine engine;
    TPassSettings s = settingsFor(path);
    TPassResult r = engine.RunPass(s);
    EXPECT_EQ(ClearNewLineOffset(r), 10000);
    // After a Clear the next window starts there: nothing old comes back.
    s.newLineOffset = ClearNewLineOffset(r);
    // "new\r\n" adds 5 bytes, so the file becomes 10005 bytes long.
    appendTo(path, "new\r\n");
    r = engine.RunPass(s);
    EXPECT_EQ(r.lines, QStringList{"new"});
    // With a filter the offset is still the end of the shown window, not its shown text.
    s.newLineOffset = 0;
    s.filterOn = true;
    s.filterPattern = "new";
    r = engine.RunPass(s);
    // Reading from 0 with the filter keeps only "new", but the offset is still the window's end,
    // 10005.
    EXPECT_EQ(ClearNewLineOffset(r), 10005);
    // 201 lines are read and 200 are dropped by the filter. The two flags add the "[75%]" prefix
    // and the "[NEWLINES]" tag. With both off, the percentage is left out whatever its value.
    EXPECT_EQ(CountersInfoText(r, false, false, 100), "Lines read= 201 - Lines filtered= 200");
    EXPECT_EQ(CountersInfoText(r, true, true, 75),
              "[75%] - Lines read= 201 - Lines filtered= 200 - [NEWLINES]");
    EXPECT_EQ(CountersInfoText(r, false, false, 75), "Lines read= 201 - Lines filtered= 200");
}

TEST(TailPass, ByteOrderMarkIsNotPartOfFirstLine) {
    test::TempDir dir;
    const QString path = dir.file("bom.txt");
    // The three leading bytes are the UTF-8 byte order mark. "^head" can match only if the mark is
    // kept out of the line.
    test::writeFile(path, "\xEF\xBB\xBFhead\nb\n");
    TTailEngine engine;
    TPassSettings s = settingsFor(path);
    s.fileType = txUTF8;
    s.filterOn = true;
    s.filterPattern = "^head";
    const TPassResult r = engine.RunPass(s);
    EXPECT_EQ(r.lines, QStringList{"head"});
    // The end offset still counts the mark: 3 bytes plus "head" is 7, with the newline excluded.
    EXPECT_EQ(r.lastKeptEndByte, 7);
}

TEST(TailPass, StdinFromPipeAppendsEachByteOnce) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The engine reads its input from the read end of this pipe instead of descriptor 0.
    TTailEngine engine(fds[0]);
    TPassSettings s = settingsFor(kStdinName.toString());
    // The first pass finds the pipe empty yet still succeeds and records a time of last data.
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
        // Pieces of 997 bytes end inside lines. The first piece ends 107 bytes after 890 bytes of
        // whole lines, so passes must join partial lines across reads.
        for (qsizetype off = 0; off < all.size(); off += 997) {
            const qsizetype n = std::min<qsizetype>(997, all.size() - off);
            ASSERT_EQ(::write(fds[1], all.constData() + off, static_cast<size_t>(n)), n);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::close(fds[1]);
    });
    auto start = std::chrono::steady_clock::now();
    // atEnd turns true only after the write end is closed and drained. Five seconds bound the
    // wait.
    while (!engine.stdinAccumulator().atEnd() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        r = engine.RunPass(s);
        ASSERT_EQ(r.outcome, TPassOutcome::Read);
    }
    writer.join();
    // One more pass after join reads whatever the loop left behind.
    r = engine.RunPass(s);
    EXPECT_TRUE(engine.stdinAccumulator().atEnd());
    // Equality with all shows that no piece was lost or added twice.
    EXPECT_EQ(engine.stdinAccumulator().bytes(), all);
    EXPECT_EQ(r.lines.last(), "piece 2999");
    EXPECT_EQ(r.sizeBytes, all.size());
    ::close(fds[0]);
}

TEST(TailPass, StdinFromRedirectedFileKeepsGrowing) {
    test::TempDir dir;
    const QString path = dir.file("in.txt");
    test::writeFile(path, "one\n");
    // A regular file opened read-only serves as the engine's input, as when standard input is
    // redirected from a file. Later appends must still be read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    TTailEngine engine(fd);
    TPassSettings s = settingsFor(kStdinName.toString());
    TPassResult r = engine.RunPass(s);
    EXPECT_TRUE(r.stdinDataCame);
    EXPECT_EQ(r.lines, QStringList{"one"});
    // No bytes were added since the last pass, so no data came.
    r = engine.RunPass(s);
    EXPECT_FALSE(r.stdinDataCame);
    appendTo(path, "two\n");
    r = engine.RunPass(s);
    EXPECT_TRUE(r.stdinDataCame);
    EXPECT_EQ(r.lines, (QStringList{"one", "two"}));
    EXPECT_EQ(engine.stdinAccumulator().bytes(), "one\ntwo\n");
    // The window and NewLineOffset apply to the accumulated bytes.
    s.newLineOffset = 4;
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
        s.linesBefore = c.before;
        s.linesAfter = c.after;
        s.showRemLineInfo = true;
        s.killSpace = c.killSpace;
        s.killBlankLine = c.killBlank;
        // Each case runs in both read modes, and both must produce the same golden text.
        for (bool lineByLine : {false, true}) {
            s.forceLineByLine = lineByLine;
            const TPassResult r = engine.RunPass(s);
            const QString expected = QString::fromUtf8(test::readFile(test::fixturePath(c.golden)));
            EXPECT_EQ(r.lines.join('\n') + '\n', expected) << c.golden;
        }
    }
}

TEST(ThreadPriority, MapsOntoNiceOfCallingThreadOnly) {
    // Normal maps to nice 0, and the tested steps are symmetric: Lowest 15, Low 5, High −5,
    // TimeCritical −15.
    EXPECT_EQ(NiceValueForPriority(QThread::NormalPriority), 0);
    EXPECT_EQ(NiceValueForPriority(QThread::LowestPriority), 15);
    EXPECT_EQ(NiceValueForPriority(QThread::TimeCriticalPriority), -15);
    // The main thread's value is kept to show that the changes made in the worker thread stay
    // there.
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
        // Idle priority also switches the scheduling policy to SCHED_IDLE, not only the nice
        // value.
        EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
    }).join();
    // Back on the main thread neither the nice value nor the policy changed, so each call affects
    // only the calling thread.
    EXPECT_EQ(CurrentThreadNiceValue(), mainNice);
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE);
}
