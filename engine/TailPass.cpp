#include "engine/TailPass.h"

#include "engine/TailFast.h"
#include "engine/TailMemory.h"
#include "engine/TailStream.h"
#include "util/VantuDates.h"
#include "util/VantuRegex.h"
#include "util/VantuStrings.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <time.h>

namespace wexlo {

FileOffset ClearNewLineOffset(const TPassResult& result) {
    return std::min(kFileStart + result.sizeBytes, result.startByte + result.bytesRead);
}

QString NoFileNameLine(TDateTime now) {
    return FormatDateTime(QStringLiteral("ddddd tt"), now) +
           QStringLiteral(" - No filename entered !");
}

QString NotFoundLine(TDateTime now, const QString& fileName) {
    return FormatDateTime(QStringLiteral("ddddd tt"), now) + QStringLiteral(" - File ") + fileName +
           QStringLiteral(" not found now !");
}

QString ExceptionInfoText(const QString& message) {
    return QStringLiteral("Exception : ") + message;
}

QString CountersInfoText(const TPassResult& result, bool newLineOnly, bool workerMode,
                         int positionPercent) {
    QString text = QStringLiteral("Lines read= ") + QString::number(result.nbline.get()) +
                   QStringLiteral(" - Lines filtered= ") + QString::number(result.nbfiltre.get());
    if (newLineOnly) {
        text += QStringLiteral(" - [NEWLINES]");
    }
    if (workerMode && positionPercent < 100) {
        text = u'[' + QString::number(positionPercent) + QStringLiteral("%] - ") + text;
    }
    return text;
}

ByteCount StdinKeepBytes(const TPassSettings& s) {
    constexpr ByteCount none{0};
    const ByteCount window = std::max(none, s.windowBytes);
    // The search moves back a window at a time and stops once past the spin's maximum.
    const ByteCount offset =
        s.autoOffset ? std::max(none, s.autoOffsetMax) + window : std::max(none, s.offset);
    return std::max(ByteCount{1}, window + offset);
}

namespace {

// Windows up to this size are read without asking first whether their memory can be had.
constexpr ByteCount kCheckedWindowBytes{16 << 20};

ByteCount FileSizeOrZero(const QString& fileName) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) {
        return ByteCount{0};
    }
    return ByteCount{st.st_size};
}

// What a pass holds at once for each byte of its window: read whole, its bytes, their UTF-16
// text and the lines cut from it; read a part at a time, the lines (UTF-8) and their index.
constexpr int64_t kWholePassBytesPerByte = 6;
constexpr int64_t kStreamedPassBytesPerByte = 2;

// Throws EOutOfMemory when a window of countBytes bytes cannot be read, decoded and cut, at
// perByte bytes a byte.
void checkPassMemory(ByteCount countBytes, int64_t perByte = kWholePassBytesPerByte) {
    if (countBytes <= kCheckedWindowBytes) {
        return;
    }
    if (!MemoryCanBeHad(countBytes * perByte)) {
        throw EOutOfMemory(QStringLiteral("a window of %1 bytes cannot be read and decoded")
                               .arg(countBytes.get()));
    }
}

// A count of lines of context as the cutting takes it: none below 0, at most INT_MAX.
int ContextLineCount(LineCount lines) {
    return static_cast<int>(std::clamp<int64_t>(lines.get(), 0, std::numeric_limits<int>::max()));
}

// What sizes the memory of a pass: the same key, the same allocation.
QString MemoryKey(const TPassSettings& s) {
    return QStringList{s.fileName,
                       QString::number(s.fileType),
                       QString::number(s.windowBytes.get()),
                       QString::number(s.positionPercent),
                       QString::number(s.newLineOffset.get()),
                       QString::number(s.autoOffset ? -1 : s.offset.get()),
                       s.filterOn ? s.filterPattern : QString(),
                       QString::number(s.invertFilter),
                       QString::number(s.linesBefore.get()),
                       QString::number(s.linesAfter.get()),
                       QString::number(s.killSpace),
                       QString::number(s.killBlankLine)}
        .join(QChar(0));
}

} // namespace

TTailEngine::TTailEngine(int stdinFd) : stdin_(stdinFd) {}
TTailEngine::~TTailEngine() = default;

std::optional<TInputStamp> TTailEngine::settledStamp(const QString& fileName) const {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    int64_t now = 0;
    if (wallClock_) {
        now = wallClock_();
    } else {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        now = TimespecNs(t);
    }
    const TInputStamp stamp = InputStampOf(st);
    // A time in the future (another machine's clock) never settles.
    if (now - stamp.modifiedNs < kSettledNs || now - stamp.changedNs < kSettledNs) {
        return std::nullopt;
    }
    return stamp;
}

