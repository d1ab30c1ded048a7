// The tailing state of the main window: every status with every request, path report and tick,
// then the re-entrant sequences the window's event processing produces, driven the way the
// window drives the state (a path that asks again from inside, a tick that ends with a request).
#include "engine/TailingState.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wexlo {

using EStatus = TTailingState::EStatus;
using ETick = TTailingState::ETick;
using ERequest = TTailingState::ERequest;
using EAction = TTailingState::EAction;

// Names in failure messages.
const char* Name(EStatus s) {
    static const char* const names[] = {"Created", "Stopped", "Starting", "Tailing", "Stopping"};
    return names[static_cast<int>(s)];
}
const char* Name(ETick t) {
    static const char* const names[] = {"Idle", "OnUiThread", "OnWorker"};
    return names[static_cast<int>(t)];
}
const char* Name(ERequest r) {
    static const char* const names[] = {"None", "Start", "Stop"};
    return names[static_cast<int>(r)];
}
const char* Name(EAction a) {
    static const char* const names[] = {"Nothing",     "Deferred", "RunStartPath",
                                        "RunStopPath", "RunTick",  "DropTick"};
    return names[static_cast<int>(a)];
}
void PrintTo(EStatus s, std::ostream* os) {
    *os << Name(s);
}
void PrintTo(ETick t, std::ostream* os) {
    *os << Name(t);
}
void PrintTo(ERequest r, std::ostream* os) {
    *os << Name(r);
}
void PrintTo(EAction a, std::ostream* os) {
    *os << Name(a);
}

