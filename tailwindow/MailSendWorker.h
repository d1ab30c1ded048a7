// Sends the window's alert mail on a thread of its own, so that no read pass, stop or close
// waits for an SMTP server: one send at a time, each on a new thread, its outcome handed back
// to the thread that made the worker by a queued call.
//
// A send's thread owns everything it uses (the mail, its limits, its abort, the state it shares
// with the worker) and is never waited for: it ends with its send, also when the worker or the
// whole program is gone by then. What it hands back reaches the worker only while the worker
// still takes it; a send given up (GiveUp, or the worker's end) hands nothing back.
#pragma once

#include "engine/MailAlert.h"
#include "engine/MailSender.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace wexlo {

class TMailSendWorker {
public:
    // Receives the end of a send: Sent, or not with the reason (never the password).
    using TDoneFn = std::function<void(bool Sent, const QString& Error)>;
    // Receives the progress texts of a send (those of XSendTextMail), on the thread that made
    // the worker, from its event loop, in order and before Done; none once Done has run.
    using TProgressFn = std::function<void(const QString& Text)>;

    static inline const QString CancelledText = QStringLiteral("Sending was cancelled");

    // Make it on the UI thread; every function below is called there, and Done runs there,
    // from the event loop or from GiveUp, once per send begun.
    explicit TMailSendWorker(TDoneFn Done);
    // Gives up a send under way without waiting for it; Done is not called any more.
    ~TMailSendWorker();
    TMailSendWorker(const TMailSendWorker&) = delete;
    TMailSendWorker& operator=(const TMailSendWorker&) = delete;

    // The time-outs of the sends that begin later; the abort is each send's own.
    void SetSmtpOptions(const TSmtpOptions& Options);
    // Where the progress texts of the sends that begin later go; unset: nowhere.
    void SetProgress(TProgressFn Progress);

    // Begins sending Mail on a new thread and returns at once. False with the reason in *Error
    // when a send is under way or the system refuses a thread.
    bool Start(const TOutgoingMail& Mail, QString* Error);
    // A send is under way: its outcome has not reached Done yet.
    bool Busy() const { return FSend != nullptr; }
    // Gives up the send under way and returns at once: it is aborted (its connection is shut
    // down, so its thread ends without waiting for the server), its outcome is "Sending was
    // cancelled", handed to Done before returning, and nothing more of it arrives. Does nothing
    // when no send is under way.
    void GiveUp();

private:
    struct TShared;
    // Hands the outcome of send Generation to Done; nothing for an earlier send or one given
    // up.
    void Deliver(uint64_t Generation, bool Sent, const QString& Error);
    // Cuts the send under way off from this worker and aborts it.
    void Abandon();

    TDoneFn FDone;
    TProgressFn FProgress;
    TSmtpOptions FOptions;
    // What the send under way shares with its thread; null while none is.
    std::shared_ptr<TShared> FSend;
    // Counts the sends begun; a hand-over of an earlier send is ignored.
    uint64_t FGeneration = 0;
    // Receives the queued hand-overs; its end drops any hand-over still queued.
    std::unique_ptr<QObject> FContext;
};

} // namespace wexlo