TPassResult TTailEngine::RunPass(const TPassSettings& s, ITailPassObserver* observer,
                                 IHostNames* names, TPassReuse reuse) {
    TPassResult result;
    if (refusesInput(s, result)) {
        return result;
    }
    // The stamp is taken before the read: a write after it gives the file other times, so the
    // next pass reads it.
    std::optional<TInputStamp> stamp;
    if (reuse != TPassReuse::ReadAlways && s.fileName != kStdinName && !s.reverseDNS) {
        stamp = settledStamp(s.fileName);
    }
    if (reuse == TPassReuse::IfUnchanged && reusesKeptPass(s, stamp, result)) {
        return result;
    }
    kept_.reset();
    const QString memoryKey = MemoryKey(s);
    TInputStamp input;
    bool outOfMemory = false;
    try {
        // The input as the read finds it: a write during the read gives it another stamp.
        input = inputStamp(s, result);
        if (waitsForMemory(reuse, memoryKey, input, result)) {
            return result;
        }
        ++passesTried_;
        runCycles(s, observer, names, result);
    } catch (...) {
        outOfMemory = takeFailure(result);
    }
    finishPass(s, stamp, memoryKey, input, outOfMemory, result);
    return result;
}

bool TTailEngine::refusesInput(const TPassSettings& s, TPassResult& result) {
    if (IsBlank(s.fileName)) {
        kept_.reset();
        resume_.reset();
        result.outcome = TPassOutcome::NoFileName;
        return true;
    }
    const bool isStdin = s.fileName == kStdinName;
    if (!isStdin && ProbeFile(s.fileName) != TFileKind::Regular) {
        kept_.reset();
        resume_.reset();
        result.outcome = TPassOutcome::NotFound;
        return true;
    }
    return false;
}

bool TTailEngine::reusesKeptPass(const TPassSettings& s, const std::optional<TInputStamp>& stamp,
                                 TPassResult& result) const {
    if (stamp && kept_ && kept_->stamp == *stamp && SameReading(kept_->settings, s)) {
        result = kept_->result;
        result.reused = true;
        return true;
    }
    return false;
}

bool TTailEngine::waitsForMemory(TPassReuse reuse, const QString& memoryKey,
                                 const TInputStamp& input, TPassResult& result) {
    if (!memoryWait_.waiting()) {
        return false;
    }
    if (reuse == TPassReuse::IfUnchanged && memoryWait_.Waits(memoryKey, input)) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = MemoryWaitMessage(memoryWait_.message());
        result.memoryWait = true;
        return true;
    }
    memoryWait_.End();
    return false;
}

void TTailEngine::runCycles(const TPassSettings& s, ITailPassObserver* observer, IHostNames* names,
                            TPassResult& result) {
    ByteCount autooffset = s.autoOffset ? ByteCount{0} : s.offset;
    for (;;) {
        windowAtFirstKept_ = false;
        runCycle(s, autooffset, observer, names, result);
        ++result.cycles;
        if (!s.autoOffset || windowAtFirstKept_) {
            break;
        }
        const bool stopPending = observer != nullptr && observer->StopPending();
        const TAutoOffsetStep step = NextAutoOffset(result.lastKeptEndByte, s.windowBytes,
                                                    result.sizeBytes, result.startByte, autooffset,
                                                    s.autoOffsetMax, s.newLineOffset, stopPending);
        autooffset = step.autooffset;
        if (step.stop) {
            break;
        }
    }
    result.autooffset = autooffset;
}

bool TTailEngine::takeFailure(TPassResult& result) {
    try {
        throw;
    } catch (const EOutOfMemory& e) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = e.message();
        return true;
    } catch (const Exception& e) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = e.message();
    } catch (const std::bad_alloc&) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = QStringLiteral("Out of memory");
        return true;
    } catch (const std::exception& e) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = QString::fromLocal8Bit(e.what());
    }
    return false;
}

void TTailEngine::finishPass(const TPassSettings& s, const std::optional<TInputStamp>& stamp,
                             const QString& memoryKey, const TInputStamp& input, bool outOfMemory,
                             TPassResult& result) {
    if (result.outcome == TPassOutcome::Failed) {
        result.lines.clear();
        result.alarmline.clear();
        resume_.reset();
    }
    if (outOfMemory) {
        failedForMemory(memoryKey, input, result.errorMessage);
    } else if (result.outcome == TPassOutcome::Read) {
        lastReadKey_ = memoryKey;
        lastReadInput_ = input;
    }
    if (stamp && result.outcome == TPassOutcome::Read) {
        kept_ = TKeptPass{*stamp, s, result};
    }
}

void TTailEngine::NoteOutOfMemory(const TPassSettings& s, const QString& message) {
    const QString key = MemoryKey(s);
    TInputStamp input = lastReadInput_;
    if (key != lastReadKey_) {
        input = s.fileName == kStdinName ? TInputStamp{0, 0, stdin_.size().get(), 0, 0}
                                         : FileInputStamp(s.fileName);
    }
    failedForMemory(key, input, message);
}

void TTailEngine::failedForMemory(const QString& key, const TInputStamp& input,
                                  const QString& message) {
    memoryWait_.Failed(key, input, message);
    lastReadKey_.clear();
    ReleaseReadBuffer();
    ReturnFreedMemory();
}

TInputStamp TTailEngine::inputStamp(const TPassSettings& s, TPassResult& result) {
    if (s.fileName != kStdinName) {
        return FileInputStamp(s.fileName);
    }
    const bool came = drainStdin(s);
    result.stdinDataCame = result.stdinDataCame || came;
    TInputStamp stamp;
    stamp.sizeBytes = stdin_.size().get();
    return stamp;
}

bool TTailEngine::drainStdin(const TPassSettings& s) {
    stdin_.SetKeepBytes(StdinKeepBytes(s));
    const bool came = stdin_.Drain();
    if (came || stdinLastDataDT_ == 0) {
        stdinLastDataDT_ = Now();
    }
    return came;
}