namespace {

// Brings a fresh state to status, tick and pending through the moves the window makes.
void Reach(TTailingState& st, EStatus status, ETick tick = ETick::Idle,
           ERequest pending = ERequest::None) {
    if (status != EStatus::Created) {
        ASSERT_EQ(st.Ask(ERequest::Stop), EAction::RunStopPath);
        ASSERT_TRUE(st.StopBegins());
        ASSERT_TRUE(st.StopEnds());
    }
    if (status == EStatus::Starting || status == EStatus::Tailing || status == EStatus::Stopping) {
        ASSERT_EQ(st.Ask(ERequest::Start), EAction::RunStartPath);
        ASSERT_TRUE(st.StartBegins());
    }
    if (status == EStatus::Tailing || status == EStatus::Stopping) {
        ASSERT_TRUE(st.StartEnds());
    }
    if (status == EStatus::Stopping) {
        ASSERT_EQ(st.Ask(ERequest::Stop), EAction::RunStopPath);
        ASSERT_TRUE(st.StopBegins());
    }
    if (pending != ERequest::None) {
        // Only a busy state keeps a request: a tick on the UI thread, for the time of the ask,
        // when no path runs.
        const bool pathRuns = status == EStatus::Starting || status == EStatus::Stopping;
        if (!pathRuns) {
            ASSERT_EQ(st.BeginTick(ETick::OnUiThread), EAction::RunTick);
        }
        ASSERT_EQ(st.Ask(pending), EAction::Deferred);
        if (!pathRuns)
            st.EndTick();
    }
    if (tick != ETick::Idle) {
        ASSERT_EQ(st.BeginTick(tick), EAction::RunTick);
    }
    ASSERT_EQ(st.Status(), status);
    ASSERT_EQ(st.Tick(), tick);
    ASSERT_EQ(st.Pending(), pending);
}

constexpr EStatus kStatuses[] = {EStatus::Created, EStatus::Stopped, EStatus::Starting,
                                 EStatus::Tailing, EStatus::Stopping};
constexpr ETick kTicks[] = {ETick::Idle, ETick::OnUiThread, ETick::OnWorker};

// --- Requests --------------------------------------------------------------------------------

struct RequestCase {
    EStatus status;
    ETick tick;
    ERequest request;
    EAction action;
};

// Every status with each tick and each request. The status never changes by a request (the
// path it starts reports its own moves); a Deferred request becomes the pending one.
const RequestCase kRequestCases[] = {
    // Created: start-up's stop (and, in principle, a start) runs at once.
    {EStatus::Created, ETick::Idle, ERequest::Start, EAction::RunStartPath},
    {EStatus::Created, ETick::Idle, ERequest::Stop, EAction::RunStopPath},
    {EStatus::Created, ETick::OnUiThread, ERequest::Start, EAction::Deferred},
    {EStatus::Created, ETick::OnUiThread, ERequest::Stop, EAction::Deferred},
    {EStatus::Created, ETick::OnWorker, ERequest::Start, EAction::RunStartPath},
    {EStatus::Created, ETick::OnWorker, ERequest::Stop, EAction::RunStopPath},
    // Stopped: a stop does nothing; a start from stopped is the start button.
    {EStatus::Stopped, ETick::Idle, ERequest::Start, EAction::RunStartPath},
    {EStatus::Stopped, ETick::Idle, ERequest::Stop, EAction::Nothing},
    {EStatus::Stopped, ETick::OnUiThread, ERequest::Start, EAction::Deferred},
    {EStatus::Stopped, ETick::OnUiThread, ERequest::Stop, EAction::Deferred},
    {EStatus::Stopped, ETick::OnWorker, ERequest::Start, EAction::RunStartPath},
    {EStatus::Stopped, ETick::OnWorker, ERequest::Stop, EAction::Nothing},
    // Starting: both wait for the start path's end (a stop asked for during a start).
    {EStatus::Starting, ETick::Idle, ERequest::Start, EAction::Deferred},
    {EStatus::Starting, ETick::Idle, ERequest::Stop, EAction::Deferred},
    {EStatus::Starting, ETick::OnUiThread, ERequest::Start, EAction::Deferred},
    {EStatus::Starting, ETick::OnUiThread, ERequest::Stop, EAction::Deferred},
    {EStatus::Starting, ETick::OnWorker, ERequest::Start, EAction::Deferred},
    {EStatus::Starting, ETick::OnWorker, ERequest::Stop, EAction::Deferred},
    // Tailing: a stop runs at once, also while a worker's tick runs (the stop path waits for it);
    // during a tick on the UI thread (a close during a pass) it waits for the tick's end.
    {EStatus::Tailing, ETick::Idle, ERequest::Start, EAction::Nothing},
    {EStatus::Tailing, ETick::Idle, ERequest::Stop, EAction::RunStopPath},
    {EStatus::Tailing, ETick::OnUiThread, ERequest::Start, EAction::Deferred},
    {EStatus::Tailing, ETick::OnUiThread, ERequest::Stop, EAction::Deferred},
    {EStatus::Tailing, ETick::OnWorker, ERequest::Start, EAction::Nothing},
    {EStatus::Tailing, ETick::OnWorker, ERequest::Stop, EAction::RunStopPath},
    // Stopping: both wait for the stop path's end (a start asked for during a stop).
    {EStatus::Stopping, ETick::Idle, ERequest::Start, EAction::Deferred},
    {EStatus::Stopping, ETick::Idle, ERequest::Stop, EAction::Deferred},
    {EStatus::Stopping, ETick::OnUiThread, ERequest::Start, EAction::Deferred},
    {EStatus::Stopping, ETick::OnUiThread, ERequest::Stop, EAction::Deferred},
    {EStatus::Stopping, ETick::OnWorker, ERequest::Start, EAction::Deferred},
    {EStatus::Stopping, ETick::OnWorker, ERequest::Stop, EAction::Deferred},
};

TEST(TailingStateTest, EveryRequestInEveryStatusAndTick) {
    for (const RequestCase& c : kRequestCases) {
        SCOPED_TRACE(std::string(Name(c.status)) + " / " + Name(c.tick) + " / " + Name(c.request));
        TTailingState st;
        Reach(st, c.status, c.tick);
        EXPECT_EQ(st.Ask(c.request), c.action);
        EXPECT_EQ(st.Status(), c.status);
        EXPECT_EQ(st.Tick(), c.tick);
        EXPECT_EQ(st.Pending(), c.action == EAction::Deferred ? c.request : ERequest::None);
        // No request at all is never anything, and leaves a pending one alone.
        EXPECT_EQ(st.Ask(ERequest::None), EAction::Nothing);
        EXPECT_EQ(st.Pending(), c.action == EAction::Deferred ? c.request : ERequest::None);
    }
}

TEST(TailingStateTest, TheLastRequestAskedForCounts) {
    for (const ERequest first : {ERequest::Start, ERequest::Stop}) {
        for (const ERequest second : {ERequest::Start, ERequest::Stop}) {
            TTailingState st;
            Reach(st, EStatus::Tailing, ETick::OnUiThread);
            EXPECT_EQ(st.Ask(first), EAction::Deferred);
            EXPECT_EQ(st.Ask(second), EAction::Deferred);
            EXPECT_EQ(st.Pending(), second);
        }
    }
}

TEST(TailingStateTest, ARequestCarriedOutAtOnceLeavesThePendingOneAlone) {
    // A pending stop left behind by a path that ended by an error, then the start button.
    TTailingState st;
    Reach(st, EStatus::Tailing, ETick::Idle, ERequest::Stop);
    EXPECT_EQ(st.Ask(ERequest::Start), EAction::Nothing);
    EXPECT_EQ(st.Pending(), ERequest::Stop);
    EXPECT_EQ(st.TakePending(), EAction::RunStopPath);
    EXPECT_EQ(st.Pending(), ERequest::None);
}

// --- The pending request ---------------------------------------------------------------------

struct PendingCase {
    EStatus status;
    ETick tick;
    ERequest pending;
    EAction action; // Nothing while busy: the request then stays
};

const PendingCase kPendingCases[] = {
    {EStatus::Created, ETick::Idle, ERequest::Start, EAction::RunStartPath},
    {EStatus::Created, ETick::Idle, ERequest::Stop, EAction::RunStopPath},
    {EStatus::Created, ETick::OnUiThread, ERequest::Stop, EAction::Nothing},
    {EStatus::Created, ETick::OnWorker, ERequest::Stop, EAction::RunStopPath},
    {EStatus::Stopped, ETick::Idle, ERequest::Start, EAction::RunStartPath},
    {EStatus::Stopped, ETick::Idle, ERequest::Stop, EAction::Nothing},
    {EStatus::Stopped, ETick::OnUiThread, ERequest::Start, EAction::Nothing},
    {EStatus::Stopped, ETick::OnWorker, ERequest::Start, EAction::RunStartPath},
    {EStatus::Starting, ETick::Idle, ERequest::Start, EAction::Nothing},
    {EStatus::Starting, ETick::Idle, ERequest::Stop, EAction::Nothing},
    {EStatus::Starting, ETick::OnUiThread, ERequest::Stop, EAction::Nothing},
    {EStatus::Starting, ETick::OnWorker, ERequest::Stop, EAction::Nothing},
    {EStatus::Tailing, ETick::Idle, ERequest::Start, EAction::Nothing},
    {EStatus::Tailing, ETick::Idle, ERequest::Stop, EAction::RunStopPath},
    {EStatus::Tailing, ETick::OnUiThread, ERequest::Stop, EAction::Nothing},
    {EStatus::Tailing, ETick::OnWorker, ERequest::Stop, EAction::RunStopPath},
    {EStatus::Tailing, ETick::OnWorker, ERequest::Start, EAction::Nothing},
    {EStatus::Stopping, ETick::Idle, ERequest::Start, EAction::Nothing},
    {EStatus::Stopping, ETick::Idle, ERequest::Stop, EAction::Nothing},
    {EStatus::Stopping, ETick::OnUiThread, ERequest::Start, EAction::Nothing},
    {EStatus::Stopping, ETick::OnWorker, ERequest::Start, EAction::Nothing},
};

TEST(TailingStateTest, ThePendingRequestWaitsForTheBusyTimeToEnd) {
    for (const PendingCase& c : kPendingCases) {
        SCOPED_TRACE(std::string(Name(c.status)) + " / " + Name(c.tick) + " / pending " +
                     Name(c.pending));
        TTailingState st;
        Reach(st, c.status, c.tick, c.pending);
        const bool busy = c.tick == ETick::OnUiThread || c.status == EStatus::Starting ||
                          c.status == EStatus::Stopping;
        EXPECT_EQ(st.Busy(), busy);
        EXPECT_EQ(st.TakePending(), c.action);
        EXPECT_EQ(st.Status(), c.status);
        EXPECT_EQ(st.Tick(), c.tick);
        // Taken when not busy, whatever it led to; kept while busy.
        EXPECT_EQ(st.Pending(), busy ? c.pending : ERequest::None);
        EXPECT_EQ(st.TakePending(), EAction::Nothing);
    }
}

TEST(TailingStateTest, NoPendingRequestIsNothingInEveryStatus) {
    for (const EStatus status : kStatuses) {
        for (const ETick tick : kTicks) {
            SCOPED_TRACE(std::string(Name(status)) + " / " + Name(tick));
            TTailingState st;
            Reach(st, status, tick);
            EXPECT_EQ(st.TakePending(), EAction::Nothing);
            EXPECT_EQ(st.Status(), status);
        }
    }
}

// --- The paths' reports ----------------------------------------------------------------------

struct PathCase {
    EStatus from;
    bool (TTailingState::*report)();
    const char* name;
    bool moves;
    EStatus to;
};

const PathCase kPathCases[] = {
    {EStatus::Created, &TTailingState::StartBegins, "StartBegins", true, EStatus::Starting},
    {EStatus::Stopped, &TTailingState::StartBegins, "StartBegins", true, EStatus::Starting},
    {EStatus::Starting, &TTailingState::StartBegins, "StartBegins", false, EStatus::Starting},
    {EStatus::Tailing, &TTailingState::StartBegins, "StartBegins", false, EStatus::Tailing},
    {EStatus::Stopping, &TTailingState::StartBegins, "StartBegins", false, EStatus::Stopping},
    {EStatus::Created, &TTailingState::StartEnds, "StartEnds", false, EStatus::Created},
    {EStatus::Stopped, &TTailingState::StartEnds, "StartEnds", false, EStatus::Stopped},
    {EStatus::Starting, &TTailingState::StartEnds, "StartEnds", true, EStatus::Tailing},
    {EStatus::Tailing, &TTailingState::StartEnds, "StartEnds", false, EStatus::Tailing},
    {EStatus::Stopping, &TTailingState::StartEnds, "StartEnds", false, EStatus::Stopping},
    {EStatus::Created, &TTailingState::StopBegins, "StopBegins", true, EStatus::Stopping},
    {EStatus::Stopped, &TTailingState::StopBegins, "StopBegins", false, EStatus::Stopped},
    {EStatus::Starting, &TTailingState::StopBegins, "StopBegins", false, EStatus::Starting},
    {EStatus::Tailing, &TTailingState::StopBegins, "StopBegins", true, EStatus::Stopping},
    {EStatus::Stopping, &TTailingState::StopBegins, "StopBegins", false, EStatus::Stopping},
    {EStatus::Created, &TTailingState::StopEnds, "StopEnds", false, EStatus::Created},
    {EStatus::Stopped, &TTailingState::StopEnds, "StopEnds", false, EStatus::Stopped},
    {EStatus::Starting, &TTailingState::StopEnds, "StopEnds", false, EStatus::Starting},
    {EStatus::Tailing, &TTailingState::StopEnds, "StopEnds", false, EStatus::Tailing},
    {EStatus::Stopping, &TTailingState::StopEnds, "StopEnds", true, EStatus::Stopped},
};

TEST(TailingStateTest, EveryPathReportInEveryStatus) {
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(std::string(Name(c.from)) + " / " + c.name);
        TTailingState st;
        Reach(st, c.from, ETick::OnWorker, ERequest::None);
        EXPECT_EQ((st.*c.report)(), c.moves);
        EXPECT_EQ(st.Status(), c.to);
        // A path never touches the tick.
        EXPECT_EQ(st.Tick(), ETick::OnWorker);
    }
}

