// wexlo-pass [switches] FILE [window KB] [filter] [lines of context] [alert]
// Runs one read pass of the engine on FILE as the window would with those settings (UTF-8,
// lines of context before and after, the removed-lines markers off) and prints the kept lines,
// one a line. The alert line, when one is found, goes to standard error. Switches:
//   --kill-space --kill-blank-lines --invert-filter
//   --reverse-dns      with a resolver that knows no names ("?address?")
//   --line-by-line     cut every line even where the quick way applies
#include "engine/TailPass.h"

#include <QStringEncoder>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace wexlo;

namespace {

class NoNames : public IHostNames {
public:
    QString NameByIP(const QString&, bool) override { return QString(); }
    bool AnyName(const std::function<bool(const QString&)>&) override { return false; }
};

} // namespace

int main(int argc0, char** argv0) {
    TPassSettings s;
    const struct {
        const char* name;
        bool TPassSettings::*field;
    } switches[] = {{"--kill-space", &TPassSettings::killSpace},
                    {"--kill-blank-lines", &TPassSettings::killBlankLine},
                    {"--invert-filter", &TPassSettings::invertFilter},
                    {"--reverse-dns", &TPassSettings::reverseDNS},
                    {"--line-by-line", &TPassSettings::forceLineByLine}};
    std::vector<char*> args{argv0[0]};
    for (int i = 1; i < argc0; ++i) {
        bool known = false;
        for (const auto& sw : switches) {
            if (std::strcmp(argv0[i], sw.name) == 0) {
                s.*sw.field = true;
                known = true;
            }
        }
        if (!known && std::strncmp(argv0[i], "--", 2) == 0) {
            std::fprintf(stderr, "%s: unknown switch %s\n", argv0[0], argv0[i]);
            return 2;
        }
        if (!known) {
            args.push_back(argv0[i]);
        }
    }
    const int argc = static_cast<int>(args.size());
    char** argv = args.data();
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s [--kill-space] [--kill-blank-lines] [--invert-filter] "
                     "[--reverse-dns] [--line-by-line] FILE [window KB] [filter] "
                     "[lines of context] [alert]\n",
                     argv[0]);
        return 2;
    }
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
    NoNames names;
    const TPassResult r = engine.RunPass(s, nullptr, &names);
    if (r.outcome == TPassOutcome::NotFound || r.outcome == TPassOutcome::NoFileName) {
        std::fprintf(stderr, "%s: not found\n", argv[1]);
        return 1;
    }
    if (r.outcome == TPassOutcome::Failed) {
        std::fprintf(stderr, "%s\n", qPrintable(ExceptionInfoText(r.errorMessage)));
        return 1;
    }
    // The kept lines are UTF-8 already: copied into one buffer, written whenever it is full.
    std::vector<char> out(1 << 16);
    size_t used = 0;
    const auto flush = [&] {
        std::fwrite(out.data(), 1, used, stdout);
        used = 0;
    };
    for (LineIndex i : r.lines.indexes()) {
        const QByteArrayView bytes = r.lines.bytes(i);
        const size_t need = static_cast<size_t>(bytes.size()) + 1;
        if (out.size() - used < need) {
            flush();
            if (out.size() < need) {
                out.resize(need);
            }
        }
        std::memcpy(out.data() + used, bytes.data(), need - 1);
        used += need;
        out[used - 1] = '\n';
    }
    flush();
    if (!r.alarmline.isEmpty()) {
        std::fprintf(stderr, "alert: %s\n", r.alarmline.toUtf8().constData());
    }
    return 0;
}
