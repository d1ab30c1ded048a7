// Program entry: keeps the arguments, fills the program-information record, makes the one main
// window with its dialogs and runs the event loop until the window ends the application. The
// entry stands above every library of the program, so it may include any of them.
#include "app/PaintReport.h"
#include "dialogs/StandardWindowDialogs.h"
#include "platform/CommandLine.h"
#include "platform/SignalWatcher.h"
#include "platform/TestPoint.h"
#include "tailwindow/ProgramIcon.h"
#include "tailwindow/fTail.h"
#include "util/VantuLog.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    wexlo::SetProcessArguments(arguments);
    wexlo::InitProgramInfo();

    // Qt sees only the program's name: options such as -platform or -display in the user's
    // arguments stay the program's own (the platform comes from QT_QPA_PLATFORM).
    QByteArray programName = argc > 0 ? QByteArray(argv[0]) : QByteArrayLiteral("wexlo");
    char* qtArgv[] = {programName.data(), nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Wexlo"));
    // Every window of the program shows its icon; a Wayland desktop finds it, and the program's
    // name, through the installed desktop entry wexlo.desktop.
    QApplication::setWindowIcon(wexlo::ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("wexlo"));
    // The main window ends the application itself when it is closed.
    QApplication::setQuitOnLastWindowClosed(false);

    int result = 0;
    {
        // SIGTERM and SIGINT are taken from here on, to the process's end; one that comes while
        // the window is being made is held by the watcher until the window can take it.
        wexlo::SignalWatcher watcher;
        watcher.keepHandlersAtEnd();
        wexlo::TFormTail window;
        window.SetDialogs(std::make_unique<wexlo::TStandardWindowDialogs>());
        wexlo::ReportPaintedLastLines(window);
        // SIGTERM and SIGINT close the window as its close button does, and the shutdown then
        // waits for nobody: what it would show goes to standard error. A signal held during
        // start-up closes it inside connect(), so the window is then neither shown nor run. When
        // start-up itself asked to end, the window's close handling must not run at all.
        if (!window.TerminateRequested())
            QObject::connect(&watcher, &wexlo::SignalWatcher::terminationRequested, &window,
                             [&window](int signalNumber) { window.CloseForSignal(signalNumber); });
        if (!window.TerminateRequested()) {
            window.show();
            QTimer::singleShot(0, [] { wexlo::PassTestPoint(QStringLiteral("running")); });
            result = app.exec();
        }
    }
    // The window has saved everything and the watcher is gone; its handlers still take the
    // signals that come until the process has ended.
    wexlo::PassTestPoint(QStringLiteral("ended"));
    return result;
}
