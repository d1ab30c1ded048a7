/*
 * Runs tailing passes over a file or standard input and builds the status texts that report them.
 * RunPass checks the file name, then runs one read cycle, or several while the auto offset moves
 * back through the file, and turns any exception into a Failed outcome. Each cycle reads a window
 * into buffer_ and cuts it into lines through a TLineProcessor. It takes the quick byte scan when
 * the filter is a plain word list, and otherwise decodes the window into text_ and cuts that text.
 * The cycle's counts, shown lines and last kept offsets end up in the shared TPassResult.
 */
#include "tailwindow/engine/TailPass.h"

#include "tailwindow/engine/TailFast.h"
#include "util/VantuDates.h"
#include "util/VantuRegex.h"
#include "util/VantuStrings.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace wexlo {

int64_t ClearNewLineOffset(const TPassResult& result) {
    // Gives the end of the bytes read, capped at the file size. For example, size 1000, start 900
    // and 200 bytes read give 1000.
    return std::min(result.sizeBytes, result.startByte + result.bytesRead);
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
    QString text = QStringLiteral("Lines read= ") + QString::number(result.nbline) +
                   QStringLiteral(" - Lines filtered= ") + QString::number(result.nbfiltre);
    if (newLineOnly) {
        text += QStringLiteral(" - [NEWLINES]");
    }
    // A worker pass still below 100% gets its position in front. For example, 42 gives "[42%] -
    // Lines read= ...".
    if (workerMode && positionPercent < 100) {
        text = u'[' + QString::number(positionPercent) + QStringLiteral("%] - ") + text;
    }
    return text;
}

TTailEngine::TTailEngine(int stdinFd) : stdin_(stdinFd) {}
TTailEngine::~TTailEngine() = default;

TPassResult TTailEngine::RunPass(const TPassSettings& s, ITailPassObserver* observer,
                                 IHostNames* names) {
    TPassResult result;
    if (IsBlank(s.fileName)) {
        result.outcome = TPassOutcome::NoFileName;
        return result;
    }
    const bool isStdin = s.fileName == kStdinName;
    if (!isStdin && ProbeFile(s.fileName) != TFileKind::Regular) {
        result.outcome = TPassOutcome::NotFound;
        return result;
    }
    try {
        // Auto offset starts at 0 and moves by NextAutoOffset after each cycle. Without it, the
        // given offset is read once and the loop breaks after one cycle.
        int64_t autooffset = s.autoOffset ? 0 : s.offset;
        for (;;) {
            runCycle(s, autooffset, observer, names, result);
            ++result.cycles;
            if (!s.autoOffset) {
                break;
            }
            // A pending stop is passed to NextAutoOffset, so the search can end between cycles
            // rather than only when it runs out.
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
    } catch (const Exception& e) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = e.message();
    } catch (const std::bad_alloc&) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        result.outcome = TPassOutcome::Failed;
        result.errorMessage = QString::fromLocal8Bit(e.what());
    }
    // A failed pass returns no lines and drops the decoded text, so a partial cycle is never
    // shown.
    if (result.outcome == TPassOutcome::Failed) {
        result.lines.clear();
        text_ = {};
    }
    return result;
}

