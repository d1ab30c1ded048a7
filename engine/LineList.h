// The lines that a pass keeps and that the view shows.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <initializer_list>
#include <memory>

namespace wexlo {

// A list of lines held in a few big blocks rather than in a string a line. A pass over a big
// window keeps hundreds of thousands of lines: as strings of their own they are as many small
// allocations, whose pages are faulted in one by one, and faulting in a page costs more than
// copying the line. Here the lines' text stands one line after the other in blocks that grow
// by doubling, the larger of them backed by huge pages (TBigBlock), and an index says where
// each line stands.
//
// Copies share the blocks, and a list that is changed while shared copies them first, so a
// copy costs nothing and may be read on another thread while its original is changed. A line
// is read as a view into the blocks: it stays valid while the list it came from is neither
// changed nor destroyed. Lines are kept as they are given, breaks included.
class TLineList {
public:
    TLineList() = default;
    explicit TLineList(const QStringList& lines);
    TLineList(std::initializer_list<QStringView> lines);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // Line i; 0 <= i < size().
    QStringView at(qsizetype i) const;
    QStringView operator[](qsizetype i) const { return at(i); }
    // The last line; the list must not be empty.
    QStringView last() const { return at(size() - 1); }
    // The lines' lengths summed, and the longest, in UTF-16 units.
    qsizetype chars() const;
    qsizetype longest() const;

    // Throws std::bad_alloc when the memory cannot be had; the list is then as it was.
    void append(QStringView line);
    void clear() { d_.reset(); }

    QStringList toStringList() const;
    QString join(QStringView separator) const;
    QString join(QChar separator) const { return join(QStringView(&separator, 1)); }

    class const_iterator {
    public:
        using value_type = QStringView;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        QStringView operator*() const { return list_->at(i_); }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

    private:
        friend class TLineList;
        const_iterator(const TLineList* list, qsizetype i) : list_(list), i_(i) {}
        const TLineList* list_ = nullptr;
        qsizetype i_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const TLineList& a, const TLineList& b);
    friend bool operator==(const TLineList& a, const QStringList& b);

private:
    struct Blocks;
    std::shared_ptr<Blocks> d_;
};

} // namespace wexlo