TEST(TailingStateTest, TheWindowsTailStatusViewOfEachStatus) {
    const struct {
        EStatus status;
        bool tailing;
    } cases[] = {{EStatus::Created, false},
                 {EStatus::Stopped, false},
                 {EStatus::Starting, true},
                 {EStatus::Tailing, true},
                 {EStatus::Stopping, false}};
    for (const auto& c : cases) {
        TTailingState st;
        Reach(st, c.status);
        EXPECT_EQ(st.IsTailing(), c.tailing) << Name(c.status);
    }
}

// --- Ticks -----------------------------------------------------------------------------------

TEST(TailingStateTest, OneTickAtATimeInEveryStatus) {
    for (const EStatus status : kStatuses) {
        for (const ETick running : kTicks) {
            for (const ETick where : {ETick::OnUiThread, ETick::OnWorker}) {
                SCOPED_TRACE(std::string(Name(status)) + " / running " + Name(running) +
                             " / wanted " + Name(where));
                TTailingState st;
                Reach(st, status, running);
                const bool runs = running == ETick::Idle;
                EXPECT_EQ(st.BeginTick(where), runs ? EAction::RunTick : EAction::DropTick);
                EXPECT_EQ(st.Tick(), runs ? where : running);
                EXPECT_TRUE(st.TickRunning());
                EXPECT_EQ(st.Status(), status);
                st.EndTick();
                EXPECT_EQ(st.Tick(), ETick::Idle);
                EXPECT_FALSE(st.TickRunning());
                EXPECT_EQ(st.BeginTick(ETick::Idle), EAction::Nothing);
                EXPECT_EQ(st.Tick(), ETick::Idle);
            }
        }
    }
}

