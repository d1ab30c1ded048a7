#include "engine/TailCut.h"

#include "util/VantuRegex.h"
#include "util/VantuReverseDns.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"

#include <algorithm>
#include <vector>

namespace wexlo {

QString TReverseDNSNames::NameByIP(const QString& address, bool returnLocalhost) {
    return cache_.GetNameByIP(address, returnLocalhost);
}

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool startsToken(QChar before) {
    return before == u' ' || before == u'/' || before == u':' || before == u'=' || before == u'@' ||
           before == u'[';
}

// Ends that a blank line may not hold: only U+0020 counts as blank.
bool onlySpaces(const QString& line) {
    return IsBlank(line);
}

bool hasMoreThanControls(const QString& line) {
    return std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() > 32; });
}

} // namespace

namespace {

// True when the line holds a digit, a dot and a digit in a row: no address without one.
bool mayHoldIPv4(const QString& line) {
    const qsizetype n = line.size();
    for (qsizetype d = line.indexOf(u'.', 1); d >= 0 && d + 1 < n; d = line.indexOf(u'.', d + 1)) {
        if (isDigit(line[d - 1]) && isDigit(line[d + 1])) {
            return true;
        }
    }
    return false;
}

} // namespace

QString RewriteIPv4(const QString& line, IHostNames& names) {
    if (!mayHoldIPv4(line)) {
        return line;
    }
    // The addresses are found from right to left on the line as given (a replacement never
    // changes what lies to its left), then the line is built once.
    struct Replacement {
        qsizetype start;
        qsizetype end;
        QString text;
    };
    std::vector<Replacement> found;
    const qsizetype n = line.size();
    for (qsizetype p = n - 7; p >= 0; --p) {
        if (p > 0 && !startsToken(line[p - 1])) {
            continue;
        }
        if (!isDigit(line[p]) || p + 1 >= n || !(isDigit(line[p + 1]) || line[p + 1] == u'.')) {
            continue;
        }
        qsizetype end = p;
        while (end < n && (isDigit(line[end]) || line[end] == u'.')) {
            ++end;
        }
        if (end - p > 15) {
            continue;
        }
        const QString token = line.mid(p, end - p);
        if (token.startsWith(QLatin1String("255")) || IsNotIPv4(token)) {
            continue;
        }
        const QString name = names.NameByIP(token, true);
        found.push_back({p, end, name.isEmpty() ? u'?' + token + u'?' : u'[' + name + u']'});
    }
    if (found.empty()) {
        return line;
    }
    QString out;
    qsizetype size = n;
    for (const Replacement& r : found) {
        size += r.text.size() - (r.end - r.start);
    }
    out.reserve(size);
    qsizetype at = 0;
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        out.append(QStringView(line).mid(at, it->start - at));
        out.append(it->text);
        at = it->end;
    }
    out.append(QStringView(line).mid(at));
    return out;
}

TPatternCache::TPatternCache() = default;
TPatternCache::~TPatternCache() = default;

TXRegex* TPatternCache::Get(const QString& pattern) {
    if (compiles_ > 0 && pattern == pattern_) {
        return valid_ ? regex_.get() : nullptr;
    }
    pattern_ = pattern;
    regex_.reset();
    bytes_.reset();
    bytesTried_ = false;
    error_.clear();
    valid_ = false;
    ++compiles_;
    if (pattern.isEmpty()) {
        return nullptr;
    }
    try {
        regex_ = std::make_unique<TXRegex>(pattern);
        valid_ = true;
    } catch (const Exception& e) {
        error_ = e.message();
    }
    return regex_.get();
}

TByteRegex* TPatternCache::Bytes() {
    if (!bytesTried_ && valid_) {
        bytesTried_ = true;
        try {
            bytes_ = std::make_unique<TByteRegex>(pattern_);
        } catch (const Exception&) {
            bytes_.reset();
        }
    }
    return bytes_.get();
}

QString RemovedLinesMarker(LineCount hidden) {
    return QStringLiteral("... (") + QString::number(hidden.get()) + u')';
}

TLineProcessor::TLineProcessor(const TCutSettings& settings, TXRegex* filter, TXRegex* alert,
                               IHostNames* names)
    : s_(settings), filter_(filter), alert_(alert), names_(names) {}

void TLineProcessor::SkipRejected(LineCount count) {
    if (count <= LineCount{0}) {
        return;
    }
    nbline += count;
    nbfiltre += count;
    historyCount_ += count.get();
    history_.clear();
}

void TLineProcessor::show(const QString& line, int64_t lineEnd) {
    display.append(line);
    lastKeptEnd = lineEnd;
    if (s_.alertOn && alert_ != nullptr) {
        const bool matched = alert_->Matches(line);
        if (!alert_->lastHitLimit() && matched != s_.invertAlert) {
            alarmline = line;
        }
    }
}

