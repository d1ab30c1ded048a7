// The colour-painting view's paint costs, offscreen:
//   BM_PaintScreenPlain     one paint of a screen of 50 lines of 200 characters, colouring off
//                           (the plain control);
//   BM_PaintScreenColour    the same screen painted with the bench scheme (20 rules, 10 of them
//                           regular expressions);
//   BM_LongLinePlain        one 5 MB line without a break given to the view and painted once,
//                           colouring off;
//   BM_LongLineColour       the same with the bench scheme;
//   BM_LongLineRepaint      one more paint of that line's screen with the scheme (a caret
//                           blink, a scroll), after the layout is made;
//   BM_LongLineRepaintPlain the same, colouring off;
//   BM_LongLineStall        the longest time the event loop of a shown view is kept from
//                           turning while the view is given the 5 MB line as the tail routine
//                           gives it (scrolled to the last line), then scrolled to the line's
//                           last column, and painted each time, colouring off;
//   BM_LongLineStallColour  the same with the bench scheme.
//   BM_WrappedLineDrag      with word wrap, the 5 MB line's view moved by its scroll bar to
//                           another place inside the line and painted, colouring off;
//   BM_WrappedLineResize    the same view made narrower or wider (its rows wrapped again)
//                           and painted.
#include "bench/window/BenchScheme.h"
#include "tailwindow/TailWidgets.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace wexlo {
namespace {

QTemporaryDir* home = nullptr;

uint32_t seed() {
    const char* text = std::getenv("WEXLO_BENCH_SEED");
    return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 20240611u;
}

// A log line of exactly 200 characters.
QString logLine(QRandomGenerator& random, int i) {
    static const char* const levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
    QString line =
        QStringLiteral("2024-06-11 10:%1:%2 [worker-%3] %4 request %5 from 192.168.%6.%7 user=%8 "
                       "handled in %9ms by host%10 id=%11 path=/var/log/app%12.log")
            .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
            .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
            .arg(random.bounded(17))
            .arg(QLatin1String(levels[random.bounded(6)]))
            .arg(i)
            .arg(random.bounded(256))
            .arg(random.bounded(256))
            .arg(random.bounded(1000))
            .arg(random.bounded(500))
            .arg(random.bounded(9))
            .arg(random.generate(), 8, 16, QLatin1Char('0'))
            .arg(random.bounded(4));
    while (line.size() < 200)
        line += random.bounded(8) == 0 ? QStringLiteral(" failed") : QStringLiteral(" 0x1f ok");
    return line.left(200);
}

// A view showing 50 lines of 200 characters whole.
std::unique_ptr<TMemo> makeScreen() {
    auto view = std::make_unique<TMemo>();
    QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
    font.setStyleHint(QFont::TypeWriter);
    view->setFont(font);
    view->setLineWrapMode(TMemo::NoWrap);
    view->setReadOnly(true);
    const QFontMetrics metrics(font);
    const int frame = 2 * view->frameWidth();
    const int scrollBar = view->horizontalScrollBar()->sizeHint().height();
    view->resize(metrics.horizontalAdvance(QString(200, u'x')) + 40 + frame,
                 50 * metrics.lineSpacing() + 12 + frame + scrollBar);
    QRandomGenerator random(seed());
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << logLine(random, i);
    view->SetLines(TLineList(lines));
    view->show();
    view->verticalScrollBar()->setValue(1000);
    return view;
}

void paintOnce(TMemo& view, QImage& image) {
    view.viewport()->render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

void runScreen(benchmark::State& state, bool colour) {
    auto view = makeScreen();
    if (colour) {
        view->SetColorCoding(bench::LoadBenchScheme(home->path()));
        view->SetEnableColor(true);
    }
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    paintOnce(*view, image);
    const int shown = view->viewport()->height() / view->fontMetrics().lineSpacing();
    if (shown < 50)
        state.SkipWithError("fewer than 50 lines in view");
    for (auto _ : state)
        paintOnce(*view, image);
    state.counters["lines"] = shown;
}

void BM_PaintScreenPlain(benchmark::State& state) {
    runScreen(state, false);
}
BENCHMARK(BM_PaintScreenPlain)->Unit(benchmark::kMillisecond);

void BM_PaintScreenColour(benchmark::State& state) {
    runScreen(state, true);
}
BENCHMARK(BM_PaintScreenColour)->Unit(benchmark::kMillisecond);

// One line of 5 MB, no break.
QString longLine() {
    QRandomGenerator random(seed());
    QString line;
    line.reserve(5 * 1024 * 1024 + 200);
    for (int i = 0; line.size() < 5 * 1024 * 1024; ++i)
        line += logLine(random, i) + u' ';
    line.truncate(5 * 1024 * 1024);
    return line;
}

void runLongLine(benchmark::State& state, bool colour, bool repaintOnly) {
    const TLineList text{longLine()};
    auto view = makeScreen();
    if (colour) {
        view->SetColorCoding(bench::LoadBenchScheme(home->path()));
        view->SetEnableColor(true);
    }
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    if (repaintOnly) {
        view->SetLines(text);
        paintOnce(*view, image);
    }
    for (auto _ : state) {
        if (!repaintOnly) {
            state.PauseTiming();
            view->clear();
            state.ResumeTiming();
            view->SetLines(text);
        }
        paintOnce(*view, image);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(QtSize(text.chars())) * 2);
}

void BM_LongLinePlain(benchmark::State& state) {
    runLongLine(state, false, false);
}
BENCHMARK(BM_LongLinePlain)->Unit(benchmark::kMillisecond);

void BM_LongLineColour(benchmark::State& state) {
    runLongLine(state, true, false);
}
BENCHMARK(BM_LongLineColour)->Unit(benchmark::kMillisecond);

void BM_LongLineRepaint(benchmark::State& state) {
    runLongLine(state, true, true);
}
BENCHMARK(BM_LongLineRepaint)->Unit(benchmark::kMillisecond);

void BM_LongLineRepaintPlain(benchmark::State& state) {
    runLongLine(state, false, true);
}
BENCHMARK(BM_LongLineRepaintPlain)->Unit(benchmark::kMillisecond);

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop until paint counts more paints than before, and gives the longest time
// between two turns of the loop meanwhile (a timer of 0 ms fires at every turn).
double longestStallMs(const std::function<void()>& step, const PaintCounter& paint) {
    QEventLoop loop;
    QElapsedTimer clock;
    double longest = 0;
    const int before = paint.paints;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        if (paint.paints > before)
            loop.quit();
    });
    QTimer::singleShot(0, &loop, step);
    clock.start();
    turn.start();
    loop.exec();
    return longest;
}

