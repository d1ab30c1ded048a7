// Sends the window's alert mail on a thread of its own, so that no read pass, stop or close
// waits for an SMTP server: one send at a time, each on a new thread, its outcome handed back
// to the thread that made the worker by a queued call.
#pragma once

#include "engine/MailAlert.h"
#include "engine/MailSender.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace wexlo {

class TMailSendWorker {
public:
    // Receives the end of a send: Sent, or not with the reason (never the password).
    using TDoneFn = std::function<void(bool Sent, const QString& Error)>;
    // Receives the progress texts of a send (those of XSendTextMail), on the thread that made
    // the worker, from its event loop, in order and before Done; none once Done has run.
    using TProgressFn = std::function<void(const QString& Text)>;

    // Make it on the UI thread; every function below is called there, and Done runs there,
    // from the event loop or from AbortAndWait, once per send begun.
    explicit TMailSendWorker(TDoneFn Done);
    // Aborts a send under way and waits for its thread; its outcome is dropped, and Done is not
    // called any more.
    ~TMailSendWorker();
    TMailSendWorker(const TMailSendWorker&) = delete;
    TMailSendWorker& operator=(const TMailSendWorker&) = delete;

    // The time-outs of the sends that begin later; the abort flag is the worker's own.
    void SetSmtpOptions(const TSmtpOptions& Options);
    // Where the progress texts of the sends that begin later go; unset: nowhere.
    void SetProgress(TProgressFn Progress);

    // Begins sending Mail on a new thread and returns at once. False with the reason in *Error
    // when a send is under way or the system refuses a thread.
    bool Start(const TOutgoingMail& Mail, QString* Error);
    // A send is under way, or its outcome has not reached Done yet.
    bool Busy() const { return FThread.joinable(); }
    // Aborts a send under way and waits for its thread, which ends within about 100 ms of the
    // abort whatever the server does; then hands its outcome (a cancelled send fails with
    // "Sending was cancelled") to Done before returning. Does nothing when no send is under way.
    void AbortAndWait();

private:
    struct Outcome {
        bool Sent = false;
        QString Error;
    };
    // Joins the thread of send Generation and hands its outcome to Done; nothing for an
    // earlier send or one already handed over.
    void Deliver(uint64_t Generation);

    TDoneFn FDone;
    TProgressFn FProgress;
    TSmtpOptions FOptions;
    std::atomic<bool> FAbort{false};
    // Written by the send's thread before it hands over; read here only after joining it.
    std::optional<Outcome> FOutcome;
    // Counts the sends begun; a hand-over of an earlier send is ignored.
    uint64_t FGeneration = 0;
    // Receives the queued hand-overs; destroyed after the thread has been joined, which drops
    // any hand-over still queued.
    std::unique_ptr<QObject> FContext;
    std::thread FThread;
};

} // namespace wexlo
