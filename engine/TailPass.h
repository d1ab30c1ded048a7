// One read pass of the tail window, without widgets: the window gathers a TPassSettings value on
// its UI thread, the engine reads, decodes, cuts, filters and searches the offset, and hands back
// a TPassResult for the window to show. State texts go out through ITailPassObserver as they
// happen; nothing else leaves the pass while it runs.
#pragma once

#include "engine/StdinReader.h"
#include "engine/TailCut.h"
#include "engine/TailFast.h"
#include "engine/TailMemory.h"
#include "engine/TailRead.h"
#include "util/VantuTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace wexlo {

// The name that follows standard input instead of a file (case counts).
inline constexpr QStringView kStdinName = u":STDIN";

// Everything a pass needs from the window and the definition, read once per pass on the UI
// thread.
struct TPassSettings {
    QString fileName;                   // the physical name, or ":STDIN"
    TxFileType fileType = txAnsiOrByte; // from ChooseFileType, kept by the window between passes
    ByteCount windowBytes;              // WindowBytesFromKB of the KB value
    int positionPercent = 100;          // CurTailPosition; not used for standard input
    FileOffset newLineOffset;
    ByteCount offset; // the offset spin value, used when autoOffset is off
    bool autoOffset = false;
    ByteCount autoOffsetMax{999999}; // the offset spin's maximum
    bool filterOn = false;
    QString filterPattern; // trimmed
    bool invertFilter = false;
    bool alertOn = false;
    QString alertPattern; // untrimmed
    bool invertAlert = false;
    bool reverseDNS = false;
    bool killBlankLine = false;
    bool killSpace = false;
    LineCount linesBefore; // ContextFromBAMode
    LineCount linesAfter;
    bool showRemLineInfo = false;
    // Cut every line one by one even where the quick way applies (tests compare both ways).
    bool forceLineByLine = false;
    // Read, decode and cut the window whole, also where it could be taken a part at a time
    // (tests compare both ways).
    bool decodeWholeWindow = false;

    bool operator==(const TPassSettings&) const = default;
};

// True when two passes with these settings read the same windows the same way: equal, but for
// the offset spin value, which the automatic offset does not read.
bool SameReading(const TPassSettings& a, const TPassSettings& b);

// Whether a pass may give the result of the one before it instead of reading.
enum class TPassReuse {
    ReadAlways,  // read; keep nothing for later passes
    ReadAndKeep, // read, and keep the result for a later pass over the same unchanged file
    // Give the kept result when the file cannot have changed since it was read (see RunPass),
    // else read and keep; after a failure for want of memory, fail again at once while neither
    // the input nor the settings changed
    IfUnchanged
};

// What a pass ended with.
enum class TPassOutcome {
    Read,       // lines below are the window's
    NoFileName, // the name is blank: show NoFileNameLine
    NotFound,   // missing, or not a regular file (never opened): show NotFoundLine
    Failed      // an error ended the reading: show ExceptionInfoText(errorMessage)
};

struct TPassResult {
    TPassOutcome outcome = TPassOutcome::Read;
    QString errorMessage;
    // The display list: what the view shows, one entry a line.
    TLineList lines;
    LineCount nbline;     // lines read in the last cycle
    LineCount nbfiltre;   // lines the filter rejected in the last cycle
    QString alarmline;    // the last shown line that met the alert; empty when none
    ByteCount autooffset; // the offset in force at the end (the spin shows it with autoOffset)
    int cycles = 0;
    // The last cycle's read: file size, start and bytes read (0 when nothing was read).
    ByteCount sizeBytes;
    FileOffset startByte;
    ByteCount bytesRead;
    // Where the last shown line's break stands, as a byte offset within the last window (-1, -2
    // or 0 when no line was shown, by the encoding).
    WindowOffset lastKeptEndByte{-1};
    // True when the quick way cut the last cycle.
    bool quick = false;
    // Standard input only: data came during this pass.
    bool stdinDataCame = false;
    // Outcome Failed without a try: the pass waits after a failure for want of memory
    // (TMemoryWait), and errorMessage says so.
    bool memoryWait = false;
    // The result is the previous pass's, given again for a file that had not changed: nothing
    // was read.
    bool reused = false;
};

// The NewLineOffset that a Clear sets after the pass: the end of the window that was shown,
// never past the file's end. 0 when nothing was read.
FileOffset ClearNewLineOffset(const TPassResult& result);

