// The read pass of one tick of the tail window, without widgets. The window takes a
// TPassSnapshot on its UI thread (the count down, its reading options, the definition in force)
// and a TTickPass runs the rest of the tick on that snapshot alone: the file choice, the presence,
// the encoding, the file's date, the quick skip, the read cycles (TTailEngine::RunPass) and the
// outcome. What the pass finds goes to the window through ITickWindow, in this order:
//
//   ShowReadPassBegins -> ShowFollowedFile
//     -> not a regular file:  ShowMissingFile
//     -> present:             ShowFileFacts
//                               -> quick skip:  (nothing read, nothing shown)
//                               -> read cycles: ShowState ... -> ShowResult | ShowMissingFile
//   -> EndTick
//
// An error that escapes a step ends the pass there: EndTick is not called, TickFailed is. The pass
// never traces: its errors go to the window (in TickFailed, or in the result ShowResult is given),
// which traces them on its UI thread. The pass runs on whatever thread calls Run; where a worker
// thread runs it, the window's side of ITickWindow hands the calls over to the UI thread, and the
// pass waits for each hand-over.
#pragma once

#include "engine/MailAlert.h"
#include "engine/TailPass.h"
#include "util/VantuEncoding.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace wexlo {

class TBaseTailFile;
class TReverseDNS;

// What a tick takes from the window, its definitions and the global parameters: taken on the UI
// thread at the tick's start. The pass reads nothing else of them, whatever the UI thread changes
// meanwhile; the window's own steps of the tick read the same snapshot.
struct TPassSnapshot {
    // The window's reading options; fileName and fileType are the pass's own choice.
    TPassSettings settings;
    // The definition in force: a copy that no list or dialog holds (CopyDefinition).
    std::shared_ptr<const TBaseTailFile> def;
    // The logic file name that the physical file is resolved from, by def's read method.
    QString logicFn;
    // A reload was asked for: the tick reads in full (encoding chosen again, no quick skip).
    bool forced = false;
    // The previous pass's file, last-write time (nanoseconds since the epoch) and encoding.
    QString lastName;
    int64_t lastAge = 0;
    TxFileType lastType = txAnsiOrByte;
    // The view's lines before the pass.
    TLineList viewLines;
    // The window shows what the last pass of this start found (false for a start's first tick
    // and after a tick that failed): only then can a pass find nothing new.
    bool lastPassShown = false;
    // The global parameters the tick uses.
    bool removePath = false;
    TSmtpAccount mailAccount;
};

// What the window made of a read pass's result (ITickWindow::ShowResult).
struct TResultShown {
    // The view could not get the memory for the lines: the message, already shown as
    // "Exception : " + message. Empty when the result was shown.
    QString outOfMemory;
};

// The window as a tick's read pass sees it. Calls come on the pass's thread, in the order given
// at the top of this file. A window may hold the calls that answer nothing and need not show at
// once (ShowFollowedFile, ShowFileFacts, ShowResult, ShowMissingFile) and carry them out, in
// their order, with the next call that it carries out before returning (ShowState, EndTick,
// TickFailed): a window that holds a call keeps copies of its arguments. A pass that finds
// nothing new says so at EndTick: a window on a worker may then keep the held calls and the end
// for its UI thread's next tick, so that such a tick does not wake the UI thread at all.
class ITickWindow {
public:
    virtual ~ITickWindow() = default;
    // A read pass begins: the tray icon's next image, STATE "Loading filelist...".
    virtual void ShowReadPassBegins() = 0;
    // A state text of the read cycles ("Reading at n", "Analyzing", "Analyzing n%").
    virtual void ShowState(const QString& text) = 0;
    // A stop is asked for: the offset search ends. Answered on the calling thread.
    virtual bool StopAsked() const = 0;
    // The pass's file (physical name, or ":STDIN") becomes the followed one; removePath: the
    // application title shows the name without its folder.
    virtual void ShowFollowedFile(const QString& physical, bool removePath) = 0;
    // The followed file's encoding and last-write time (nanoseconds since the epoch, 0 when it
    // cannot be had); the view's colour-coding scheme is looked up again.
    virtual void ShowFileFacts(TxFileType type, int64_t ageNs) = 0;
    // What the read cycles found (outcome Read or Failed, with its error), read with settings.
    // differs: its lines differ from the snapshot's view lines. ageNs: the file's time to keep
    // (for standard input the time data last came). shown gets what the window made of it by the
    // time EndTick has returned; it must live that long.
    virtual void ShowResult(const TPassResult& result, const TPassSettings& settings, bool differs,
                            int64_t ageNs, TResultShown& shown) = 0;
    // The file is missing or not a regular file (blankName: its name is blank).
    virtual void ShowMissingFile(bool blankName, const QString& fileName) = 0;
    // The end of the read pass (mail check, time pane, refresh rate), then of the tick (end
    // marker, pending clear, waiting text). nothingNew: the pass found its file as the window
    // shows it (the snapshot's lastPassShown, the same file, encoding and date, not forced, and
    // nothing read or the very list the view holds given again, or the quick skip); it is never
    // set after ShowMissingFile or a failed read.
    virtual void EndTick(bool nothingNew) = 0;
    // An error escaped a step and ended the tick early: error is its text (empty when it had
    // none); outOfMemory: memory could not be had.
    virtual void TickFailed(const QString& error, bool outOfMemory) = 0;
};

// The read pass of one tick, run once. The window that made it outlives it.
class TTickPass {
public:
    // snapshot: the tick's (never null); engine: the window's (one pass at a time); reverseDns:
    // the cache for rewriting addresses, null when the snapshot's settings do not ask for it.
    TTickPass(std::shared_ptr<const TPassSnapshot> snapshot, TTailEngine& engine,
              TReverseDNS* reverseDns, ITickWindow& window);
    TTickPass(const TTickPass&) = delete;
    TTickPass& operator=(const TTickPass&) = delete;

    // Runs the pass to its end. Never throws: an error that escapes a step ends the pass and goes
    // to the window (TickFailed).
    void Run();

private:
    void RunSteps();
    // The read cycles, then the outcome.
    void ReadAndShow(const QString& physical, TxFileType type, int64_t ageNs);

    const std::shared_ptr<const TPassSnapshot> snap_;
    TTailEngine& engine_;
    TReverseDNS* const reverseDns_;
    ITickWindow& window_;
};

// The last-write time of a file in nanoseconds since the epoch, links followed; 0 when it cannot
// be had.
int64_t FileAgeNs(const QString& fileName);

// True when lines and shown hold other lines: told at once for the very list, for other counts
// and for another first or last line (as a window whose start moved on gives), else by comparing
// the lines.
bool LinesDiffer(const TLineList& lines, const TLineList& shown);

} // namespace wexlo
