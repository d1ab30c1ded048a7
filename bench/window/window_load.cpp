// wexlo-window-load FILE LINES
// A user's start of a whole-file window, as one process: the main window (offscreen, 800 x 600,
// in a private home) follows FILE through a saved definition whose read buffer is 0 (the whole
// file), every other setting at its default (the worker thread among them). The process ends,
// with status 0, as soon as the view holds LINES lines and has painted its last; with status 1
// when the window shows an error instead. So the time to the last painted line is the
// process's own.
#include "platform/CommandLine.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "util/VantuLog.h"
#include "util/gui/VantuSysInfoGui.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace wexlo;

namespace {

// Checks the view once the event loop has finished each paint of it.
class PaintWatch : public QObject {
public:
    PaintWatch(TMemo* view, qsizetype lines, TFormTail* window)
        : view_(view), lines_(lines), window_(window) {
        view_->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { check(); });
        return false;
    }

private:
    void check() {
        const TLineList& lines = view_->Lines();
        if (QtSize(lines.size()) == lines_ &&
            view_->lastPaintedLine() == lines.endIndex() - LineCount(1)) {
            std::fflush(stdout);
            ::_exit(0);
        }
        const QString info =
            window_->findChild<TStatusPane*>(QStringLiteral("RzStatusPaneINFO"))->text();
        if (info.startsWith(QStringLiteral("Exception"))) {
            std::fprintf(stderr, "%s\n", qPrintable(info));
            ::_exit(1);
        }
    }

    TMemo* view_;
    qsizetype lines_;
    TFormTail* window_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE LINES\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    QDir().mkpath(home.path() + "/.config/wexlo");
    {
        QFile ini(home.path() + "/.config/wexlo/wexlo.ini");
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write("[\\Software\\Korvane\\KRVTail\\files]\nPath0=" + QByteArray(argv[1]) +
                      "\nBufferkoVal0=0\n") < 0)
            return 2;
    }
    SetProcessArguments({QStringLiteral("/usr/bin/wexlo")});
    InitProgramInfo();
    char* qtArgv[] = {argv[0], nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    TFormTail window;
    window.resize(800, 600);
    window.show();
    auto* view = window.findChild<TMemo*>(QStringLiteral("MemoTailColor"));
    PaintWatch watch(view, std::atoll(argv[2]), &window);
    window.findChild<QLineEdit*>(QStringLiteral("EditComboBox"))
        ->setText(QString::fromLocal8Bit(argv[1]));
    window.SetTailStatus(tsStart);

    return app.exec();
}