TEST(TailingStateTest, AWorkerEndsItsTickFromItsOwnThread) {
    TTailingState st;
    Reach(st, EStatus::Tailing);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(st.BeginTick(ETick::OnWorker), EAction::RunTick);
        std::thread worker([&] { st.EndTick(); });
        worker.join();
        ASSERT_FALSE(st.TickRunning());
    }
}

// --- Stop asked ------------------------------------------------------------------------------

TEST(TailingStateTest, AStopIsAskedForFromTheStopRequestToTheNextStart) {
    const struct {
        EStatus status;
        ERequest pending;
        bool asked;
    } cases[] = {
        {EStatus::Created, ERequest::None, false},  {EStatus::Created, ERequest::Start, false},
        {EStatus::Created, ERequest::Stop, true},   {EStatus::Stopped, ERequest::None, true},
        {EStatus::Stopped, ERequest::Start, true},  {EStatus::Stopped, ERequest::Stop, true},
        {EStatus::Starting, ERequest::None, false}, {EStatus::Starting, ERequest::Start, false},
        {EStatus::Starting, ERequest::Stop, true},  {EStatus::Tailing, ERequest::None, false},
        {EStatus::Tailing, ERequest::Start, false}, {EStatus::Tailing, ERequest::Stop, true},
        {EStatus::Stopping, ERequest::None, true},  {EStatus::Stopping, ERequest::Start, true},
        {EStatus::Stopping, ERequest::Stop, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Name(c.status)) + " / pending " + Name(c.pending));
        TTailingState st;
        Reach(st, c.status, ETick::Idle, c.pending);
        EXPECT_EQ(st.StopAsked(), c.asked);
    }
}

