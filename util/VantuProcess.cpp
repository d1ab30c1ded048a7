/*
 * Starts other programs from an argument list, either detached or under a QProcess that is waited
 * on, and hands documents, folders and URLs to a replaceable desktop opener. RunProcess and
 * ShellExecuteWait turn their text into a StartRequest, with the program found by ResolveProgram
 * and the arguments split by SplitCommandLine, and pass it to startProgram. A polling wait
 * processes events between reads and stops when the program ends or the application is quitting,
 * as seen by one QuitWatcher installed from the application's thread. A program still running when
 * the wait stops keeps running, and its QProcess is deleted after it reports finished.
 */
#include "util/VantuProcess.h"

#include "util/VantuStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <memory>

namespace wexlo {

namespace {

// Notices that the application was asked to quit, so that a polling wait stops waiting.
class QuitWatcher : public QObject {
public:
    using QObject::QObject;
    // Set by the Quit event filter or by aboutToQuit, and read only by applicationTerminating.
    bool quitting = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            quitting = true;
        // Returning false lets the Quit event go on to the application as usual; the filter only
        // observes it.
        return false;
    }
};

QPointer<QuitWatcher>& quitWatcher() {
    // The QPointer turns null if the application deletes the watcher, so a later watchForQuit can
    // install a new one.
    static QPointer<QuitWatcher> watcher;
    return watcher;
}

void watchForQuit() {
    QCoreApplication* app = QCoreApplication::instance();
    // The watcher lives with the application object, so only its thread may create it.
    if (!app || quitWatcher() || QThread::currentThread() != app->thread())
        return;
    auto* watcher = new QuitWatcher(app); // owned by the application object
    app->installEventFilter(watcher);
    // aboutToQuit also sets the flag, so either sign of quitting ends a polling wait.
    QObject::connect(app, &QCoreApplication::aboutToQuit, watcher,
                     [watcher] { watcher->quitting = true; });
    quitWatcher() = watcher;
}

bool applicationTerminating() {
    // A missing or closing application counts as terminating, so a polling wait then stops after
    // its first round.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return true;
    const QuitWatcher* watcher = quitWatcher();
    return watcher && watcher->quitting;
}

bool isBlankOrControl(QChar c) {
    // Only code points 0 to 32 separate; other Unicode blanks count as text.
    return c.unicode() <= 32;
}

// A URL as the desktop opens it: "scheme://..." or "mailto:...".
bool looksLikeUrl(const QString& text) {
    qsizetype i = 0;
    const auto isAsciiLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    if (text.isEmpty() || !isAsciiLetter(text[0]))
        return false;
    while (i < text.size() &&
           (isAsciiLetter(text[i]) || text[i].isDigit() || text[i] == QLatin1Char('+') ||
            text[i] == QLatin1Char('-') || text[i] == QLatin1Char('.')))
        ++i;
    if (i >= text.size() || text[i] != QLatin1Char(':'))
        return false;
    return text.mid(i + 1).startsWith(QLatin1String("//")) ||
           text.left(i).compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
}

bool xdgOpen(const QString& target) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments({target});
    process.setStandardInputFile(QProcess::nullDevice());
    // True means xdg-open was started, not that the target opened.
    return process.startDetached();
}

TDesktopOpener& desktopOpener() {
    // Static, so a replacement from SetDesktopOpener holds for every later call.
    static TDesktopOpener opener = xdgOpen;
    return opener;
}

uint32_t finishedCode(const QProcess& process) {
    // After a death by a signal QProcess reports the signal number as the exit code.
    if (process.exitStatus() == QProcess::CrashExit)
        return 128u + static_cast<uint32_t>(process.exitCode());
    // A normal exit keeps its low 8 bits, so 256 reads as 0.
    return static_cast<uint32_t>(process.exitCode()) & 0xFFu;
}

uint32_t currentCode(QProcess& process) {
    // A zero wait checks for an end without blocking; a program still running reads as
    // STILL_ACTIVE.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(0))
        return STILL_ACTIVE;
    return finishedCode(process);
}

// A pause that ends early when the program ends.
void pause(QProcess& process, int ms) {
    // With ms of 0 or less the loop only processes events between reads.
    if (ms > 0 && process.state() != QProcess::NotRunning)
        process.waitForFinished(ms);
}

// A program still running when the wait gives up keeps running; its QProcess goes when it ends.
void letRun(std::unique_ptr<QProcess> process) {
    // Releasing keeps the unique_ptr from destroying the QProcess, which would end the program;
    // deletion waits for finished instead.
    QProcess* p = process.release();
    QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
}

// With PauseFirst a program that ends during the pause is read in the same round; ReadFirst reads
// before events and the pause.
enum class PollOrder { ReadFirst, PauseFirst };

struct StartRequest {
    QString program;
    QStringList arguments;
    QString directory;
    bool wait = false;
    bool waitInfinite = false;
    int sleepMs = 0;
    PollOrder order = PollOrder::ReadFirst;
};

