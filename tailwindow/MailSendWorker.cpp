#include "tailwindow/MailSendWorker.h"

#include "tailwindow/SanitizerHandOver.h"

#include <QMetaObject>

#include <mutex>
#include <system_error>
#include <thread>

namespace wexlo {

// Shared by the worker and one send's thread; the last of the two to let go frees it.
struct TMailSendWorker::TShared {
    TSmtpAbort Abort;
    std::mutex Mutex;
    // Where the thread hands its progress and outcome; null once the worker no longer takes
    // them. A hand-over is posted while the lock is held, so the receiver cannot go meanwhile.
    QObject* Receiver = nullptr;

    // Runs Call on the receiver's thread, from its event loop, when the receiver still takes it.
    template <typename Fn> void Post(Fn&& Call) {
        std::lock_guard<std::mutex> lock(Mutex);
        // The lock orders this read after the worker's last write. The sanitizer run, which
        // leaves Qt's own calls unchecked, has been seen to miss the window's thread taking the
        // lock, so the order is also told to it.
        SanitizerAcquire(&Receiver);
        if (Receiver)
            QMetaObject::invokeMethod(Receiver, std::forward<Fn>(Call), Qt::QueuedConnection);
    }
};

TMailSendWorker::TMailSendWorker(TDoneFn Done)
    : FDone(std::move(Done)), FContext(std::make_unique<QObject>()) {
    // The transfer library is prepared here, on the UI thread, before any send thread exists.
    InitMailSender();
}

TMailSendWorker::~TMailSendWorker() {
    Abandon();
    FContext.reset();
}

void TMailSendWorker::SetSmtpOptions(const TSmtpOptions& Options) {
    FOptions = Options;
}

void TMailSendWorker::SetProgress(TProgressFn Progress) {
    FProgress = std::move(Progress);
}

bool TMailSendWorker::Start(const TOutgoingMail& Mail, QString* Error) {
    if (FSend) {
        *Error = QStringLiteral("A mail is being sent already");
        return false;
    }
    auto shared = std::make_shared<TShared>();
    shared->Receiver = FContext.get();
    const uint64_t generation = ++FGeneration;
    TSmtpOptions options = FOptions;
    TMailProgress progress;
    if (FProgress) {
        // The call posted runs only while the receiver lives, and the worker owns the receiver.
        progress = [this, shared, generation](const QString& text) {
            shared->Post([this, generation, text] {
                if (generation == FGeneration && FSend && FProgress)
                    FProgress(text);
            });
        };
    }
    try {
        std::thread([this, shared, Mail, options, generation, progress]() mutable {
            options.Abort = &shared->Abort;
            QString error;
            const bool sent = XSendTextMail(progress, Mail, &error, options);
            shared->Post([this, generation, sent, error] { Deliver(generation, sent, error); });
        }).detach();
    } catch (const std::system_error&) {
        *Error = QStringLiteral("Cannot start a thread to send the mail");
        return false;
    }
    FSend = std::move(shared);
    return true;
}

void TMailSendWorker::GiveUp() {
    if (!FSend)
        return;
    Abandon();
    if (FDone)
        FDone(false, CancelledText);
}

void TMailSendWorker::Abandon() {
    if (!FSend)
        return;
    {
        std::lock_guard<std::mutex> lock(FSend->Mutex);
        FSend->Receiver = nullptr;
        SanitizerRelease(&FSend->Receiver);
    }
    FSend->Abort.Abort();
    FSend.reset();
}

void TMailSendWorker::Deliver(uint64_t Generation, bool Sent, const QString& Error) {
    if (Generation != FGeneration || !FSend)
        return;
    FSend.reset();
    if (FDone)
        FDone(Sent, Error);
}

} // namespace wexlo