void runStall(benchmark::State& state, bool colour) {
    const TLineList text{longLine()};
    auto view = makeScreen();
    if (colour) {
        view->SetColorCoding(bench::LoadBenchScheme(home->path()));
        view->SetEnableColor(true);
    }
    const PaintCounter paint(view->viewport());
    QScrollBar* vbar = view->verticalScrollBar();
    QScrollBar* hbar = view->horizontalScrollBar();
    for (auto _ : state) {
        view->clear();
        QCoreApplication::processEvents();
        // As the tail routine replaces the text: no repaint until it stands at the end.
        const double given = longestStallMs(
            [&] {
                view->setUpdatesEnabled(false);
                view->SetLines(text);
                vbar->setValue(vbar->maximum());
                view->setUpdatesEnabled(true);
            },
            paint);
        const double scrolled = longestStallMs([&] { hbar->setValue(hbar->maximum()); }, paint);
        state.SetIterationTime(std::max(given, scrolled) / 1e3);
        state.counters["given_ms"] = given;
        state.counters["scrolled_ms"] = scrolled;
    }
    if (hbar->value() == 0)
        state.SkipWithError("the view did not scroll");
}

void BM_LongLineStall(benchmark::State& state) {
    runStall(state, false);
}
BENCHMARK(BM_LongLineStall)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LongLineStallColour(benchmark::State& state) {
    runStall(state, true);
}
BENCHMARK(BM_LongLineStallColour)->UseManualTime()->Unit(benchmark::kMillisecond);

// The 5 MB line in a shown view with word wrap, its start painted.
std::unique_ptr<TMemo> makeWrapped(const TLineList& text) {
    auto view = makeScreen();
    view->setLineWrapMode(TMemo::WidgetWidth);
    view->SetLines(text);
    QCoreApplication::processEvents();
    return view;
}

void BM_WrappedLineDrag(benchmark::State& state) {
    const TLineList text{longLine()};
    auto view = makeWrapped(text);
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* vbar = view->verticalScrollBar();
    QRandomGenerator random(seed());
    for (auto _ : state) {
        vbar->setSliderDown(true);
        vbar->setSliderPosition(random.bounded(vbar->maximum() + 1));
        vbar->setSliderDown(false);
        paintOnce(*view, image);
    }
    if (vbar->maximum() == 0)
        state.SkipWithError("the bar does not reach into the line");
}
BENCHMARK(BM_WrappedLineDrag)->Unit(benchmark::kMillisecond);

void BM_WrappedLineResize(benchmark::State& state) {
    const TLineList text{longLine()};
    auto view = makeWrapped(text);
    QScrollBar* vbar = view->verticalScrollBar();
    vbar->setValue(vbar->maximum() / 2);
    const QSize size = view->size();
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        view->resize(size.width() - (narrow ? 200 : 0), size.height());
        QCoreApplication::processEvents();
        QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        paintOnce(*view, image);
    }
}
BENCHMARK(BM_WrappedLineResize)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wexlo

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir dir;
    wexlo::home = &dir;
    char* qtArgv[] = {argv[0], nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