bool TLineProcessor::TakesEncodedLines() const {
    return (s_.fileType == txUTF8 || s_.fileType == txAnsiOrByte) &&
           !(s_.reverseDNS && names_ != nullptr) &&
           !(s_.filterOn && s_.filterPattern && filter_ != nullptr);
}

void TLineProcessor::ProcessEncodedLine(QByteArrayView bytes, qsizetype units, int64_t lineEnd) {
    ++nbline;
    if (s_.killBlankLine &&
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' '; })) {
        return;
    }
    if (s_.filterOn) {
        afterLeft_ = s_.after;
    }
    display.appendEncoded(bytes, units);
    lastKeptEnd = lineEnd;
    if (s_.alertOn && alert_ != nullptr) {
        const QString line = display.last();
        const bool matched = alert_->Matches(line);
        if (!alert_->lastHitLimit() && matched != s_.invertAlert) {
            alarmline = line;
        }
    }
}

void TLineProcessor::ProcessLine(QString line, int64_t lineEnd) {
    ++nbline;
    if (s_.killBlankLine && onlySpaces(line)) {
        return;
    }
    if (!line.isEmpty() && s_.fileType == txOEMOrByte) {
        line = OemToText(line);
    }
    if (s_.reverseDNS && names_ != nullptr) {
        line = RewriteIPv4(line, *names_);
    }
    bool rejected = false;
    if (s_.filterOn && s_.filterPattern && filter_ != nullptr) {
        const bool matched = filter_->Matches(line);
        // A match that gave up at a limit is an error of the match: the line stays.
        rejected = !filter_->lastHitLimit() && matched == s_.invertFilter;
    }
    if (rejected) {
        ++nbfiltre;
        if (afterLeft_ == 0) {
            ++historyCount_;
            if (s_.before > 0) {
                history_.push_back(std::move(line));
                if (history_.size() > static_cast<size_t>(s_.before)) {
                    history_.pop_front();
                }
            }
            return;
        }
    }
    if (historyCount_ > 0) {
        const int64_t hidden = historyCount_ - s_.before;
        if (hidden > 0 && s_.showRemLineInfo) {
            display.append(RemovedLinesMarker(LineCount{hidden}));
        }
        for (const QString& previous : history_) {
            display.append(previous);
        }
        history_.clear();
        historyCount_ = 0;
    }
    if (s_.filterOn) {
        afterLeft_ = rejected ? std::max(0, afterLeft_ - 1) : s_.after;
    }
    show(line, lineEnd);
}

void AppendCleanText(QString& current, const char16_t* text, int64_t n, bool killSpace) {
    // NUL is dropped; with Kill space a tab becomes a blank and a run of blanks one.
    const qsizetype base = current.size();
    current.resize(base + n);
    char16_t* out = reinterpret_cast<char16_t*>(current.data());
    qsizetype kept = base;
    for (int64_t k = 0; k < n; ++k) {
        char16_t c = text[k];
        if (c == 0) {
            continue;
        }
        if (killSpace && c == 9) {
            c = 32;
        }
        if (killSpace && c == 32 && kept > 0 && out[kept - 1] == 32) {
            continue;
        }
        out[kept++] = c;
    }
    current.truncate(kept);
}

void CutText(const char16_t* text, int64_t length, bool killSpace, TLineProcessor& processor,
             const TProgressFn& progress) {
    int64_t step = length / 10;
    if (step > 1000000) {
        step /= 2;
    }
    int64_t mark = step;
    QString current;
    int64_t i = 0;
    while (i < length) {
        // The line's text up to its break, or up to the next progress mark.
        const int64_t stop = std::min(length, mark > i ? mark : length);
        int64_t j = i;
        bool plain = true;
        while (j < stop) {
            const char16_t c = text[j];
            if (c == 10 || c == 13) {
                break;
            }
            plain = plain && c != 0 && !(killSpace && (c == 9 || c == 32));
            ++j;
        }
        if (plain) {
            current.append(QStringView(text + i, j - i));
        } else {
            AppendCleanText(current, text + i, j - i, killSpace);
        }
        i = j;
        if (i < length && (text[i] == 10 || text[i] == 13)) {
            processor.ProcessLine(current, i);
            current.clear();
            const char16_t partner = text[i] == 10 ? 13 : 10;
            if (i + 1 < length && text[i + 1] == partner) {
                ++i;
            }
            ++i;
        }
        if (i >= mark) {
            if (progress) {
                progress(i * 100 / length);
            }
            while (mark <= i) {
                mark += std::max<int64_t>(1, step);
            }
        }
    }
    if (hasMoreThanControls(current)) {
        processor.ProcessLine(current, length);
    }
}

} // namespace wexlo