// --- Re-entrant sequences, driven as the window drives them ----------------------------------

// The window's side: carries out an action, then whatever request its path left behind. Each
// path reports its begin and end and runs its hook in between (the event processing of the
// path, where the user or a nested loop asks again). A start path's first tick runs inside it.
class WindowDriver {
public:
    explicit WindowDriver(TTailingState& st) : st_(st) {}

    void Ask(ERequest request) { CarryOut(st_.Ask(request)); }

    void CarryOut(EAction action) {
        while (action == EAction::RunStartPath || action == EAction::RunStopPath) {
            if (action == EAction::RunStartPath) {
                log.push_back("start");
                EXPECT_TRUE(st_.StartBegins());
                RunHook(duringStart);
                Tick(firstTickOnWorker ? ETick::OnWorker : ETick::OnUiThread);
                EXPECT_TRUE(st_.StartEnds());
            } else {
                log.push_back("stop");
                EXPECT_TRUE(st_.StopBegins());
                RunHook(duringStop);
                // The stop path waits for a worker's tick to end.
                if (st_.Tick() == ETick::OnWorker)
                    st_.EndTick();
                EXPECT_TRUE(st_.StopEnds());
            }
            action = st_.TakePending();
        }
    }

    // A tick, as the tick timer runs it; a tick on the UI thread runs its hook in its event
    // processing and carries out what was asked for then.
    void Tick(ETick where) {
        const EAction begun = st_.BeginTick(where);
        if (begun != EAction::RunTick) {
            log.push_back("tick dropped");
            return;
        }
        log.push_back(where == ETick::OnUiThread ? "ui tick" : "worker tick");
        if (where == ETick::OnWorker)
            return; // ends by itself (EndWorkerTick) or when a stop path waits for it
        RunHook(duringUiTick);
        stopAskedAtTickEnd = st_.StopAsked();
        st_.EndTick();
        CarryOut(st_.TakePending());
    }
    void EndWorkerTick() { st_.EndTick(); }

