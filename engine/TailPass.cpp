#include "engine/TailPass.h"

#include "engine/TailFast.h"
#include "engine/TailMemory.h"
#include "engine/TailStream.h"
#include "util/VantuDates.h"
#include "util/VantuRegex.h"
#include "util/VantuStrings.h"

#include <QFile>

#include <algorithm>
#include <chrono>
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

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

std::optional<TTailEngine::TFileStamp> TTailEngine::settledStamp(const QString& fileName) const {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    const auto ns = [](const timespec& t) {
        return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    int64_t now = 0;
    if (wallClock_) {
        now = wallClock_();
    } else {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        now = ns(t);
    }
    TFileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.sizeBytes = st.st_size;
    stamp.modifiedNs = ns(st.st_mtim);
    stamp.changedNs = ns(st.st_ctim);
    // A time in the future (another machine's clock) never settles.
    if (now - stamp.modifiedNs < kSettledNs || now - stamp.changedNs < kSettledNs) {
        return std::nullopt;
    }
    return stamp;
}

TPassResult TTailEngine::RunPass(const TPassSettings& s, ITailPassObserver* observer,
                                 IHostNames* names, TPassReuse reuse) {
    TPassResult result;
    if (IsBlank(s.fileName)) {
        kept_.reset();
        result.outcome = TPassOutcome::NoFileName;
        return result;
    }
    const bool isStdin = s.fileName == kStdinName;
    if (!isStdin && ProbeFile(s.fileName) != TFileKind::Regular) {
        kept_.reset();
        result.outcome = TPassOutcome::NotFound;
        return result;
    }
    // The stamp is taken before the read: a write after it gives the file other times, so the
    // next pass reads it.
    std::optional<TFileStamp> stamp;
    if (reuse != TPassReuse::ReadAlways && !isStdin && !s.reverseDNS) {
        stamp = settledStamp(s.fileName);
    }
    if (reuse == TPassReuse::IfUnchanged && stamp && kept_ && kept_->stamp == *stamp &&
        kept_->settings == s) {
        result = kept_->result;
        result.reused = true;
        return result;
    }
    kept_.reset();
    const QString memoryKey = MemoryKey(s);
    const int64_t waitMs = memoryBackoff_.WaitLeftMs(memoryKey, steadyMs());
    if (waitMs > 0) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage =
            QStringLiteral("Out of memory: not tried again for %1 s").arg((waitMs + 999) / 1000);
        return result;
    }
    bool outOfMemory = false;
    try {
        ByteCount autooffset = s.autoOffset ? ByteCount{0} : s.offset;
        for (;;) {
            windowAtFirstKept_ = false;
            runCycle(s, autooffset, observer, names, result);
            ++result.cycles;
            if (!s.autoOffset || windowAtFirstKept_) {
                break;
            }
            const bool stopPending = observer != nullptr && observer->StopPending();
            const TAutoOffsetStep step = NextAutoOffset(
                result.lastKeptEndByte, s.windowBytes, result.sizeBytes, result.startByte,
                autooffset, s.autoOffsetMax, s.newLineOffset, stopPending);
            autooffset = step.autooffset;
            if (step.stop) {
                break;
            }
        }
        result.autooffset = autooffset;
    } catch (const EOutOfMemory& e) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = e.message();
        outOfMemory = true;
    } catch (const Exception& e) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = e.message();
    } catch (const std::bad_alloc&) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = QStringLiteral("Out of memory");
        outOfMemory = true;
    } catch (const std::exception& e) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = QString::fromLocal8Bit(e.what());
    }
    if (result.outcome == TPassOutcome::Failed) {
        result.lines.clear();
        result.alarmline.clear();
    }
    if (outOfMemory) {
        NoteOutOfMemory(s);
    }
    if (stamp && result.outcome == TPassOutcome::Read) {
        kept_ = TKeptPass{*stamp, s, result};
    }
    return result;
}

void TTailEngine::NoteOutOfMemory(const TPassSettings& s) {
    memoryBackoff_.Failed(MemoryKey(s), steadyMs());
    ReleaseReadBuffer();
}