void TTailEngine::askAddresses(const char* bytes, int64_t fileOffset, int64_t count, bool killSpace,
                               TAddressNames& names) const {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    const int64_t end = fileOffset + count;
    const auto ask = [&](int64_t from, int64_t to) {
        if (from < to) {
            AskAddresses(b, count, from - fileOffset, to - fileOffset, killSpace, names);
        }
    };
    if (!asked_.valid) {
        ask(fileOffset, end);
        return;
    }
    ask(fileOffset, std::min(end, asked_.from));
    // An address may have been cut short where the bytes asked for ended: it begins at most
    // its length before.
    ask(std::max(fileOffset, asked_.to - TAddressNames::kMaxAddressChars), end);
}

bool TTailEngine::resumeFits(const TResumePass& point, const TFileWindowReader& reader) {
    return reader.device() == point.file.device && reader.inode() == point.file.inode &&
           reader.read().startByte == point.startByte && reader.countBytes() >= point.countBytes &&
           reader.BytesBefore(point.point.offset, kResumeCheckBytes) == point.before;
}

namespace {

TInputStamp readerStamp(const TFileWindowReader& r) {
    TInputStamp stamp;
    stamp.device = r.device();
    stamp.inode = r.inode();
    stamp.sizeBytes = r.read().sizeBytes.get();
    stamp.modifiedNs = r.modifiedNs();
    stamp.changedNs = r.changedNs();
    return stamp;
}

} // namespace

// One read cycle: its settings, what it chose, what it reads with and what it leaves.
struct TTailEngine::Cycle {
    Cycle(const TPassSettings& settings, ByteCount offset, ITailPassObserver* obs,
          IHostNames* hostNames, TPassResult& res)
        : s(settings), autooffset(offset), observer(obs), names(hostNames), result(res),
          isStdin(settings.fileName == kStdinName) {}

    const TPassSettings& s;
    const ByteCount autooffset;
    ITailPassObserver* const observer;
    IHostNames* const names;
    TPassResult& result;
    const bool isStdin;

    TCutSettings cut;
    TXRegex* filter = nullptr;
    TXRegex* alert = nullptr;
    std::optional<std::vector<QByteArray>> quickWords;
    TByteRegex* quickRegex = nullptr;
    // Without a quick way, a window is read and cut a part at a time.
    bool streamed = false;
    // The addresses are asked for ahead of the quick way's scan, which leaves them alone.
    bool askAhead = false;
    TAskedAddresses asking;
    // With reverse DNS: the name source's stamp at the cycle's start.
    std::optional<uint64_t> namesStamp;
    // The cycle may leave where a later one goes on.
    bool resumable = false;
    std::optional<TFileWindowReader> reader; // the window still to be read part by part
    std::optional<TResumePass> previous;     // what the last cycle left
    bool resuming = false;                   // going on from previous
    std::optional<TResumePass> point;        // what this cycle leaves
    TProgressFn progress;

    bool quick() const { return quickWords.has_value() || quickRegex != nullptr; }
    TLineProcessor newProcessor(TAddressNames* addresses) const {
        return TLineProcessor(cut, filter, alert, names, addresses);
    }
};

bool SameReading(const TPassSettings& a, const TPassSettings& b) {
    if (a.autoOffset && b.autoOffset && a.offset != b.offset) {
        TPassSettings c = b;
        c.offset = a.offset;
        return a == c;
    }
    return a == b;
}

void TTailEngine::runCycle(const TPassSettings& s, ByteCount autooffset,
                           ITailPassObserver* observer, IHostNames* names, TPassResult& result) {
    if (observer) {
        observer->ShowState(QStringLiteral("Reading at ") + QString::number(autooffset.get()));
    }
    Cycle c(s, autooffset, observer, names, result);
    // The last cycle's lines go before this one's are built.
    result.lines.clear();
    result.quick = false;
    c.progress = [observer](int64_t percent) {
        if (observer) {
            observer->ShowState(QStringLiteral("Analyzing ") + QString::number(percent) + u'%');
        }
    };
    chooseWay(c);
    // What the last cycle left goes with this one: kept only while it may still serve, so that
    // a whole read never holds the old lines beside the new ones.
    c.previous.swap(resume_);
    openWindow(c);
    if (observer) {
        observer->ShowState(QStringLiteral("Analyzing"));
    }
    if (c.cut.reverseDNS && names != nullptr) {
        addressNames_.Renew(names, c.quickWords);
    }
    if (setUpResume(c)) {
        return;
    }
    TLineProcessor processor = takeProcessor(c);
    cutWindow(c, processor);
    c.previous.reset();
    finishResult(c, processor);
    keepResumeRecord(c);
}

// The processor of the cycle: the last cycle's when it goes on from it, else a new one, which
// marks its kept lines when the window is full and may move on.
TLineProcessor TTailEngine::takeProcessor(Cycle& c) {
    if (c.resuming) {
        TLineProcessor processor = std::move(c.previous->processor);
        // The one place a kept processor is used again: pointed at this cycle's own first.
        processor.Rebind(c.filter, c.alert, c.names, &addressNames_);
        ++resumedPasses_;
        return processor;
    }
    TLineProcessor processor = c.newProcessor(&addressNames_);
    if (c.resumable && c.reader && c.reader->countBytes() >= c.s.windowBytes) {
        // A full window may move on: its kept lines are marked where a later cycle can meet it.
        processor.markEvery =
            std::clamp(c.reader->countBytes().get() / kMarksPerWindow, int64_t{1}, kMarkBytes);
        processor.markFrom = 0;
    }
    return processor;
}

