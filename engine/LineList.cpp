#include "engine/LineList.h"

#include "engine/TailBigBlock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace wexlo {

namespace {

// Where a line's text stands.
struct Span {
    const char16_t* text;
    qsizetype size;
};

// Text blocks double from the first size up to the largest, in UTF-16 units; a longer line
// has a block of its own.
constexpr qsizetype kFirstTextBlock = 1024;
constexpr qsizetype kLargestTextBlock = qsizetype{4} << 20;
constexpr qsizetype kFirstIndex = 64;

} // namespace

struct TLineList::Blocks {
    // The text blocks; a line's text never spans two.
    std::vector<std::unique_ptr<TBigBlock>> text;
    char16_t* free = nullptr; // where the next line's text goes in the last block
    qsizetype freeLeft = 0;
    TBigBlock index; // a Span a line
    qsizetype count = 0;
    qsizetype chars = 0;
    qsizetype longest = 0;

    const Span* spans() const { return static_cast<const Span*>(index.data()); }

    void append(QStringView line) {
        const qsizetype n = line.size();
        if (count == static_cast<qsizetype>(index.capacity() / sizeof(Span))) {
            const size_t want = static_cast<size_t>(std::max(kFirstIndex, count * 2));
            if (index.Grow(static_cast<size_t>(count) * sizeof(Span), want * sizeof(Span)) ==
                nullptr) {
                throw std::bad_alloc();
            }
        }
        if (n > freeLeft) {
            const qsizetype last =
                text.empty() ? 0 : static_cast<qsizetype>(text.back()->capacity() / 2);
            const qsizetype units =
                std::max(n, std::clamp(last * 2, kFirstTextBlock, kLargestTextBlock));
            auto block = std::make_unique<TBigBlock>();
            if (block->Reserve(static_cast<size_t>(units) * sizeof(char16_t)) == nullptr) {
                throw std::bad_alloc();
            }
            text.push_back(std::move(block));
            free = static_cast<char16_t*>(text.back()->data());
            freeLeft = static_cast<qsizetype>(text.back()->capacity() / sizeof(char16_t));
        }
        if (n > 0) {
            std::memcpy(free, line.utf16(), static_cast<size_t>(n) * sizeof(char16_t));
        }
        static_cast<Span*>(index.data())[count] = {free, n};
        free += n;
        freeLeft -= n;
        ++count;
        chars += n;
        longest = std::max(longest, n);
    }
};

TLineList::TLineList(const QStringList& lines) {
    for (const QString& line : lines) {
        append(line);
    }
}

TLineList::TLineList(std::initializer_list<QStringView> lines) {
    for (QStringView line : lines) {
        append(line);
    }
}

qsizetype TLineList::size() const {
    return d_ ? d_->count : 0;
}

QStringView TLineList::at(qsizetype i) const {
    Q_ASSERT(i >= 0 && i < size());
    const Span& span = d_->spans()[i];
    return QStringView(span.text, span.size);
}

qsizetype TLineList::chars() const {
    return d_ ? d_->chars : 0;
}

qsizetype TLineList::longest() const {
    return d_ ? d_->longest : 0;
}

void TLineList::append(QStringView line) {
    if (!d_) {
        d_ = std::make_shared<Blocks>();
    } else if (d_.use_count() > 1) {
        // Shared: the change goes to a copy of its own.
        auto copy = std::make_shared<Blocks>();
        for (QStringView kept : *this) {
            copy->append(kept);
        }
        d_ = std::move(copy);
    }
    d_->append(line);
}

QStringList TLineList::toStringList() const {
    QStringList out;
    out.reserve(size());
    for (QStringView line : *this) {
        out.append(line.toString());
    }
    return out;
}

QString TLineList::join(QStringView separator) const {
    QString out;
    out.reserve(chars() + std::max<qsizetype>(0, size() - 1) * separator.size());
    for (qsizetype i = 0; i < size(); ++i) {
        if (i > 0) {
            out.append(separator);
        }
        out.append(at(i));
    }
    return out;
}

bool operator==(const TLineList& a, const TLineList& b) {
    if (a.d_ == b.d_) {
        return true;
    }
    if (a.size() != b.size() || a.chars() != b.chars()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i)) {
            return false;
        }
    }
    return true;
}

bool operator==(const TLineList& a, const QStringList& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i)) {
            return false;
        }
    }
    return true;
}

} // namespace wexlo