bool startProgram(const StartRequest& r, uint32_t& exitCode, TProcessInformation* info) {
    // A detached start leaves exitCode as it was; the process identifier fills both fields of
    // info.
    if (!r.wait) {
        QProcess process;
        process.setProgram(r.program);
        process.setArguments(r.arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        if (!r.directory.isEmpty())
            process.setWorkingDirectory(r.directory);
        qint64 pid = 0;
        if (!process.startDetached(&pid))
            return false;
        if (info)
            *info = TProcessInformation{pid, pid};
        return true;
    }

    auto process = std::make_unique<QProcess>();
    process->setProgram(r.program);
    process->setArguments(r.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    // Forwarded channels send the program's output to this program's own, so nothing collects in
    // the QProcess.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    if (!r.directory.isEmpty())
        process->setWorkingDirectory(r.directory);
    process->start();
    // No time limit on starting; on failure the QProcess is destroyed and exitCode is untouched.
    if (!process->waitForStarted(-1))
        return false;
    if (info)
        *info = TProcessInformation{process->processId(), process->processId()};

    if (r.waitInfinite) {
        // Blocks without processing events until the program ends.
        process->waitForFinished(-1);
        exitCode = finishedCode(*process);
        return true;
    }
    watchForQuit();
    for (;;) {
        if (r.order == PollOrder::ReadFirst) {
            exitCode = currentCode(*process);
            QCoreApplication::processEvents();
            pause(*process, r.sleepMs);
        } else {
            QCoreApplication::processEvents();
            pause(*process, r.sleepMs);
            exitCode = currentCode(*process);
        }
        if (exitCode != STILL_ACTIVE || applicationTerminating())
            break;
    }
    // Reached while running only when the loop stopped because the application is terminating.
    if (process->state() != QProcess::NotRunning)
        letRun(std::move(process));
    return true;
}

} // namespace

QString ResolveProgram(const QString& name) {
    if (name.isEmpty())
        return {};
    // A bare name is searched in PATH only; a name with '/' is checked against the current folder,
    // so "./tool" gives its absolute path if it is an executable file, and a folder gives empty.
    if (!name.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(name);
    const QFileInfo info(name);
    if (info.isFile() && info.isExecutable())
        return info.absoluteFilePath();
    return {};
}

// Example: a "b c" "" gives a, b c and an empty argument; "say ""hi""" gives say "hi".
QStringList SplitCommandLine(const QString& CommandLine) {
    QStringList args;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    const qsizetype n = CommandLine.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = CommandLine[i];
        if (quoted) {
            if (c != QLatin1Char('"')) {
                current += c;
            } else if (i + 1 < n && CommandLine[i + 1] == QLatin1Char('"')) {
                current += c;
                ++i;
            } else {
                quoted = false;
            }
        } else if (isBlankOrControl(c)) {
            if (inArgument)
                args.append(current);
            current.clear();
            inArgument = false;
        } else {
            // A quote can open mid-word: ab"c d" gives abc d as one argument.
            inArgument = true;
            if (c == QLatin1Char('"'))
                quoted = true;
            else
                current += c;
        }
    }
    if (inArgument)
        args.append(current);
    return args;
}

bool RunProcess(const QString& Command, int& ExitCode, bool Wait, bool WaitInfinite, int ShowCmd,
                TProcessInformation* ProcessInfo, int SleepMs) {
    Q_UNUSED(ShowCmd);
    QStringList words = SplitCommandLine(TrimCtl(Command));
    if (words.isEmpty())
        return false;
    StartRequest request;
    request.program = ResolveProgram(words.takeFirst());
    if (request.program.isEmpty())
        return false;
    request.arguments = words;
    request.wait = Wait;
    request.waitInfinite = WaitInfinite;
    request.sleepMs = SleepMs;
    request.order = PollOrder::ReadFirst;
    // Starting from ExitCode means a start without a wait writes back the caller's own value.
    uint32_t code = static_cast<uint32_t>(ExitCode);
    if (!startProgram(request, code, ProcessInfo))
        return false;
    ExitCode = static_cast<int>(code);
    return true;
}

bool ShellExecuteWait(const QString& FileName, const QString& Parameters, const QString& Directory,
                      bool Wait, uint32_t& ExitCode, int ShowCmd, int SleepMs, QObject* ParentWnd,
                      bool WaitInfinite) {
    Q_UNUSED(ShowCmd);
    Q_UNUSED(ParentWnd);
    if (FileName.isEmpty())
        return false;
    // A URL never goes to a program search; it goes straight to the opener below.
    if (!looksLikeUrl(FileName)) {
        StartRequest request;
        request.program = ResolveProgram(FileName);
        if (!request.program.isEmpty()) {
            request.arguments = SplitCommandLine(Parameters);
            request.directory = Directory;
            request.wait = Wait;
            request.waitInfinite = WaitInfinite;
            request.sleepMs = SleepMs;
            request.order = PollOrder::PauseFirst;
            return startProgram(request, ExitCode, nullptr);
        }
        // A name that is no executable but an existing file or folder goes to the opener as an
        // absolute path, never waited for.
        const QFileInfo info(FileName);
        if (!info.exists())
            return false;
        return desktopOpener()(info.absoluteFilePath());
    }
    return desktopOpener()(FileName);
}

bool ShellExecuteWait(const QString& FileName, const QString& Parameters, const QString& Directory,
                      bool Wait, int ShowCmd, int SleepMs, QObject* ParentWnd, bool WaitInfinite) {
    uint32_t ignored = 0;
    return ShellExecuteWait(FileName, Parameters, Directory, Wait, ignored, ShowCmd, SleepMs,
                            ParentWnd, WaitInfinite);
}

bool OpenWithDesktop(const QString& target) {
    if (target.isEmpty())
        return false;
    if (looksLikeUrl(target))
        return desktopOpener()(target);
    if (!QFileInfo::exists(target))
        return false;
    // Making the path absolute turns "-x" into a path under the current folder, so it cannot start
    // with '-'.
    return desktopOpener()(QDir::isRelativePath(target) ? QDir::current().absoluteFilePath(target)
                                                        : target);
}

void SetDesktopOpener(TDesktopOpener opener) {
    // An empty function restores xdgOpen.
    desktopOpener() = opener ? std::move(opener) : TDesktopOpener(xdgOpen);
}

} // namespace wexlo
