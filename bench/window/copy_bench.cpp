// What copying a huge selection of the view costs, offscreen: a view of generated lines (the
// megabytes asked for, lines of about 100 bytes), all selected, then copied; the copy's time and
// the peak resident memory it adds, then what a program pasting it is served (the text/plain
// bytes, as the X11 clipboard hands them over) and that step's time. The copy's time runs until
// the text is on the clipboard; the UI thread's part of it is the copy's call and the longest
// stretch its event loop then did not turn.
//   wexlo-copy-bench MB now      the view's copy (UTF-8 bytes built once from the lines, on a
//                                worker thread for a large selection)
//   wexlo-copy-bench MB before   the text built as a UTF-16 QString line by line and given to
//                                QClipboard::setText, as the view copied before
// Run each in its own process, so that the peak is its own.
#include "tailwindow/TailWidgets.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The resident memory now and its peak, in MB (VmRSS, VmHWM).
double statusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return -1;
}

// The peak starts again from the memory resident now.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The text of the lines as the view built it before: each line decoded whole, then appended.
QString textBefore(const wexlo::TLineList& lines) {
    QString out;
    out.reserve(wexlo::QtSize(lines.chars()) + wexlo::QtSize(lines.size()) - 1);
    for (wexlo::LineIndex i : lines.indexes()) {
        out.append(lines.at(i));
        if (i + wexlo::LineCount(1) < lines.endIndex())
            out.append(u'\n');
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "now") != 0 && std::strcmp(argv[2], "before") != 0)) {
        std::fprintf(stderr, "usage: %s MB now|before\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int64_t bytes = std::atoll(argv[1]) * 1024 * 1024;
    const bool now = std::strcmp(argv[2], "now") == 0;

    wexlo::TLineList lines;
    QByteArray line;
    for (int64_t i = 0, made = 0; made < bytes; ++i) {
        line = "2026-12-16 10:00:00.123 INFO [worker-" + QByteArray::number(i % 16) + "] request " +
               QByteArray::number(i) + " handled in " + QByteArray::number(i % 997) +
               " ms by the upstream service at 10.1.2.3";
        lines.appendEncoded(line, wexlo::UnitCount(line.size()));
        made += line.size() + 1;
    }
    wexlo::TMemo view;
    view.resize(800, 600);
    view.SetLines(lines);
    view.selectAll();
    const double before = statusMb("VmRSS:");
    resetPeak();

    // The UI thread is blocked for the copy's call, and then for the longest gap between two
    // turns of its event loop (a timer that fires as often as it can) until the text is on the
    // clipboard.
    QElapsedTimer timer;
    timer.start();
    if (now)
        view.copy();
    else
        QGuiApplication::clipboard()->setText(textBefore(view.Lines()));
    const qint64 callUs = timer.nsecsElapsed() / 1000;
    qint64 longestGapUs = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longestGapUs = std::max(longestGapUs, gap.nsecsElapsed() / 1000);
        gap.restart();
    });
    turns.start(0);
    while (view.CopyInFlight())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    longestGapUs = std::max(longestGapUs, gap.nsecsElapsed() / 1000);
    turns.stop();
    const qint64 copyMs = timer.elapsed();
    const double copyPeak = statusMb("VmHWM:");
    const double held = statusMb("VmRSS:");

    resetPeak();
    timer.restart();
    const QByteArray served = QGuiApplication::clipboard()->mimeData()->data("text/plain");
    const qint64 serveMs = timer.elapsed();
    const double servePeak = statusMb("VmHWM:");

    std::printf("%s: view %.0f MB of text, %lld lines; resident %.0f MB before the copy\n", argv[2],
                static_cast<double>(lines.textBytes().get()) / 1048576.0,
                static_cast<long long>(wexlo::QtSize(lines.size())), before);
    std::printf("  copy   %6lld ms, peak %6.0f MB (+%.0f), held after %6.0f MB (+%.0f)\n",
                static_cast<long long>(copyMs), copyPeak, copyPeak - before, held, held - before);
    std::printf("  UI thread blocked: %lld us in the copy's call, then %lld us at most at a time\n",
                static_cast<long long>(callUs), static_cast<long long>(longestGapUs));
    std::printf("  paste  %6lld ms, peak %6.0f MB (+%.0f), %lld bytes served\n",
                static_cast<long long>(serveMs), servePeak, servePeak - held,
                static_cast<long long>(served.size()));
    return 0;
}
