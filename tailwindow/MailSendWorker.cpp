#include "tailwindow/MailSendWorker.h"

#include <QMetaObject>

#include <system_error>

namespace wexlo {

TMailSendWorker::TMailSendWorker(TDoneFn Done)
    : FDone(std::move(Done)), FContext(std::make_unique<QObject>()) {
    // The transfer library is prepared here, on the UI thread, before any send thread exists.
    InitMailSender();
}

TMailSendWorker::~TMailSendWorker() {
    FAbort = true;
    if (FThread.joinable())
        FThread.join();
    FContext.reset();
}

void TMailSendWorker::SetSmtpOptions(const TSmtpOptions& Options) {
    FOptions = Options;
}

void TMailSendWorker::SetProgress(TProgressFn Progress) {
    FProgress = std::move(Progress);
}

bool TMailSendWorker::Start(const TOutgoingMail& Mail, QString* Error) {
    if (FThread.joinable()) {
        *Error = QStringLiteral("A mail is being sent already");
        return false;
    }
    FAbort = false;
    FOutcome.reset();
    const uint64_t generation = ++FGeneration;
    TSmtpOptions options = FOptions;
    options.Abort = &FAbort;
    TMailProgress progress;
    if (FProgress) {
        QObject* context = FContext.get();
        progress = [this, context, generation](const QString& text) {
            QMetaObject::invokeMethod(
                context,
                [this, generation, text] {
                    if (generation == FGeneration && FThread.joinable() && FProgress)
                        FProgress(text);
                },
                Qt::QueuedConnection);
        };
    }
    try {
        FThread = std::thread([this, Mail, options, generation, progress] {
            Outcome outcome;
            outcome.Sent = XSendTextMail(progress, Mail, &outcome.Error, options);
            FOutcome = std::move(outcome);
            QMetaObject::invokeMethod(
                FContext.get(), [this, generation] { Deliver(generation); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        *Error = QStringLiteral("Cannot start a thread to send the mail");
        return false;
    }
    return true;
}

void TMailSendWorker::AbortAndWait() {
    if (!FThread.joinable())
        return;
    FAbort = true;
    Deliver(FGeneration);
}

void TMailSendWorker::Deliver(uint64_t Generation) {
    if (Generation != FGeneration || !FThread.joinable())
        return;
    // The thread hands over as its last step: joining it waits for its return only.
    FThread.join();
    Outcome outcome = FOutcome.value_or(Outcome{});
    FOutcome.reset();
    if (FDone)
        FDone(outcome.Sent, outcome.Error);
}

} // namespace wexlo