    std::vector<std::string> log;
    std::function<void()> duringStart, duringStop, duringUiTick;
    bool firstTickOnWorker = false;
    bool stopAskedAtTickEnd = false;

private:
    void RunHook(std::function<void()>& hook) {
        // Each hook runs once: the user clicks once.
        if (auto h = std::exchange(hook, nullptr))
            h();
    }
    TTailingState& st_;
};

using Log = std::vector<std::string>;

TEST(TailingStateTest, StartUpStopsThenTheStartButtonStarts) {
    TTailingState st;
    WindowDriver w(st);
    w.Ask(ERequest::Stop);
    EXPECT_EQ(st.Status(), EStatus::Stopped);
    w.Ask(ERequest::Stop);
    w.Ask(ERequest::Start);
    EXPECT_EQ(st.Status(), EStatus::Tailing);
    EXPECT_EQ(w.log, (Log{"stop", "start", "ui tick"}));
}

TEST(TailingStateTest, AStopAskedForDuringAStartRunsAfterIt) {
    TTailingState st;
    WindowDriver w(st);
    w.Ask(ERequest::Stop);
    w.duringStart = [&] {
        w.Ask(ERequest::Stop);
        EXPECT_EQ(st.Status(), EStatus::Starting);
        EXPECT_TRUE(st.StopAsked());
    };
    w.Ask(ERequest::Start);
    EXPECT_EQ(st.Status(), EStatus::Stopped);
    EXPECT_EQ(st.Pending(), ERequest::None);
    // The first tick ran with the stop asked for, and the stop waited for the start's end.
    EXPECT_TRUE(w.stopAskedAtTickEnd);
    EXPECT_EQ(w.log, (Log{"stop", "start", "ui tick", "stop"}));
}

TEST(TailingStateTest, AStopAskedForDuringTheFirstTickOfAStartWaitsForTheStartsEnd) {
    TTailingState st;
    WindowDriver w(st);
    w.Ask(ERequest::Stop);
    w.duringUiTick = [&] { w.Ask(ERequest::Stop); };
    w.Ask(ERequest::Start);
    EXPECT_EQ(st.Status(), EStatus::Stopped);
    EXPECT_EQ(w.log, (Log{"stop", "start", "ui tick", "stop"}));
}

TEST(TailingStateTest, AStartAskedForDuringAStopRunsAfterIt) {
    TTailingState st;
    WindowDriver w(st);
    w.Ask(ERequest::Stop);
    w.Ask(ERequest::Start);
    w.duringStop = [&] {
        w.Ask(ERequest::Start);
        EXPECT_EQ(st.Status(), EStatus::Stopping);
        EXPECT_TRUE(st.StopAsked());
    };
    w.Ask(ERequest::Stop);
    EXPECT_EQ(st.Status(), EStatus::Tailing);
    EXPECT_FALSE(st.StopAsked());
    EXPECT_EQ(w.log, (Log{"stop", "start", "ui tick", "stop", "start", "ui tick"}));
}