// Cuts the window the cycle's way: streamed, the quick way in parts, or held whole (where the
// quick way in parts declined, the window is read whole to be cut the other way).
void TTailEngine::cutWindow(Cycle& c, TLineProcessor& processor) {
    const TPassSettings& s = c.s;
    TPassResult& result = c.result;
    if (c.streamed) {
        cutStreamed(c, processor);
        return;
    }
    bool triedQuick = false;
    if (c.reader) {
        triedQuick = true;
        if (!cutQuickInParts(c, processor)) {
            processor = c.newProcessor(&addressNames_);
            const TFileRead read =
                c.isStdin ? copyStdinWindow(c)
                          : ReadFileWindow(s.fileName, s.positionPercent, c.autooffset,
                                           s.windowBytes, s.newLineOffset, s.fileType, buffer_);
            fileBytesRead_ += read.bytesRead.get();
            result.sizeBytes = read.sizeBytes;
            result.startByte = read.startByte;
            result.bytesRead = read.bytesRead;
            result.quick = false;
        }
    }
    if (!result.quick) {
        cutHeldWindow(c, processor, triedQuick);
    }
}

void TTailEngine::chooseWay(Cycle& c) {
    const TPassSettings& s = c.s;
    TCutSettings& cut = c.cut;
    cut.fileType = s.fileType;
    cut.killSpace = s.killSpace;
    cut.killBlankLine = s.killBlankLine;
    cut.reverseDNS = s.reverseDNS;
    cut.filterOn = s.filterOn;
    cut.filterPattern = !s.filterPattern.isEmpty();
    cut.invertFilter = s.invertFilter;
    cut.alertOn = s.alertOn && !s.alertPattern.isEmpty();
    cut.invertAlert = s.invertAlert;
    cut.showRemLineInfo = s.showRemLineInfo;
    cut.before = ContextLineCount(s.linesBefore);
    cut.after = ContextLineCount(s.linesAfter);
    c.filter = cut.filterOn && cut.filterPattern ? filter_.Get(s.filterPattern) : nullptr;
    c.alert = cut.alertOn ? alert_.Get(s.alertPattern) : nullptr;
    if (!s.forceLineByLine && QuickCutApplies(cut, s.filterPattern, c.filter != nullptr)) {
        c.quickWords = LiteralAlternatives(s.filterPattern);
    } else if (!s.forceLineByLine && QuickRegexApplies(cut, s.filterPattern, c.filter != nullptr)) {
        c.quickRegex = filter_.Bytes();
    }
    c.streamed = !c.quick() && !s.decodeWholeWindow;
    if (cut.reverseDNS && c.names != nullptr) {
        c.namesStamp = c.names->ChangeStamp();
    }
    // With reverse DNS a cycle is gone on from only while the names stay the same.
    c.resumable = resumeAllowed_ && (!cut.reverseDNS || c.names == nullptr || c.namesStamp);
    judgeAddresses(c);
    quickIndex_.Begin(nullptr, {});
}

// When no replacement can take part in a match, the scan leaves addresses alone and they are
// asked for here, once for the bytes of a file.
void TTailEngine::judgeAddresses(Cycle& c) {
    if (!c.quickWords || !c.cut.reverseDNS || c.names == nullptr) {
        return;
    }
    const std::optional<uint64_t>& stamp = c.namesStamp;
    if (!stamp || !mayMatch_ || mayMatch_->stamp != *stamp || mayMatch_->words != *c.quickWords) {
        // Where no name could match before, only the names that changed since are searched.
        std::optional<bool> mayMatch;
        if (stamp && mayMatch_ && !mayMatch_->mayMatch && mayMatch_->words == *c.quickWords) {
            mayMatch = AddressesMayMatchSince(*c.quickWords, *c.names, mayMatch_->stamp);
        }
        mayMatch_.reset();
        c.cut.addressesMayMatch = mayMatch ? *mayMatch : AddressesMayMatch(*c.quickWords, *c.names);
        if (stamp) {
            mayMatch_ = TKeptMayMatch{*stamp, *c.quickWords, c.cut.addressesMayMatch};
        }
    } else {
        c.cut.addressesMayMatch = mayMatch_->mayMatch;
    }
    c.askAhead = !c.cut.addressesMayMatch;
    if (!c.askAhead) {
        return;
    }
    struct stat st {};
    if (c.isStdin || ::stat(QFile::encodeName(c.s.fileName).constData(), &st) == 0) {
        c.asking.valid = true;
        c.asking.device = c.isStdin ? 0 : st.st_dev;
        c.asking.inode = c.isStdin ? 0 : st.st_ino;
    }
    const int64_t size = c.isStdin ? stdin_.size().get() : int64_t(st.st_size);
    if (!c.asking.valid || !asked_.valid || asked_.device != c.asking.device ||
        asked_.inode != c.asking.inode || size < asked_.to) {
        asked_ = TAskedAddresses{};
    }
}