// The bytes of standard input that a pass with these settings can still read: its window and
// the largest offset it may keep back from the end (the offset spin value, or with the automatic
// offset the spin's maximum and one window more). Standard input keeps no more than this (and
// somewhat over); a later pass with a larger window or offset finds only these.
ByteCount StdinKeepBytes(const TPassSettings& settings);

// View and pane texts of a pass. now is formatted "ddddd tt".
QString NoFileNameLine(TDateTime now);
QString NotFoundLine(TDateTime now, const QString& fileName);
QString ExceptionInfoText(const QString& message);
// "Lines read= n - Lines filtered= m", " - [NEWLINES]" with newLineOnly, and "[p%] - " in front
// in worker mode when the position is below 100.
QString CountersInfoText(const TPassResult& result, bool newLineOnly, bool workerMode,
                         int positionPercent);

// Receives what a pass shows while it runs, in order. Called on the thread of the pass.
class ITailPassObserver {
public:
    virtual ~ITailPassObserver() = default;
    // "Reading at n", "Analyzing", "Analyzing n%".
    virtual void ShowState(const QString& text) = 0;
    // True when a stop is pending: the offset search ends.
    virtual bool StopPending() { return false; }
};

// The engine of one window: its read buffer, standard input and compiled patterns. One pass at
// a time (passes never overlap); the object may be used from a worker thread between passes.
class TTailEngine {
public:
    // stdinFd: the descriptor followed as ":STDIN".
    explicit TTailEngine(int stdinFd = 0);
    ~TTailEngine();

    // Runs one read pass (all its cycles). Never throws: every error becomes outcome Failed with
    // its message. A window whose memory cannot be had (read buffer, decoded text and lines) fails
    // with a message beginning "Out of memory" before it is read, or when an allocation fails on
    // the way; what the pass took is freed and the wait of NoteOutOfMemory follows. names is the
    // reverse-DNS source (needed only with reverseDNS).
    //
    // With reuse IfUnchanged the pass gives the kept result of the last pass (marked reused,
    // nothing read, nothing shown to the observer) when that pass read successfully with equal
    // settings and the file is still the same: the same device, inode, size, and modification
    // and status-change times to the nanosecond, both at least kSettledNs older than now, so
    // that a write within the same tick of a coarse file-system clock cannot hide behind them.
    // Standard input and reverse DNS (its names arrive between passes) always read.
    //
    // While the same pass waits after a failure for want of memory, a pass with reuse
    // IfUnchanged on the same input (FileInputStamp of the file; the bytes standard input has
    // delivered) fails at once, marked memoryWait, with a message that begins "Out of memory";
    // any other reuse, other settings or a changed input read again.
    TPassResult RunPass(const TPassSettings& settings, ITailPassObserver* observer = nullptr,
                        IHostNames* names = nullptr, TPassReuse reuse = TPassReuse::ReadAlways);

    // A file whose times are at least this old when a pass looks at it keeps them until it is
    // written again.
    static constexpr int64_t kSettledNs = 2'000'000'000;
    // The wall clock (nanoseconds since the epoch) that the settled times are measured by; null
    // for the system's.
    void SetWallClockForTesting(std::function<int64_t()> nowNs) { wallClock_ = std::move(nowNs); }
    // How many file windows the passes have read so far.
    int64_t FileWindowsRead() const { return fileWindowsRead_; }
    // How many passes have tried their read cycles so far (not those that gave a kept result,
    // nor those that waited after a failure for want of memory).
    int64_t PassesTried() const { return passesTried_; }
    // How many cycles went on from where the one before left a window that had grown since,
    // reading only its new bytes (or found it as it was), or whose start had moved on, reading
    // its new bytes and a stretch at its new start.
    int64_t ResumedPasses() const { return resumedPasses_; }
    // The bytes the passes have read from files (and taken from standard input's kept bytes a
    // part at a time) so far.
    int64_t FileBytesRead() const { return fileBytesRead_; }
    // Whether a cycle may go on from where the one before left its window (the default); the
    // benchmarks of whole passes turn it off.
    void SetResumeAllowed(bool allowed) {
        resumeAllowed_ = allowed;
        resume_.reset();
    }

    // The window could not show the result of a pass with these settings for want of memory
    // (message says what): the read buffer, the decoded text and the kept result are freed, the
    // freed memory goes back to the system, and passes with the same settings wait on the input
    // that pass read (TMemoryWait, see RunPass). A pass that runs out of memory itself does the
    // same. Only while no pass runs.
    void NoteOutOfMemory(const TPassSettings& settings, const QString& message);
    // The next pass is tried whatever its input, as after a change of it (a stop). Only while
    // no pass runs.
    void EndMemoryWait() { memoryWait_.End(); }