void TTailEngine::runCycle(const TPassSettings& s, ByteCount autooffset,
                           ITailPassObserver* observer, IHostNames* names, TPassResult& result) {
    if (observer) {
        observer->ShowState(QStringLiteral("Reading at ") + QString::number(autooffset.get()));
    }
    TCutSettings cut;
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
    TXRegex* filter = cut.filterOn && cut.filterPattern ? filter_.Get(s.filterPattern) : nullptr;
    TXRegex* alert = cut.alertOn ? alert_.Get(s.alertPattern) : nullptr;

    std::optional<std::vector<QByteArray>> quickWords;
    TByteRegex* quickRegex = nullptr;
    if (!s.forceLineByLine && QuickCutApplies(cut, s.filterPattern, filter != nullptr)) {
        quickWords = LiteralAlternatives(s.filterPattern);
    } else if (!s.forceLineByLine && QuickRegexApplies(cut, s.filterPattern, filter != nullptr)) {
        quickRegex = filter_.Bytes();
    }
    quickIndex_.Begin(nullptr, {});
    std::optional<TFileWindowReader> reader; // the window still to be read part by part
    // Without a quick way, a window of a one-byte encoding is read and cut a part at a time.
    const bool streamed =
        !(quickWords || quickRegex) && !s.decodeWholeWindow && StreamedCutApplies(s.fileType);

    if (s.fileName == kStdinName) {
        stdin_.SetKeepBytes(StdinKeepBytes(s));
        const bool came = stdin_.Drain();
        if (came || stdinLastDataDT_ == 0) {
            stdinLastDataDT_ = Now();
        }
        result.stdinDataCame = result.stdinDataCame || came;
        const ByteCount size = stdin_.size();
        const TReadWindow window =
            PlanReadWindow(size, 100, autooffset, s.windowBytes, s.newLineOffset, s.fileType);
        checkPassMemory(window.countBytes);
        char* out = buffer_.Reserve(window.countBytes);
        // A window reaching back past the bytes still kept begins at the first kept one: there
        // is nothing further back to search.
        ByteCount n;
        result.startByte = stdin_.Copy(window.startByte, window.countBytes, out, n);
        windowAtFirstKept_ = result.startByte > window.startByte;
        result.sizeBytes = size;
        result.bytesRead = n;
    } else {
        // The quick way's index is built while each piece of the window is still in the cache.
        TReadPieceFn onPiece;
        if (quickWords) {
            onPiece = [this, &quickWords, &cut](const char* window, ByteCount readSoFar) {
                if (readSoFar == ByteCount{0}) {
                    quickIndex_.Begin(window, *quickWords, cut.reverseDNS);
                } else {
                    quickIndex_.Add(readSoFar);
                }
            };
        }
        if (s.windowBytes > kCheckedWindowBytes) {
            checkPassMemory(std::min(s.windowBytes, FileSizeOrZero(s.fileName)),
                            streamed ? kStreamedPassBytesPerByte : kWholePassBytesPerByte);
        }
        ++fileWindowsRead_;
        reader.emplace(s.fileName, s.positionPercent, autooffset, s.windowBytes, s.newLineOffset,
                       s.fileType);
        result.sizeBytes = reader->read().sizeBytes;
        result.startByte = reader->read().startByte;
        // A window of the quick way larger than a part is read a part at a time and never held
        // whole: a big block's pages cost more to fault in than the whole quick way.
        if (!streamed &&
            (!(quickWords || quickRegex) || reader->countBytes() <= QuickStreamPartBytes())) {
            const TFileRead read = ReadFileWindow(*reader, buffer_, onPiece);
            reader.reset();
            result.bytesRead = read.bytesRead;
        }
    }
    if (observer) {
        observer->ShowState(QStringLiteral("Analyzing"));
    }

    TLineProcessor processor(cut, filter, alert, names);
    const TProgressFn progress = [observer](int64_t percent) {
        if (observer) {
            observer->ShowState(QStringLiteral("Analyzing ") + QString::number(percent) + u'%');
        }
    };
    bool quick = false;
    bool triedQuick = false;
    if (streamed) {
        int64_t lastKept = -1;
        ByteCount bom;
        if (reader) {
            CutStreamed(*reader, buffer_, text_, s.fileType, cut.killSpace, processor, progress,
                        bom, lastKept);
            result.bytesRead = reader->read().bytesRead;
            reader.reset();
        } else {
            const char* bytes = buffer_.data();
            if (result.startByte == kFileStart) {
                bom = ByteCount{ByteOrderMarkLength(s.fileType, bytes, result.bytesRead.get())};
            }
            CutWindowBytes(bytes, result.bytesRead, bom, s.fileType, cut.killSpace, text_,
                           processor, progress, lastKept);
        }
        result.quick = false;
        result.lastKeptEndChar = -1;
        result.lastKeptEndByte = WindowOffset{lastKept >= 0          ? lastKept
                                              : s.fileType == txUTF8 ? 0
                                                                     : -1};
        result.lines = std::move(processor.display);
        result.nbline = processor.nbline;
        result.nbfiltre = processor.nbfiltre;
        if (!processor.alarmline.isEmpty()) {
            result.alarmline = processor.alarmline;
        }
        return;
    }
    if (reader) {
        ByteCount markBytes;
        quick = QuickCutStreamed(*reader, buffer_, s.fileType, quickWords ? &*quickWords : nullptr,
                                 quickRegex, cut.before, processor, progress, markBytes);
        result.bytesRead = reader->read().bytesRead;
        reader.reset();
        triedQuick = true;
        if (!quick) {
            // The window is read whole, to be cut the other way.
            processor = TLineProcessor(cut, filter, alert, names);
            const TFileRead read =
                ReadFileWindow(s.fileName, s.positionPercent, autooffset, s.windowBytes,
                               s.newLineOffset, s.fileType, buffer_);
            result.sizeBytes = read.sizeBytes;
            result.startByte = read.startByte;
            result.bytesRead = read.bytesRead;
        }
    }
    const char* bytes = quick ? nullptr : buffer_.data();
    const ByteCount bom{!quick && result.startByte == kFileStart
                            ? ByteOrderMarkLength(s.fileType, bytes, result.bytesRead.get())
                            : 0};
    if (triedQuick) {
        // Cut as it was read, or declined: cut the other way below.
    } else if (quickWords) {
        quick = QuickCut(bytes, result.bytesRead, bom, s.fileType, *quickWords, cut.before,
                         processor, progress, quickIndex_);
        if (!quick) {
            processor = TLineProcessor(cut, filter, alert, names);
        }
    } else if (quickRegex != nullptr) {
        quick = QuickCutRegex(bytes, result.bytesRead, bom, s.fileType, *quickRegex, cut.before,
                              processor, progress);
        if (!quick) {
            processor = TLineProcessor(cut, filter, alert, names);
        }
    }
    if (quick) {
        result.lastKeptEndChar = -1;
        result.lastKeptEndByte = WindowOffset{processor.lastKeptEnd >= 0 ? processor.lastKeptEnd
                                              : s.fileType == txUTF8     ? 0
                                                                         : -1};
    } else {
        DecodeWindow(bytes, result.bytesRead, s.fileType, result.startByte == kFileStart, text_);
        CutText(text_.data(), text_.size(), cut.killSpace, processor, progress);
        result.lastKeptEndChar = processor.lastKeptEnd;
        result.lastKeptEndByte =
            WindowByteOffsetOfChar(bytes, result.bytesRead, s.fileType, bom, processor.lastKeptEnd);
    }
    result.quick = quick;
    result.lines = std::move(processor.display);
    result.nbline = processor.nbline;
    result.nbfiltre = processor.nbfiltre;
    if (!processor.alarmline.isEmpty()) {
        result.alarmline = processor.alarmline;
    }
}

} // namespace wexlo