void TTailEngine::openWindow(Cycle& c) {
    const TPassSettings& s = c.s;
    TPassResult& result = c.result;
    if (c.isStdin) {
        openStdinWindow(c);
        return;
    }
    if (s.windowBytes > kCheckedWindowBytes) {
        checkPassMemory(std::min(s.windowBytes, FileSizeOrZero(s.fileName)),
                        c.streamed ? kStreamedPassBytesPerByte : kWholePassBytesPerByte);
    }
    ++fileWindowsRead_;
    c.reader.emplace(s.fileName, s.positionPercent, c.autooffset, s.windowBytes, s.newLineOffset,
                     s.fileType);
    result.sizeBytes = c.reader->read().sizeBytes;
    result.startByte = c.reader->read().startByte;
    if (c.streamed || readsQuickInParts(c, c.reader->countBytes())) {
        return;
    }
    // Read whole here, the quick way's index built while each piece is still in the cache.
    TReadPieceFn onPiece;
    if (c.quickWords) {
        onPiece = [this, &c](const char* window, ByteCount readSoFar) {
            if (readSoFar == ByteCount{0}) {
                quickIndex_.Begin(window, *c.quickWords,
                                  c.cut.reverseDNS && c.cut.addressesMayMatch);
            } else {
                quickIndex_.Add(readSoFar);
            }
        };
    }
    const TFileRead read = ReadFileWindow(*c.reader, buffer_, onPiece);
    fileBytesRead_ += c.reader->bytesFetched();
    c.reader.reset();
    result.bytesRead = read.bytesRead;
}

// Standard input's window, from the bytes it has delivered: read a part at a time from the kept
// bytes wherever a file's window would be, so that a window that only grows goes on from its last
// part as a file's does; else copied whole into the read buffer.
void TTailEngine::openStdinWindow(Cycle& c) {
    const TPassSettings& s = c.s;
    TPassResult& result = c.result;
    const bool came = drainStdin(s);
    result.stdinDataCame = result.stdinDataCame || came;
    const ByteCount size = stdin_.size();
    const TReadWindow window =
        PlanReadWindow(size, 100, c.autooffset, s.windowBytes, s.newLineOffset, s.fileType);
    // A window reaching back past the bytes still kept begins at the first kept one: there is
    // nothing further back to search. A window whose start moved so is never gone on from.
    const FileOffset first = std::max(window.startByte, stdin_.firstKeptByte());
    const FileOffset end = std::min(window.startByte + window.countBytes, kFileStart + size);
    const ByteCount count = std::max(ByteCount{0}, end - first);
    windowAtFirstKept_ = first > window.startByte;
    result.sizeBytes = size;
    result.startByte = first;
    if (c.streamed || readsQuickInParts(c, count)) {
        checkPassMemory(count, kStreamedPassBytesPerByte);
        c.reader.emplace(stdin_.keptView(), stdin_.firstKeptByte(), size, first, count);
        return;
    }
    result.bytesRead = copyStdinWindow(c).bytesRead;
}

bool TTailEngine::readsQuickInParts(const Cycle& c, ByteCount count) {
    if (!c.quick()) {
        return false;
    }
    // Larger than a part: never held whole, as a big block's pages cost more to fault in than
    // the whole quick way. Not filled by its input: it only grows until it is, and goes on from
    // its last part. Filled: its start moves on as the input grows, and a later cycle takes up
    // at a line that this one marks.
    const bool fillsWindow = count >= c.s.windowBytes;
    return count > QuickStreamPartBytes() || !fillsWindow || c.resumable;
}

TFileRead TTailEngine::copyStdinWindow(const Cycle& c) {
    const TReadWindow window = PlanReadWindow(stdin_.size(), 100, c.autooffset, c.s.windowBytes,
                                              c.s.newLineOffset, c.s.fileType);
    checkPassMemory(window.countBytes);
    char* out = buffer_.Reserve(window.countBytes);
    TFileRead read;
    read.sizeBytes = stdin_.size();
    read.startByte = stdin_.Copy(window.startByte, window.countBytes, out, read.bytesRead);
    return read;
}

// Decides whether the cycle goes on from what the last one left (c.resuming), and gives the
// last cycle's result again when its window is found as it was (true: the cycle is done).
bool TTailEngine::setUpResume(Cycle& c) {
    const std::optional<TResumePass>& p = c.previous;
    const TPartsWay way = c.streamed ? TPartsWay::Streamed : TPartsWay::Quick;
    const bool readInParts = c.reader.has_value();
    const bool sameReading = p && SameReading(p->settings, c.s) && p->autooffset == c.autooffset;
    const bool sameWay = p && p->way == way;
    const bool sameNames = p && (!c.cut.reverseDNS || c.names == nullptr ||
                                 (c.namesStamp && p->namesStamp == c.namesStamp));
    const bool mayGoOn = c.resumable && readInParts && sameReading && sameWay && sameNames;
    c.resuming = mayGoOn && resumeFits(*p, *c.reader);
    if (!c.resuming) {
        c.resuming = mayGoOn && setUpMovedStart(c);
        if (!c.resuming) {
            c.previous.reset();
        }
        return false;
    }
    const bool sameWindow = p->tailKept && c.reader->countBytes() == p->countBytes &&
                            readerStamp(*c.reader) == p->file &&
                            c.reader->BytesBefore(p->countBytes.get(), p->tail.size()) == p->tail;
    if (!sameWindow) {
        return false;
    }
    // Nothing new: the same lines (the same list) and counts, and the same record for later.
    ++resumedPasses_;
    fileBytesRead_ += c.reader->bytesFetched();
    const TPassResult& last = p->result;
    TPassResult& r = c.result;
    r.lines = last.lines;
    r.nbline = last.nbline;
    r.nbfiltre = last.nbfiltre;
    r.lastKeptEndByte = last.lastKeptEndByte;
    r.quick = last.quick;
    r.bytesRead = last.bytesRead;
    if (!last.alarmline.isEmpty()) {
        r.alarmline = last.alarmline;
    }
    c.reader.reset();
    resume_ = std::move(c.previous);
    return true;
}

