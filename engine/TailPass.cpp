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
        resume_.reset();
        result.outcome = TPassOutcome::NoFileName;
        return result;
    }
    const bool isStdin = s.fileName == kStdinName;
    if (!isStdin && ProbeFile(s.fileName) != TFileKind::Regular) {
        kept_.reset();
        resume_.reset();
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
    TInputStamp input;
    bool outOfMemory = false;
    try {
        // The input as the read finds it: a write during the read gives it another stamp.
        input = inputStamp(s, result);
        if (memoryWait_.waiting()) {
            if (reuse == TPassReuse::IfUnchanged && memoryWait_.Waits(memoryKey, input)) {
                result.outcome = TPassOutcome::Failed;
                result.errorMessage = MemoryWaitMessage(memoryWait_.message());
                result.memoryWait = true;
                return result;
            }
            memoryWait_.End();
        }
        ++passesTried_;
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
    return result;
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
    return reader.device() == point.device && reader.inode() == point.inode &&
           reader.read().startByte == point.startByte && reader.countBytes() >= point.countBytes &&
           reader.BytesBefore(point.point.offset, kResumeCheckBytes) == point.before;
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
    // When no replacement can take part in a match, the scan leaves addresses alone and they are
    // asked for here, once for the bytes of a file.
    if (quickWords && cut.reverseDNS && names != nullptr) {
        const std::optional<uint64_t> stamp = names->ChangeStamp();
        if (!stamp || !mayMatch_ || mayMatch_->stamp != *stamp || mayMatch_->words != *quickWords) {
            mayMatch_.reset();
            cut.addressesMayMatch = AddressesMayMatch(*quickWords, *names);
            if (stamp) {
                mayMatch_ = TKeptMayMatch{*stamp, *quickWords, cut.addressesMayMatch};
            }
        } else {
            cut.addressesMayMatch = mayMatch_->mayMatch;
        }
    }
    const bool askAhead =
        quickWords && cut.reverseDNS && names != nullptr && !cut.addressesMayMatch;
    const bool isStdin = s.fileName == kStdinName;
    TAskedAddresses asking;
    if (askAhead) {
        struct stat st {};
        if (isStdin || ::stat(QFile::encodeName(s.fileName).constData(), &st) == 0) {
            asking.valid = true;
            asking.device = isStdin ? 0 : st.st_dev;
            asking.inode = isStdin ? 0 : st.st_ino;
        }
        const int64_t size = isStdin ? stdin_.size().get() : int64_t(st.st_size);
        if (!asking.valid || !asked_.valid || asked_.device != asking.device ||
            asked_.inode != asking.inode || size < asked_.to) {
            asked_ = TAskedAddresses{};
        }
    }
    quickIndex_.Begin(nullptr, {});
    // A window read in parts leaves where a later cycle may go on once it has grown; a cycle
    // that goes on from somewhere else, or fails, leaves nothing.
    std::optional<TResumePass> previous;
    previous.swap(resume_);
    const TResumePass* resuming = nullptr;
    const bool resumable = resumeAllowed_ && !isStdin && !s.autoOffset && !s.reverseDNS;
    std::optional<TResumePass> point;
    std::optional<TFileWindowReader> reader; // the window still to be read part by part
    // Without a quick way, a window of a one-byte encoding is read and cut a part at a time.
    const bool streamed =
        !(quickWords || quickRegex) && !s.decodeWholeWindow && StreamedCutApplies(s.fileType);

    if (s.fileName == kStdinName) {
        const bool came = drainStdin(s);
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
                    quickIndex_.Begin(window, *quickWords, cut.reverseDNS && cut.addressesMayMatch);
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
        if (previous && resumable && previous->settings == s && resumeFits(*previous, *reader)) {
            resuming = &*previous;
        }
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

    if (cut.reverseDNS && names != nullptr) {
        addressNames_.Renew(names, quickWords);
    }
    // Going on from where the last cycle left its window takes the way that cycle took.
    if (resuming != nullptr && (!reader || resuming->quick == streamed)) {
        resuming = nullptr;
    }
    TLineProcessor processor =
        resuming ? resuming->processor : TLineProcessor(cut, filter, alert, names, &addressNames_);
    if (resuming != nullptr) {
        ++resumedPasses_;
    }
    const auto askFor = [&](const char* bytes, int64_t windowOffset, int64_t count) {
        if (askAhead && asking.valid) {
            askAddresses(bytes, (result.startByte - kFileStart).get() + windowOffset, count,
                         cut.killSpace, *processor.addressNames());
        }
    };
    const TProgressFn progress = [observer](int64_t percent) {
        if (observer) {
            observer->ShowState(QStringLiteral("Analyzing ") + QString::number(percent) + u'%');
        }
    };
    bool quick = false;
    bool triedQuick = false;
    if (streamed) {
        int64_t lastKept = resuming ? resuming->lastKeptEnd : -1;
        ByteCount bom = resuming ? resuming->bom : ByteCount{0};
        if (reader) {
            const auto keep = [&](const TPartsResume& at) {
                point.emplace(TResumePass{s, false, reader->device(), reader->inode(),
                                          reader->read().startByte, reader->countBytes(), at, bom,
                                          reader->BytesBefore(at.offset, kResumeCheckBytes),
                                          processor, lastKept});
            };
            CutStreamed(*reader, buffer_, text_, s.fileType, cut.killSpace, processor, progress,
                        bom, lastKept, resuming ? &resuming->point : nullptr,
                        resumable ? std::function<void(const TPartsResume&)>(keep) : nullptr);
            result.bytesRead = reader->read().bytesRead;
            reader.reset();
            resume_ = std::move(point);
        } else {
            const char* bytes = buffer_.data();
            if (result.startByte == kFileStart) {
                bom = ByteCount{ByteOrderMarkLength(s.fileType, bytes, result.bytesRead.get())};
            }
            CutWindowBytes(bytes, result.bytesRead, bom, s.fileType, cut.killSpace, text_,
                           processor, progress, lastKept);
        }
        result.quick = false;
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
        ByteCount markBytes = resuming ? resuming->bom : ByteCount{0};
        const auto keep = [&](const TPartsResume& at) {
            point.emplace(TResumePass{s, true, reader->device(), reader->inode(),
                                      reader->read().startByte, reader->countBytes(), at, markBytes,
                                      reader->BytesBefore(at.offset, kResumeCheckBytes), processor,
                                      -1});
        };
        quick =
            QuickCutStreamed(*reader, buffer_, s.fileType, quickWords ? &*quickWords : nullptr,
                             quickRegex, cut.before, processor, progress, markBytes, askFor,
                             resuming ? &resuming->point : nullptr,
                             resumable ? std::function<void(const TPartsResume&)>(keep) : nullptr);
        result.bytesRead = reader->read().bytesRead;
        reader.reset();
        triedQuick = true;
        if (quick) {
            resume_ = std::move(point);
        }
        if (!quick) {
            // The window is read whole, to be cut the other way.
            processor = TLineProcessor(cut, filter, alert, names, &addressNames_);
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
        askFor(bytes + bom.get(), bom.get(), (result.bytesRead - bom).get());
        quick = QuickCut(bytes, result.bytesRead, bom, s.fileType, *quickWords, cut.before,
                         processor, progress, quickIndex_);
        if (!quick) {
            processor = TLineProcessor(cut, filter, alert, names, &addressNames_);
        }
    } else if (quickRegex != nullptr) {
        quick = QuickCutRegex(bytes, result.bytesRead, bom, s.fileType, *quickRegex, cut.before,
                              processor, progress);
        if (!quick) {
            processor = TLineProcessor(cut, filter, alert, names, &addressNames_);
        }
    }
    if (quick) {
        result.lastKeptEndByte = WindowOffset{processor.lastKeptEnd >= 0 ? processor.lastKeptEnd
                                              : s.fileType == txUTF8     ? 0
                                                                         : -1};
    } else {
        DecodeWindow(bytes, result.bytesRead, s.fileType, result.startByte == kFileStart, text_);
        CutText(text_.data(), text_.size(), cut.killSpace, processor, progress);
        result.lastKeptEndByte =
            WindowByteOffsetOfChar(bytes, result.bytesRead, s.fileType, bom, processor.lastKeptEnd);
    }
    if (askAhead && asking.valid) {
        // The bytes of this window are asked for (by the quick way, or by the rewrite of every
        // line when it declined).
        const int64_t from = (result.startByte - kFileStart).get();
        const int64_t to = from + result.bytesRead.get();
        if (asked_.valid && from <= asked_.to && to >= asked_.from) {
            asking.from = std::min(from, asked_.from);
            asking.to = std::max(to, asked_.to);
        } else {
            asking.from = from;
            asking.to = to;
        }
        asked_ = asking;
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
