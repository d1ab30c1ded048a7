/*
 * Answers the window's start and stop requests from a table indexed by status. It moves the status
 * and the tick slot through atomic loads, stores and one compare-exchange. Ask and TakePending
 * share the busy test: while busy, a request is stored as the pending one; once not busy, Carry
 * reads the row for the current status. The path reports move the status only from the statuses
 * they name.
 */
#include "engine/TailingState.h"

#include <array>
#include <cstddef>

namespace wexlo {

namespace {

using EStatus = TTailingState::EStatus;
using EAction = TTailingState::EAction;
using ERequest = TTailingState::ERequest;

struct TRequestMoves {
    EAction start;
    EAction stop;
};

// The request table of the header, one row per status, in the order of EStatus.
constexpr std::array<TRequestMoves, 5> kRequestMoves = {{
    /* Created  */ {EAction::RunStartPath, EAction::RunStopPath},
    /* Stopped  */ {EAction::RunStartPath, EAction::Nothing},
    /* Starting */ {EAction::Deferred, EAction::Deferred},
    /* Tailing  */ {EAction::Nothing, EAction::RunStopPath},
    /* Stopping */ {EAction::Deferred, EAction::Deferred},
}};

} // namespace

bool TTailingState::IsTailing() const {
    const EStatus s = Status();
    return s == EStatus::Starting || s == EStatus::Tailing;
}

bool TTailingState::Busy() const {
    const EStatus s = Status();
    // A tick on a worker does not make the state busy, so a request made during it is carried out
    // at once.
    return s == EStatus::Starting || s == EStatus::Stopping || Tick() == ETick::OnUiThread;
}

bool TTailingState::StopAsked() const {
    const EStatus s = Status();
    // A pending stop counts as asked already, before any path has moved the status.
    return s == EStatus::Stopping || s == EStatus::Stopped || Pending() == ERequest::Stop;
}

TTailingState::EAction TTailingState::Carry(ERequest request) const {
    // The row is indexed by the status's underlying value, so the rows must stay in EStatus order
    // with Created first; e.g. Tailing (3) gives {Nothing, RunStopPath}.
    const TRequestMoves& row = kRequestMoves[static_cast<std::size_t>(Status())];
    switch (request) {
    case ERequest::Start:
        return row.start;
    case ERequest::Stop:
        return row.stop;
    case ERequest::None:
        break;
    }
    // Reached for None, which has no column, and for any value outside the enum.
    return EAction::Nothing;
}

TTailingState::EAction TTailingState::Ask(ERequest request) {
    if (request == ERequest::None)
        return EAction::Nothing;
    // While busy, the request replaces whatever was pending: a start and then a stop leave only
    // the stop.
    if (Busy()) {
        pending_.store(request);
        return EAction::Deferred;
    }
    return Carry(request);
}

TTailingState::EAction TTailingState::TakePending() {
    if (Busy())
        return EAction::Nothing;
    // The pending request is cleared even when its row gives Nothing; e.g. a start pending while
    // the status is Tailing is dropped.
    return Carry(pending_.exchange(ERequest::None));
}

// from1 and from2 are the same for a move that has one source status.
bool TTailingState::Move(EStatus from1, EStatus from2, EStatus to) {
    const EStatus s = Status();
    if (s != from1 && s != from2)
        return false;
    status_.store(to);
    return true;
}

bool TTailingState::StartBegins() {
    return Move(EStatus::Created, EStatus::Stopped, EStatus::Starting);
}

bool TTailingState::StartEnds() {
    return Move(EStatus::Starting, EStatus::Starting, EStatus::Tailing);
}

bool TTailingState::StopBegins() {
    return Move(EStatus::Created, EStatus::Tailing, EStatus::Stopping);
}

bool TTailingState::StopEnds() {
    return Move(EStatus::Stopping, EStatus::Stopping, EStatus::Stopped);
}

TTailingState::EAction TTailingState::BeginTick(ETick where) {
    if (where == ETick::Idle)
        return EAction::Nothing;
    ETick idle = ETick::Idle;
    // tick_ becomes where only if it was Idle, so of two ticks asked for at once only one gets
    // RunTick; the other leaves the running tick as it is.
    return tick_.compare_exchange_strong(idle, where) ? EAction::RunTick : EAction::DropTick;
}

} // namespace wexlo