namespace {

// The bytes of one unit of text in which a line break is found: two in UTF-16 (a break is a
// unit, at an even window offset), one in every other encoding (a break is a byte).
int64_t BreakUnitBytes(TxFileType type) {
    return type == txUTF16 || type == txUTF16BIG ? 2 : 1;
}

// True when the unit of head at byte offset at (a multiple of the unit's size) is a CR or an LF.
bool IsBreakUnit(const QByteArray& head, qsizetype at, TxFileType type) {
    if (type == txUTF16 || type == txUTF16BIG) {
        const auto lo = static_cast<unsigned char>(head[type == txUTF16 ? at : at + 1]);
        const auto hi = static_cast<unsigned char>(head[type == txUTF16 ? at + 1 : at]);
        return hi == 0 && (lo == '\n' || lo == '\r');
    }
    return head[at] == '\n' || head[at] == '\r';
}

// True when head's last unit is a line break and the unit before it is none: the line it ends
// holds something, and ends there in every window that holds head (no CR LF pair is split at
// it). Units are read in type's encoding from head's first byte on: in UTF-16 a unit of two
// bytes in its byte order, in every other encoding a byte.
bool EndsAFilledLine(const QByteArray& head, TxFileType type) {
    const qsizetype unit = BreakUnitBytes(type);
    if (head.size() % unit != 0 || head.size() < 2 * unit) {
        return false;
    }
    const qsizetype end = head.size() - unit;
    return IsBreakUnit(head, end, type) && !IsBreakUnit(head, end - unit, type);
}

// The processor that read the window before its start moved on by moved bytes, as the window
// now gives it: fresh cut the new window up to old's mark k (its last line), the lines before
// that mark make way for fresh's, the counts of what left are taken off and the marks follow.
void TakeUpAtMark(TLineProcessor& old, size_t k, const TLineProcessor& fresh, int64_t moved) {
    const TLineProcessor::TKeptMark mark = old.marks[k];
    const int64_t end = mark.lineEnd - moved;
    // The marks of the stretch, the line the cycles meet at, then the last cycle's after it.
    std::vector<TLineProcessor::TKeptMark> marks;
    for (const auto& m : fresh.marks) {
        if (m.lineEnd < end) {
            marks.push_back(m);
        }
    }
    const LineIndex headEnd = fresh.display.endIndex();
    marks.push_back({end, headEnd - LineCount(1), fresh.nbline, fresh.nbfiltre, fresh.alarms});
    for (size_t j = k + 1; j < old.marks.size(); ++j) {
        const TLineProcessor::TKeptMark& m = old.marks[j];
        marks.push_back(
            {m.lineEnd - moved, headEnd + (m.displayIndex - mark.displayIndex - LineCount(1)),
             m.nbline - mark.nbline + fresh.nbline, m.nbfiltre - mark.nbfiltre + fresh.nbfiltre,
             m.alarms - mark.alarms + fresh.alarms});
    }
    // The lines up to the mark and it leave; fresh's lines stand in front of the rest.
    old.display.replaceFront((mark.displayIndex + LineCount(1)) - kFirstLine, fresh.display);
    old.nbline = fresh.nbline + (old.nbline - mark.nbline);
    old.nbfiltre = fresh.nbfiltre + (old.nbfiltre - mark.nbfiltre);
    if (old.alarms == mark.alarms) {
        old.alarmline = fresh.alarmline;
    }
    old.alarms = fresh.alarms + (old.alarms - mark.alarms);
    old.marks = std::move(marks);
    if (old.markFrom != TLineProcessor::kNoMark) {
        old.markFrom -= moved;
    }
    if (old.lastKeptEnd >= 0) {
        old.lastKeptEnd -= moved;
    }
}

} // namespace