void TTailEngine::runCycle(const TPassSettings& s, int64_t autooffset, ITailPassObserver* observer,
                           IHostNames* names, TPassResult& result) {
    if (observer) {
        observer->ShowState(QStringLiteral("Reading at ") + QString::number(autooffset));
    }
    TCutSettings cut;
    cut.fileType = s.fileType;
    cut.killSpace = s.killSpace;
    cut.killBlankLine = s.killBlankLine;
    cut.reverseDNS = s.reverseDNS;
    cut.filterOn = s.filterOn;
    // This flag only records whether a pattern was typed. The regex itself is fetched below.
    cut.filterPattern = !s.filterPattern.isEmpty();
    cut.invertFilter = s.invertFilter;
    cut.alertOn = s.alertOn && !s.alertPattern.isEmpty();
    cut.invertAlert = s.invertAlert;
    cut.showRemLineInfo = s.showRemLineInfo;
    cut.before = std::max(0, s.linesBefore);
    cut.after = std::max(0, s.linesAfter);
    // With no compiled filter, QuickCutApplies gets false, and the cycle cuts line by line.
    TXRegex* filter = cut.filterOn && cut.filterPattern ? filter_.Get(s.filterPattern) : nullptr;
    TXRegex* alert = cut.alertOn ? alert_.Get(s.alertPattern) : nullptr;

    std::optional<std::vector<QByteArray>> quickWords;
    if (!s.forceLineByLine && QuickCutApplies(cut, s.filterPattern, filter != nullptr)) {
        quickWords = LiteralAlternatives(s.filterPattern);
    }
    // The quick index is reset before every read. The standard input branch never fills it again,
    // so it stays empty there.
    quickIndex_.Begin(nullptr, {});

    if (s.fileName == kStdinName) {
        const bool came = stdin_.Drain();
        // The time of last data is also set on the first cycle, even when nothing came, so it
        // never stays 0 after a cycle.
        if (came || stdinLastDataDT_ == 0) {
            stdinLastDataDT_ = Now();
        }
        result.stdinDataCame = result.stdinDataCame || came;
        const int64_t size = stdin_.size();
        const TReadWindow window =
            PlanReadWindow(size, 100, autooffset, s.windowBytes, s.newLineOffset, s.fileType);
        char* out = buffer_.Reserve(window.countBytes);
        // The bytes copied can be fewer than the window asks for when standard input holds less
        // past the start.
        const int64_t n = std::min(window.countBytes, size - window.startByte);
        if (n > 0) {
            std::memcpy(out, stdin_.bytes().constData() + window.startByte, static_cast<size_t>(n));
        }
        result.sizeBytes = size;
        result.startByte = window.startByte;
        result.bytesRead = n;
    } else {
        // The quick way's index is built while each piece of the window is still in the cache.
        TReadPieceFn onPiece;
        if (quickWords) {
            onPiece = [this, &quickWords](const char* window, int64_t readSoFar) {
                // The first piece (readSoFar 0) starts the index on the window with the words.
                // Each later piece extends it up to the bytes read so far.
                if (readSoFar == 0) {
                    quickIndex_.Begin(window, *quickWords);
                } else {
                    quickIndex_.Add(readSoFar);
                }
            };
        }
        const TFileRead read =
            ReadFileWindow(s.fileName, s.positionPercent, autooffset, s.windowBytes,
                           s.newLineOffset, s.fileType, buffer_, onPiece);
        result.sizeBytes = read.sizeBytes;
        result.startByte = read.startByte;
        result.bytesRead = read.bytesRead;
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
    const char* bytes = buffer_.data();
    const int bom =
        result.startByte == 0 ? ByteOrderMarkLength(s.fileType, bytes, result.bytesRead) : 0;
    bool quick = false;
    if (quickWords) {
        quick = QuickCut(bytes, result.bytesRead, bom, s.fileType, *quickWords, cut.before,
                         processor, progress, quickIndex_);
        if (!quick) {
            // A declined quick cut leaves a partial result in the processor, so a fresh one is
            // built before cutting the decoded text.
            processor = TLineProcessor(cut, filter, alert, names);
        }
    }
    if (quick) {
        // The quick way decodes no whole text, so there is no character offset, and only the byte
        // offset is set.
        result.lastKeptEndChar = -1;
        result.lastKeptEndByte = processor.lastKeptEnd >= 0 ? processor.lastKeptEnd
                                 : s.fileType == txUTF8     ? 0
                                                            : -1;
    } else {
        DecodeWindow(bytes, result.bytesRead, s.fileType, result.startByte == 0, text_);
        CutText(text_.data(), static_cast<int64_t>(text_.size()), cut.killSpace, processor,
                progress);
        result.lastKeptEndChar = processor.lastKeptEnd;
        result.lastKeptEndByte =
            WindowByteOffsetOfChar(bytes, result.bytesRead, s.fileType, bom, processor.lastKeptEnd);
        // The decoded text is a temporary of the cycle.
        text_ = {};
    }
    result.quick = quick;
    result.lines = std::move(processor.display);
    result.nbline = processor.nbline;
    result.nbfiltre = processor.nbfiltre;
    // An alarm line from an earlier cycle of the same pass is kept when this cycle raises none.
    if (!processor.alarmline.isEmpty()) {
        result.alarmline = processor.alarmline;
    }
}

} // namespace wexlo