    // The stop path: frees the read buffer (its size stays), the decoded text and the kept
    // result. Only while no pass runs.
    void ReleaseReadBuffer() {
        buffer_.Release();
        quickIndex_.Release();
        text_.Release();
        kept_.reset();
        resume_.reset();
    }
    TTailReadBuffer& readBuffer() { return buffer_; }

    TStdinAccumulator& stdinAccumulator() { return stdin_; }
    // The time standard input last delivered data; 0 before the first ":STDIN" pass.
    TDateTime stdinLastDataDT() const { return stdinLastDataDT_; }

    // The compiled patterns, kept from pass to pass.
    const TPatternCache& filterCache() const { return filter_; }
    const TPatternCache& alertCache() const { return alert_; }

private:
    // The stamp of a regular file whose times are settled; none otherwise.
    std::optional<TInputStamp> settledStamp(const QString& fileName) const;
    // The steps of a pass, in order (RunPass): the input refused (no file name, not a regular
    // file: nothing is kept for the next pass); the kept pass given again when the file is
    // settled and unchanged and the settings read alike; the wait for memory gone on with (true:
    // the pass waits, and reads nothing) or ended; the cycles run, one or as many as the
    // automatic offset asks for; a failure taken from the exception being handled (true: out of
    // memory; any other kind goes on up); the pass finished (a failed one keeps no lines and no
    // going on, a read one is noted, and kept when its file was settled).
    bool refusesInput(const TPassSettings& s, TPassResult& result);
    bool reusesKeptPass(const TPassSettings& s, const std::optional<TInputStamp>& stamp,
                        TPassResult& result) const;
    bool waitsForMemory(TPassReuse reuse, const QString& memoryKey, const TInputStamp& input,
                        TPassResult& result);
    void runCycles(const TPassSettings& s, ITailPassObserver* observer, IHostNames* names,
                   TPassResult& result);
    static bool takeFailure(TPassResult& result);
    void finishPass(const TPassSettings& s, const std::optional<TInputStamp>& stamp,
                    const QString& memoryKey, const TInputStamp& input, bool outOfMemory,
                    TPassResult& result);
    struct TKeptPass {
        TInputStamp stamp;
        TPassSettings settings;
        TPassResult result;
    };
    // How a cycle cut a window that it read a part at a time.
    enum class TPartsWay { Streamed, Quick };
    // Where the last cycle's read in parts may go on when its window has only grown at its end
    // since (the same file, the same start, at least the same bytes, and the bytes before the
    // point still the same), or when its start moved on (see setUpMovedStart): what the
    // processor had done up to the last part (with its marks of kept lines), and what the cycle
    // gave. It owns what it holds: the processor's patterns and name source are those of the
    // cycle that made it, and are pointed at the resuming cycle's own before any use (Rebind).
    struct TResumePass {
        TPassSettings settings;
        ByteCount autooffset; // the cycle's
        TPartsWay way = TPartsWay::Streamed;
        // With reverse DNS: the name source's stamp, the same at the cycle's start and end.
        std::optional<uint64_t> namesStamp;
        // The file as the window was opened: a window of the same bytes goes on only from a file
        // not written since.
        TInputStamp file;
        FileOffset startByte;
        ByteCount countBytes;
        TPartsResume point;
        ByteCount bom;
        QByteArray before; // the window's bytes right before the point
        TLineProcessor processor;
        int64_t lastKeptEnd = -1; // the streamed cut's
        // The cycle's result, and the window's bytes from the point to its end when they were
        // few enough to keep (tailKept): a window found as it was gives that result again.
        TPassResult result;
        QByteArray tail;
        bool tailKept = false;
    };
    // A window read the streamed way marks a kept line about every this many bytes (and at most
    // kMarksPerWindow in a window), where a later cycle over the window, its start moved on,
    // may take up what this one did.
    static constexpr int64_t kMarkBytes = 1 << 20;
    static constexpr int64_t kMarksPerWindow = 64;
    // The marked lines tried before a window whose start moved on is read whole.
    static constexpr int kMarksTried = 3;
    // The bytes before a resume point compared to tell a grown file from a rewritten one.
    static constexpr int64_t kResumeCheckBytes = 4096;
    // The most bytes of a window's last part kept to tell an unchanged window.
    static constexpr int64_t kResumeTailBytes = 256 * 1024;
    // True when reader's window can go on from point (its settings aside).
    static bool resumeFits(const TResumePass& point, const TFileWindowReader& reader);