// A window whose start moved on since the last cycle (a fixed size over a growing file), the
// bytes before the last cycle's point still the same: its lines from the new start up to a kept
// line that the last cycle marked are processed again, those before that line in the last
// cycle's result are dropped, the counts of what left are taken off, and the cycle goes on from
// the last one's point as for a grown window. A marked line serves when the new window keeps it
// too: after a kept line the processor holds nothing of the lines before it but what is taken
// from the new cut (the counts, the lines shown, the alert line), so the line may even be the new
// window's first, cut short. False when no marked line serves: the window is then read whole.
bool TTailEngine::setUpMovedStart(Cycle& c) {
    TResumePass& p = *c.previous;
    const TFileWindowReader& r = *c.reader;
    const int64_t moved = (r.read().startByte - p.startByte).get();
    const int64_t point = p.point.offset - moved;
    const int64_t count = r.countBytes().get();
    const bool quick = p.way == TPartsWay::Quick;
    if (moved <= 0 || point <= 0 || count < point || r.device() != p.file.device ||
        r.inode() != p.file.inode || p.processor.marks.empty() ||
        p.processor.marks.back().lineEnd - moved <= 0) {
        return false;
    }
    const QByteArray before = r.BytesBefore(point, kResumeCheckBytes);
    if (before.isEmpty() || !p.before.endsWith(before)) {
        return false;
    }
    TLineProcessor& old = p.processor;
    const auto first = std::find_if(old.marks.begin(), old.marks.end(),
                                    [moved](const auto& m) { return m.lineEnd - moved > 0; });
    // Only lines that the last cycle had done with before its point.
    const auto past = std::find_if(first, old.marks.end(), [&p](const auto& m) {
        return m.lineEnd >= p.point.offset - p.point.carried;
    });
    const size_t tried = std::min<size_t>(size_t(past - first), kMarksTried);
    for (size_t k = size_t(first - old.marks.begin()), n = 0; n < tried; ++k, ++n) {
        const TLineProcessor::TKeptMark mark = old.marks[k];
        const int64_t end = mark.lineEnd - moved;
        // The head of the window up to the marked line's break, the break's unit included.
        const int64_t headBytes = end + BreakUnitBytes(c.s.fileType);
        const QByteArray head = r.BytesBefore(headBytes, headBytes);
        if (head.size() != headBytes || !EndsAFilledLine(head, c.s.fileType)) {
            continue;
        }
        TLineProcessor fresh = c.newProcessor(&addressNames_);
        fresh.markEvery = old.markEvery;
        fresh.markFrom = 0;
        int64_t freshKept = -1;
        if (!quick) {
            CutWindowStart(head.constData(), headBytes, count, c.s.fileType, c.cut.killSpace, text_,
                           fresh, freshKept);
        } else if (QuickCutWindowStart(head.constData(), headBytes, count, c.s.fileType,
                                       c.quickWords ? &*c.quickWords : nullptr, c.quickRegex,
                                       c.cut.before, fresh)) {
            freshKept = fresh.lastKeptEnd;
        }
        if (freshKept != end) {
            continue; // the new window does not keep the line: a later mark may serve
        }
        TakeUpAtMark(old, k, fresh, moved);
        p.lastKeptEnd -= moved;
        p.point.offset = point;
        p.startByte = r.read().startByte;
        p.countBytes = r.countBytes();
        p.bom = ByteCount{0};
        return true;
    }
    return false;
}

TTailEngine::TResumePass TTailEngine::resumeRecord(const Cycle& c, TPartsWay way,
                                                   const TPartsResume& at, ByteCount bom,
                                                   const TLineProcessor& processor,
                                                   int64_t lastKeptEnd) {
    const TFileWindowReader& r = *c.reader;
    return TResumePass{c.s,
                       c.autooffset,
                       way,
                       c.namesStamp,
                       readerStamp(r),
                       r.read().startByte,
                       r.countBytes(),
                       at,
                       bom,
                       r.BytesBefore(at.offset, kResumeCheckBytes),
                       processor,
                       lastKeptEnd,
                       TPassResult(),
                       QByteArray(),
                       false};
}

void TTailEngine::cutStreamed(Cycle& c, TLineProcessor& processor) {
    const TPassSettings& s = c.s;
    TPassResult& result = c.result;
    int64_t lastKept = c.resuming ? c.previous->lastKeptEnd : -1;
    ByteCount bom = c.resuming ? c.previous->bom : ByteCount{0};
    if (c.reader) {
        const auto keep = [&](const TPartsResume& at) {
            c.point.emplace(resumeRecord(c, TPartsWay::Streamed, at, bom, processor, lastKept));
            processor.display.LeaveEndToCopies();
        };
        CutStreamed(*c.reader, buffer_, text_, s.fileType, c.cut.killSpace, processor, c.progress,
                    bom, lastKept, c.resuming ? &c.previous->point : nullptr,
                    c.resumable ? std::function<void(const TPartsResume&)>(keep) : nullptr);
        result.bytesRead = c.reader->read().bytesRead;
    } else {
        const char* bytes = buffer_.data();
        if (result.startByte == kFileStart) {
            bom = ByteCount{ByteOrderMarkLength(s.fileType, bytes, result.bytesRead.get())};
        }
        CutWindowBytes(bytes, result.bytesRead, bom, s.fileType, c.cut.killSpace, text_, processor,
                       c.progress, lastKept);
    }
    result.quick = false;
    result.lastKeptEndByte =
        lastKept >= 0 ? WindowOffset{lastKept}
                      : WindowByteOffsetOfChar(nullptr, ByteCount{0}, s.fileType, ByteCount{0}, -1);
}

