// The tailing state of the main window: whether it tails, whether a tick runs and where, and the
// one start or stop request that waits for a busy moment to end. The window asks this object
// what to do and tells it what it did; it never touches a widget itself.
//
// Status (TailStatus values in brackets):
//   Created  [0]  start-up has not stopped the window yet
//   Stopped  [1]  not tailing
//   Starting [2]  the start path runs (its event processing and its first tick included)
//   Tailing  [2]  tailing; ticks come from the tick timer
//   Stopping [1]  the stop path runs (it waits for a worker's tick, serving its hand-overs)
//
// Tick: Idle, OnUiThread (DoWexlo on the UI thread, which processes events after each status
// text) or OnWorker (DoWexlo in a worker thread, every window step a blocking hand-over).
//
// Busy: the status is Starting or Stopping, or a tick runs on the UI thread. The window's event
// processing can then ask for a start or a stop again (a button, the tray menu, the window's
// close, the always-on-top box, a message box's nested loop); such a request is remembered as
// the pending one, the last one asked for counting, and carried out when the busy time ends.
//
// Requests (Ask):
//   status     | start        | stop
//   -----------+--------------+-------------
//   Created    | RunStartPath | RunStopPath
//   Stopped    | RunStartPath | Nothing
//   Starting   | Deferred     | Deferred
//   Tailing    | Nothing      | RunStopPath
//   Stopping   | Deferred     | Deferred
//   any status while a tick runs on the UI thread: Deferred
// A request carried out at once (or refused as Nothing) leaves a pending one alone.
//
// Paths (the window reports them):
//   StartBegins: Created | Stopped -> Starting     StartEnds: Starting -> Tailing
//   StopBegins:  Created | Tailing -> Stopping     StopEnds:  Stopping -> Stopped
// A start path that refuses to start (no file name) reports nothing: the status stays.
//
// Ticks (BeginTick, EndTick), whatever the status:
//   Idle --BeginTick(where)--> where (RunTick)      running --BeginTick--> running (DropTick)
//   running --EndTick--> Idle
//
// The pending request (TakePending), asked after a path or a tick on the UI thread has ended:
//   busy: Nothing, the request stays; not busy: the request is dropped and is carried out as
//   Ask would carry it out now (RunStartPath, RunStopPath or Nothing).
//
// Stop asked (StopAsked): the status is Stopping or Stopped, or the pending request is a stop.
// A running pass then ends its offset search, and the status pane keeps "STOPPING" (or what it
// showed) until the tick has ended.
//
// Threads: every function is called on the UI thread, except EndTick, which a worker's tick
// calls from its own thread at its very end, and StopAsked, TickRunning and the queries, which
// any thread may call.
#pragma once

#include <atomic>
#include <cstdint>

namespace wexlo {

class TTailingState {
public:
    enum class EStatus : uint8_t { Created, Stopped, Starting, Tailing, Stopping };
    enum class ETick : uint8_t { Idle, OnUiThread, OnWorker };
    enum class ERequest : uint8_t { None, Start, Stop };
    // What the window is told to do.
    enum class EAction : uint8_t {
        Nothing,      // the request changes nothing
        Deferred,     // remembered as the pending request
        RunStartPath, // run the start path now (it reports StartBegins and StartEnds)
        RunStopPath,  // run the stop path now (it reports StopBegins and StopEnds)
        RunTick,      // run the tick where BeginTick said; it reports EndTick
        DropTick,     // a tick runs already: this one does not run
    };

    TTailingState() = default;
    TTailingState(const TTailingState&) = delete;
    TTailingState& operator=(const TTailingState&) = delete;

    EStatus Status() const { return status_.load(); }
    ETick Tick() const { return tick_.load(); }
    ERequest Pending() const { return pending_.load(); }
    // Starting or Tailing: what the window calls tailing (TailStatus 2).
    bool IsTailing() const;
    bool TickRunning() const { return Tick() != ETick::Idle; }
    bool Busy() const;
    bool StopAsked() const;

    // A start or a stop is asked for (None: Nothing). See the table above.
    EAction Ask(ERequest request);
    // The pending request once the busy time has ended; see above.
    EAction TakePending();

    // The paths report their begin and their end; a move the table does not have leaves the
    // status alone and returns false (a fault of the caller, which tests catch).
    bool StartBegins();
    bool StartEnds();
    bool StopBegins();
    bool StopEnds();

    // A tick wants to run where: RunTick, the tick now runs there; or DropTick. Idle: Nothing.
    EAction BeginTick(ETick where);
    // The running tick has ended (also a tick whose worker could not be had).
    void EndTick() { tick_.store(ETick::Idle); }

private:
    // The move of a request while not busy.
    EAction Carry(ERequest request) const;
    bool Move(EStatus from1, EStatus from2, EStatus to);

    std::atomic<EStatus> status_{EStatus::Created};
    std::atomic<ETick> tick_{ETick::Idle};
    std::atomic<ERequest> pending_{ERequest::None};
};

} // namespace wexlo