    // The bytes of the followed file (or of standard input) whose addresses were asked of the
    // name source by an earlier cycle whose scan did not look at addresses (AddressesMayMatch):
    // a later cycle asks only for the others.
    struct TAskedAddresses {
        bool valid = false;
        dev_t device = 0;
        ino_t inode = 0;
        int64_t from = 0;
        int64_t to = 0;
    };
    // Asks names for the addresses of count bytes at fileOffset (bytes[0] begins a line) that
    // were not asked for before.
    void askAddresses(const char* bytes, int64_t fileOffset, int64_t count, bool killSpace,
                      TAddressNames& names) const;
    // The input's stamp now; for standard input what has come is taken first (data noted in
    // result).
    TInputStamp inputStamp(const TPassSettings& s, TPassResult& result);
    // Takes what standard input has delivered; true when some came.
    bool drainStdin(const TPassSettings& s);
    void failedForMemory(const QString& key, const TInputStamp& input, const QString& message);

    struct Cycle;
    void runCycle(const TPassSettings& s, ByteCount autooffset, ITailPassObserver* observer,
                  IHostNames* names, TPassResult& result);
    // The steps of a cycle, in order: the way it cuts, its window opened (or read whole), the
    // going on from the last cycle set up or refused, the window cut, the result finished.
    void chooseWay(Cycle& c);
    void judgeAddresses(Cycle& c);
    void openWindow(Cycle& c);
    void openStdinWindow(Cycle& c);
    // True when the quick way reads a window of count bytes a part at a time (and so may leave
    // where a later cycle goes on), false when it reads the window whole first.
    static bool readsQuickInParts(const Cycle& c, ByteCount count);
    // Standard input's window copied whole into the read buffer.
    TFileRead copyStdinWindow(const Cycle& c);
    bool setUpResume(Cycle& c);
    bool setUpMovedStart(Cycle& c);
    TLineProcessor takeProcessor(Cycle& c);
    void cutWindow(Cycle& c, TLineProcessor& processor);
    void cutStreamed(Cycle& c, TLineProcessor& processor);
    bool cutQuickInParts(Cycle& c, TLineProcessor& processor);
    void cutHeldWindow(Cycle& c, TLineProcessor& processor, bool triedQuick);
    void finishResult(Cycle& c, TLineProcessor& processor);
    // The record a cycle reading in parts leaves at its last part (processor as it stands).
    TResumePass resumeRecord(const Cycle& c, TPartsWay way, const TPartsResume& at, ByteCount bom,
                             const TLineProcessor& processor, int64_t lastKeptEnd);
    // Keeps c's record with the cycle's result, when the cycle may be gone on from.
    void keepResumeRecord(Cycle& c);

    TTailReadBuffer buffer_;
    TStdinAccumulator stdin_;
    TDateTime stdinLastDataDT_ = 0;
    TPatternCache filter_;
    TPatternCache alert_;
    TDecodedText text_;          // kept from pass to pass, so that its pages are faulted in once
    TQuickScanIndex quickIndex_; // of the window in buffer_ when the quick way applies
    bool windowAtFirstKept_ = false; // the cycle's window began at the first kept stdin byte
    TAskedAddresses asked_;
    // The replacements of the addresses, kept from cycle to cycle while the name source's
    // answers stay the same; and AddressesMayMatch of the quick way's words with them.
    TAddressNames addressNames_{nullptr};
    struct TKeptMayMatch {
        uint64_t stamp = 0;
        std::vector<QByteArray> words;
        bool mayMatch = true;
    };
    std::optional<TKeptMayMatch> mayMatch_;
    TMemoryWait memoryWait_;
    // The memory key and the input of the last pass that read.
    QString lastReadKey_;
    TInputStamp lastReadInput_;
    std::optional<TKeptPass> kept_;
    std::optional<TResumePass> resume_;
    int64_t resumedPasses_ = 0;
    bool resumeAllowed_ = true;
    std::function<int64_t()> wallClock_;
    int64_t fileWindowsRead_ = 0;
    int64_t fileBytesRead_ = 0;
    int64_t passesTried_ = 0;
};

} // namespace wexlo