// The quick way over the window a part at a time; false when it declined.
bool TTailEngine::cutQuickInParts(Cycle& c, TLineProcessor& processor) {
    const TPassSettings& s = c.s;
    TPassResult& result = c.result;
    ByteCount markBytes = c.resuming ? c.previous->bom : ByteCount{0};
    const auto keep = [&](const TPartsResume& at) {
        c.point.emplace(resumeRecord(c, TPartsWay::Quick, at, markBytes, processor, -1));
        processor.display.LeaveEndToCopies();
    };
    const auto askFor = [&](const char* bytes, int64_t windowOffset, int64_t count) {
        if (c.askAhead && c.asking.valid) {
            askAddresses(bytes, (result.startByte - kFileStart).get() + windowOffset, count,
                         c.cut.killSpace, *processor.addressNames());
        }
    };
    const bool quick =
        QuickCutStreamed(*c.reader, buffer_, s.fileType, c.quickWords ? &*c.quickWords : nullptr,
                         c.quickRegex, c.cut.before, processor, c.progress, markBytes, askFor,
                         c.resuming ? &c.previous->point : nullptr,
                         c.resumable ? std::function<void(const TPartsResume&)>(keep) : nullptr);
    result.bytesRead = c.reader->read().bytesRead;
    if (!quick) {
        c.point.reset();
        fileBytesRead_ += c.reader->bytesFetched();
        c.reader.reset();
        return false;
    }
    result.quick = true;
    result.lastKeptEndByte = WindowOffset{processor.lastKeptEnd >= 0 ? processor.lastKeptEnd
                                          : s.fileType == txUTF8     ? 0
                                                                     : -1};
    return true;
}

// A window held whole in the read buffer: the quick way over it (unless tried already), else
// decoded and cut line by line.
void TTailEngine::cutHeldWindow(Cycle& c, TLineProcessor& processor, bool triedQuick) {
    const TPassSettings& s = c.s;
    TPassResult& result = c.result;
    const char* bytes = buffer_.data();
    const ByteCount bom{result.startByte == kFileStart
                            ? ByteOrderMarkLength(s.fileType, bytes, result.bytesRead.get())
                            : 0};
    bool quick = false;
    if (!triedQuick && c.quickWords) {
        if (c.askAhead && c.asking.valid) {
            askAddresses(bytes + bom.get(), (result.startByte - kFileStart).get() + bom.get(),
                         (result.bytesRead - bom).get(), c.cut.killSpace,
                         *processor.addressNames());
        }
        quick = QuickCut(bytes, result.bytesRead, bom, s.fileType, *c.quickWords, c.cut.before,
                         processor, c.progress, quickIndex_);
    } else if (!triedQuick && c.quickRegex != nullptr) {
        quick = QuickCutRegex(bytes, result.bytesRead, bom, s.fileType, *c.quickRegex, c.cut.before,
                              processor, c.progress);
    }
    if (quick) {
        result.quick = true;
        result.lastKeptEndByte = WindowOffset{processor.lastKeptEnd >= 0 ? processor.lastKeptEnd
                                              : s.fileType == txUTF8     ? 0
                                                                         : -1};
        return;
    }
    if (!triedQuick && c.quick()) {
        processor = c.newProcessor(&addressNames_);
    }
    DecodeWindow(bytes, result.bytesRead, s.fileType, result.startByte == kFileStart, text_);
    CutText(text_.data(), text_.size(), c.cut.killSpace, processor, c.progress);
    result.quick = false;
    result.lastKeptEndByte =
        WindowByteOffsetOfChar(bytes, result.bytesRead, s.fileType, bom, processor.lastKeptEnd);
}

void TTailEngine::finishResult(Cycle& c, TLineProcessor& processor) {
    TPassResult& result = c.result;
    if (c.askAhead && c.asking.valid) {
        // The bytes of this window are asked for (by the quick way, or by the rewrite of every
        // line when it declined).
        const int64_t from = (result.startByte - kFileStart).get();
        const int64_t to = from + result.bytesRead.get();
        if (asked_.valid && from <= asked_.to && to >= asked_.from) {
            c.asking.from = std::min(from, asked_.from);
            c.asking.to = std::max(to, asked_.to);
        } else {
            c.asking.from = from;
            c.asking.to = to;
        }
        asked_ = c.asking;
        // What was asked for ahead goes: a later cycle asks only for bytes not asked for.
        if (TAddressNames* names = processor.addressNames()) {
            names->ForgetAsked();
        }
    }
    result.lines = std::move(processor.display);
    result.nbline = processor.nbline;
    result.nbfiltre = processor.nbfiltre;
    if (!processor.alarmline.isEmpty()) {
        result.alarmline = processor.alarmline;
    }
}

void TTailEngine::keepResumeRecord(Cycle& c) {
    if (c.reader) {
        TResumePass* p = c.point ? &*c.point : nullptr;
        // A name that changed during the cycle may show on some of its lines and not others.
        const bool namesHeld = !c.cut.reverseDNS || c.names == nullptr ||
                               (c.namesStamp && c.names->ChangeStamp() == c.namesStamp);
        if (p != nullptr && namesHeld) {
            const int64_t tailBytes = p->countBytes.get() - p->point.offset;
            if (c.reader->countBytes() == p->countBytes && tailBytes <= kResumeTailBytes) {
                p->tail = c.reader->BytesBefore(p->countBytes.get(), tailBytes);
                p->tailKept = p->tail.size() == tailBytes;
            }
            p->result = c.result;
            p->result.alarmline = c.result.alarmline;
            resume_ = std::move(c.point);
        }
        fileBytesRead_ += c.reader->bytesFetched();
        c.reader.reset();
    }
    c.point.reset();
}

} // namespace wexlo
