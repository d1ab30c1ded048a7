// wexlo-pass FILE [window KB] [filter] [lines of context] [alert]
// Runs one read pass of the engine on FILE as the window would with those settings (UTF-8,
// lines of context before and after, the removed-lines markers off) and prints the kept lines,
// one a line. The alert line, when one is found, goes to standard error.
#include "tailwindow/engine/TailPass.h"

#include <QCoreApplication>

#include <cstdio>

using namespace wexlo;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [window KB] [filter] [lines of context] [alert]\n",
                     argv[0]);
        return 2;
    }
    TPassSettings s;
    s.fileName = QString::fromLocal8Bit(argv[1]);
    s.fileType = txUTF8;
    s.windowBytes = WindowBytesFromKB(argc > 2 ? std::atoll(argv[2]) : 50);
    if (argc > 3 && argv[3][0] != '\0') {
        s.filterOn = true;
        s.filterPattern = QString::fromLocal8Bit(argv[3]).trimmed();
    }
    const TContextLines context = ContextFromBAMode(3, argc > 4 ? std::atoi(argv[4]) : 0);
    s.linesBefore = context.before;
    s.linesAfter = context.after;
    if (argc > 5 && argv[5][0] != '\0') {
        s.alertOn = true;
        s.alertPattern = QString::fromLocal8Bit(argv[5]);
    }
    TTailEngine engine;
    const TPassResult r = engine.RunPass(s);
    if (r.outcome == TPassOutcome::NotFound || r.outcome == TPassOutcome::NoFileName) {
        std::fprintf(stderr, "%s: not found\n", argv[1]);
        return 1;
    }
    if (r.outcome == TPassOutcome::Failed) {
        std::fprintf(stderr, "%s\n", qPrintable(ExceptionInfoText(r.errorMessage)));
        return 1;
    }
    QByteArray out;
    for (const QString& line : r.lines) {
        out += line.toUtf8();
        out += '\n';
    }
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    if (!r.alarmline.isEmpty()) {
        std::fprintf(stderr, "alert: %s\n", r.alarmline.toUtf8().constData());
    }
    return 0;
}
