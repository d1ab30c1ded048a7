#include "engine/TailTick.h"

#include "engine/TailCut.h"
#include "engine/TailRead.h"
#include "platform/TestPoint.h"
#include "settings/uListDef.h"
#include "settings/uListResolve.h"
#include "util/VantuDates.h"
#include "util/VantuStrings.h"

#include <QDateTime>
#include <QFile>

#include <exception>
#include <new>
#include <utility>

#include <sys/stat.h>

namespace wexlo {

int64_t FileAgeNs(const QString& fileName) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) {
        return 0;
    }
    return TimespecNs(st.st_mtim);
}

bool LinesDiffer(const TLineList& lines, const TLineList& shown) {
    if (lines.sharesWith(shown)) {
        return false;
    }
    if (lines.size() != shown.size()) {
        return true;
    }
    const LineIndex last = lines.endIndex() - LineCount(1);
    if (!lines.isEmpty() && (lines.bytes(kFirstLine) != shown.bytes(kFirstLine) ||
                             lines.bytes(last) != shown.bytes(last))) {
        return true;
    }
    return lines != shown;
}

namespace {

int64_t dateTimeToAgeNs(TDateTime dt) {
    if (dt == 0) {
        return 0;
    }
    return DateTimeToQt(dt).toMSecsSinceEpoch() * 1000000;
}

// The engine's state texts, handed to the window as they come.
class TStateTexts : public ITailPassObserver {
public:
    explicit TStateTexts(ITickWindow& window) : window_(window) {}
    void ShowState(const QString& text) override { window_.ShowState(text); }
    bool StopPending() override { return window_.StopAsked(); }

private:
    ITickWindow& window_;
};

} // namespace

TTickPass::TTickPass(std::shared_ptr<const TPassSnapshot> snapshot, TTailEngine& engine,
                     TReverseDNS* reverseDns, ITickWindow& window)
    : snap_(std::move(snapshot)), engine_(engine), reverseDns_(reverseDns), window_(window) {}

void TTickPass::Run() {
    QString error;
    bool outOfMemory = false;
    try {
        RunSteps();
        return;
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Out of memory");
        outOfMemory = true;
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    try {
        window_.TickFailed(error, outOfMemory);
    } catch (...) {
    }
}

void TTickPass::RunSteps() {
    // Tests hold a pass here to change the window's settings under it.
    PassTestPoint(QStringLiteral("read-pass"));
    const TPassSnapshot& snap = *snap_;
    window_.ShowReadPassBegins();
    // The file choice: resolving a pattern may scan a folder, so it is done here, on the
    // snapshot's name and read method.
    QString physical;
    LogicFnToPhysicalFn(snap.logicFn, snap.def->GetReadMethod() - 1, physical);
    window_.ShowFollowedFile(physical, snap.removePath);
    // The presence: only a regular file (or standard input) is ever opened.
    const bool isStdin = physical == kStdinName;
    if (!isStdin && ProbeFile(physical) != TFileKind::Regular) {
        window_.ShowMissingFile(IsBlank(physical), physical);
        window_.EndTick(false);
        return;
    }
    // The encoding, chosen again for another file or a forced tick.
    TxFileType type = snap.lastType;
    if (physical != snap.lastName || snap.forced) {
        type = ChooseFileType(snap.def->GetCharEncoding(), physical);
    }
    const int64_t age = isStdin ? 0 : FileAgeNs(physical);
    window_.ShowFileFacts(type, age);
    // The quick skip: with fast read, the same file with the same date is not read again.
    if (snap.def->GetFastRead() && !snap.forced && physical == snap.lastName &&
        age == snap.lastAge && age != 0) {
        window_.EndTick(snap.lastPassShown);
        return;
    }
    ReadAndShow(physical, type, age);
}

void TTickPass::ReadAndShow(const QString& physical, TxFileType type, int64_t ageNs) {
    const TPassSnapshot& snap = *snap_;
    // A pass that is not forced may be given the last one's result when the file cannot have
    // changed since (TTailEngine::RunPass): it shows what reading would show.
    TPassSettings s = snap.settings;
    s.fileName = physical;
    s.fileType = type;
    TStateTexts observer(window_);
    std::unique_ptr<TReverseDNSNames> names;
    if (reverseDns_ != nullptr) {
        names = std::make_unique<TReverseDNSNames>(*reverseDns_);
    }
    TPassResult result = engine_.RunPass(
        s, &observer, names.get(), snap.forced ? TPassReuse::ReadAndKeep : TPassReuse::IfUnchanged);
    TResultShown shown;
    bool nothingNew = false;
    switch (result.outcome) {
    case TPassOutcome::Read: {
        // A pass that found its window as it was gives the very list the view holds: told at
        // once, never by comparing the lines. Only a window read whole again is compared.
        const bool same = result.lines.sharesWith(snap.viewLines);
        const bool differs = !same && LinesDiffer(result.lines, snap.viewLines);
        const int64_t age =
            physical == kStdinName ? dateTimeToAgeNs(engine_.stdinLastDataDT()) : ageNs;
        nothingNew = same && snap.lastPassShown && !snap.forced && physical == snap.lastName &&
                     type == snap.lastType && age == snap.lastAge;
        window_.ShowResult(result, s, differs, age, shown);
        break;
    }
    case TPassOutcome::Failed:
        window_.ShowResult(result, s, false, ageNs, shown);
        break;
    case TPassOutcome::NoFileName:
    case TPassOutcome::NotFound:
        // The file went away between the look and the read.
        window_.ShowMissingFile(result.outcome == TPassOutcome::NoFileName, physical);
        break;
    }
    window_.EndTick(nothingNew);
    if (!shown.outOfMemory.isEmpty()) {
        // The lines go now, and the same pass waits for a change before it is tried again.
        result.lines.clear();
        engine_.NoteOutOfMemory(s, shown.outOfMemory);
    }
}

} // namespace wexlo