TEST(TailingStateTest, ACloseDuringAPassOnTheUiThreadStopsWhenThePassHasEnded) {
    TTailingState st;
    WindowDriver w(st);
    w.Ask(ERequest::Stop);
    w.Ask(ERequest::Start);
    // The window's close asks for a stop from the pass's event processing.
    w.duringUiTick = [&] {
        w.Ask(ERequest::Stop);
        EXPECT_EQ(st.Status(), EStatus::Tailing);
        EXPECT_TRUE(st.StopAsked());
        EXPECT_EQ(w.log.back(), "ui tick");
    };
    w.Tick(ETick::OnUiThread);
    EXPECT_EQ(st.Status(), EStatus::Stopped);
    EXPECT_FALSE(st.TickRunning());
    EXPECT_EQ(w.log, (Log{"stop", "start", "ui tick", "ui tick", "stop"}));
    // The shutdown's second stop does nothing.
    w.Ask(ERequest::Stop);
    EXPECT_EQ(w.log.size(), 5u);
}

TEST(TailingStateTest, ACloseDuringAPassOfAWorkerStopsAtOnceAndWaitsForIt) {
    TTailingState st;
    WindowDriver w(st);
    w.firstTickOnWorker = true;
    w.Ask(ERequest::Stop);
    w.Ask(ERequest::Start);
    ASSERT_EQ(st.Tick(), ETick::OnWorker);
    EXPECT_FALSE(st.StopAsked());
    // The timer's next tick is dropped while the worker runs.
    w.Tick(ETick::OnWorker);
    w.duringStop = [&] {
        EXPECT_TRUE(st.StopAsked());
        EXPECT_TRUE(st.TickRunning());
    };
    w.Ask(ERequest::Stop);
    EXPECT_EQ(st.Status(), EStatus::Stopped);
    EXPECT_FALSE(st.TickRunning());
    EXPECT_EQ(w.log, (Log{"stop", "start", "worker tick", "tick dropped", "stop"}));
}

TEST(TailingStateTest, AStopThenAStartDuringAPassLeaveTheWindowTailing) {
    TTailingState st;
    WindowDriver w(st);
    w.Ask(ERequest::Stop);
    w.Ask(ERequest::Start);
    w.duringUiTick = [&] {
        w.Ask(ERequest::Stop);
        EXPECT_TRUE(st.StopAsked());
        w.Ask(ERequest::Start);
        EXPECT_FALSE(st.StopAsked());
    };
    w.Tick(ETick::OnUiThread);
    EXPECT_EQ(st.Status(), EStatus::Tailing);
    EXPECT_EQ(w.log, (Log{"stop", "start", "ui tick", "ui tick"}));
}

TEST(TailingStateTest, TheAlwaysOnTopBoxDuringAPassKeepsTheStatus) {
    // The box's handler asks for a stop, then for the status it found.
    TTailingState st;
    WindowDriver w(st);
    w.Ask(ERequest::Stop);
    w.Ask(ERequest::Start);
    w.duringUiTick = [&] {
        const bool tailing = st.IsTailing();
        w.Ask(ERequest::Stop);
        w.Ask(tailing ? ERequest::Start : ERequest::Stop);
    };
    w.Tick(ETick::OnUiThread);
    EXPECT_EQ(st.Status(), EStatus::Tailing);
    // Outside a pass, the same handler runs both paths.
    const bool tailing = st.IsTailing();
    w.Ask(ERequest::Stop);
    w.Ask(tailing ? ERequest::Start : ERequest::Stop);
    EXPECT_EQ(st.Status(), EStatus::Tailing);
    EXPECT_EQ(w.log, (Log{"stop", "start", "ui tick", "ui tick", "stop", "start", "ui tick"}));
}

TEST(TailingStateTest, RequestsAskedForDuringAStopOfAStartChainUntilNoneIsLeft) {
    // During the stop a start is asked for, and during that start a stop: each runs in turn.
    TTailingState st;
    WindowDriver w(st);
    w.Ask(ERequest::Stop);
    w.Ask(ERequest::Start);
    w.duringStop = [&] { w.Ask(ERequest::Start); };
    w.duringStart = [&] { w.Ask(ERequest::Stop); };
    w.Ask(ERequest::Stop);
    EXPECT_EQ(st.Status(), EStatus::Stopped);
    EXPECT_EQ(w.log, (Log{"stop", "start", "ui tick", "stop", "start", "ui tick", "stop"}));
}

} // namespace
} // namespace wexlo
