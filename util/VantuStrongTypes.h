// Integers that say what they count. A byte offset in a file, a number of bytes and a number of
// lines are all 64-bit integers, and an interface taking several of them in a row compiles with
// two of them swapped; as distinct types, a swapped pair does not compile.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace wexlo {

// An integer of one kind, named by Tag. It is built only explicitly from its representation
// (never from another kind, never from a floating-point value), read back with get(), and
// compared only with its own kind. It is as cheap as Rep: trivially copyable, of the same size.
//
// The arithmetic a kind allows comes from its tag:
// - a quantity (a tag without `difference`) adds to and subtracts from its own kind, negates,
//   scales by a plain number (*, / and % by Rep), and divides by its own kind into a plain number;
// - a position (a tag naming its quantity as `difference`) moves by its quantity
//   (position + quantity = position, position - quantity = position), and two positions differ
//   by a quantity (position - position = quantity). Positions never add to each other nor scale.
template <class Tag, class Rep = int64_t> class StrongInt {
public:
    using tag_type = Tag;
    using rep_type = Rep;

    constexpr StrongInt() noexcept = default;
    constexpr explicit StrongInt(Rep value) noexcept : value_(value) {}
    template <std::floating_point F> StrongInt(F) = delete;

    constexpr Rep get() const noexcept { return value_; }

    friend constexpr bool operator==(const StrongInt&, const StrongInt&) noexcept = default;
    friend constexpr auto operator<=>(const StrongInt&, const StrongInt&) noexcept = default;

private:
    Rep value_ = 0;
};

namespace strong_int_detail {
template <class T> struct IsStrongInt : std::false_type {};
template <class Tag, class Rep> struct IsStrongInt<StrongInt<Tag, Rep>> : std::true_type {};
} // namespace strong_int_detail

template <class T>
concept StrongPosition = strong_int_detail::IsStrongInt<T>::value && requires {
    typename T::tag_type::difference;
};
template <class T>
concept StrongQuantity = strong_int_detail::IsStrongInt<T>::value && !StrongPosition<T>;

// Quantities.
template <StrongQuantity Q> constexpr Q operator+(Q a, Q b) noexcept {
    return Q(a.get() + b.get());
}
template <StrongQuantity Q> constexpr Q operator-(Q a, Q b) noexcept {
    return Q(a.get() - b.get());
}
template <StrongQuantity Q> constexpr Q operator-(Q a) noexcept {
    return Q(-a.get());
}
template <StrongQuantity Q> constexpr Q operator*(Q a, typename Q::rep_type n) noexcept {
    return Q(a.get() * n);
}
template <StrongQuantity Q> constexpr Q operator*(typename Q::rep_type n, Q a) noexcept {
    return Q(n * a.get());
}
template <StrongQuantity Q> constexpr Q operator/(Q a, typename Q::rep_type n) noexcept {
    return Q(a.get() / n);
}
template <StrongQuantity Q> constexpr typename Q::rep_type operator/(Q a, Q b) noexcept {
    return a.get() / b.get();
}
template <StrongQuantity Q> constexpr Q operator%(Q a, typename Q::rep_type n) noexcept {
    return Q(a.get() % n);
}
template <StrongQuantity Q> constexpr Q& operator+=(Q& a, Q b) noexcept {
    return a = a + b;
}
template <StrongQuantity Q> constexpr Q& operator-=(Q& a, Q b) noexcept {
    return a = a - b;
}
template <StrongQuantity Q> constexpr Q& operator++(Q& a) noexcept {
    return a = Q(a.get() + 1);
}
template <StrongQuantity Q> constexpr Q operator++(Q& a, int) noexcept {
    const Q before = a;
    ++a;
    return before;
}
template <StrongQuantity Q> constexpr Q& operator--(Q& a) noexcept {
    return a = Q(a.get() - 1);
}
template <StrongQuantity Q> constexpr Q operator--(Q& a, int) noexcept {
    const Q before = a;
    --a;
    return before;
}

// Positions.
template <StrongPosition P>
constexpr P operator+(P p, typename P::tag_type::difference d) noexcept {
    return P(p.get() + d.get());
}
template <StrongPosition P>
constexpr P operator+(typename P::tag_type::difference d, P p) noexcept {
    return P(d.get() + p.get());
}
template <StrongPosition P>
constexpr P operator-(P p, typename P::tag_type::difference d) noexcept {
    return P(p.get() - d.get());
}
template <StrongPosition P>
constexpr typename P::tag_type::difference operator-(P a, P b) noexcept {
    return typename P::tag_type::difference(a.get() - b.get());
}
template <StrongPosition P>
constexpr P& operator+=(P& p, typename P::tag_type::difference d) noexcept {
    return p = p + d;
}
template <StrongPosition P>
constexpr P& operator-=(P& p, typename P::tag_type::difference d) noexcept {
    return p = p - d;
}

// Prints the plain number to any stream that prints Rep (test messages, logs).
template <class Stream, class Tag, class Rep>
auto operator<<(Stream& out, const StrongInt<Tag, Rep>& v) -> decltype(out << v.get()) {
    return out << v.get();
}

// A number of bytes: a size, a length, a distance between two byte offsets.
using ByteCount = StrongInt<struct ByteCountTag, int64_t>;

struct FileOffsetTag {
    using difference = ByteCount;
};
// A byte offset in a file (or in the stream of bytes standard input delivered), from its first
// byte at 0.
using FileOffset = StrongInt<FileOffsetTag, int64_t>;
// The offset of a file's first byte; kFileStart + size is the offset of its end.
inline constexpr FileOffset kFileStart{0};

// A number of lines.
using LineCount = StrongInt<struct LineCountTag, int64_t>;

struct LineIndexTag {
    using difference = LineCount;
};
// The index of a line in a list of lines (the kept lines, the view's), from its first at 0.
using LineIndex = StrongInt<LineIndexTag, int64_t>;
// The index of a list's first line; kFirstLine + size is the index just past its last.
inline constexpr LineIndex kFirstLine{0};

// A number of UTF-16 units of text, as QString counts them.
using UnitCount = StrongInt<struct UnitCountTag, int64_t>;

struct ColumnTag {
    using difference = UnitCount;
};
// A place within a line of text, in UTF-16 units from the line's start at 0.
using Column = StrongInt<ColumnTag, int64_t>;
// The column of a line's first unit; kLineStart + length is the column of its end.
inline constexpr Column kLineStart{0};

// The positions from first up to (not including) end, in order, one step of their quantity
// apart: `for (LineIndex i : PositionRange(kFirstLine, kFirstLine + count))`. Empty when end is
// not after first.
template <StrongPosition P> class PositionRange {
public:
    class iterator {
    public:
        using value_type = P;
        using difference_type = std::ptrdiff_t;

        constexpr iterator() noexcept = default;
        constexpr explicit iterator(P at) noexcept : at_(at) {}
        constexpr P operator*() const noexcept { return at_; }
        constexpr iterator& operator++() noexcept {
            at_ += typename P::tag_type::difference(1);
            return *this;
        }
        constexpr iterator operator++(int) noexcept {
            const iterator before = *this;
            ++*this;
            return before;
        }
        friend constexpr bool operator==(const iterator&, const iterator&) noexcept = default;

    private:
        P at_;
    };

    constexpr PositionRange(P first, P end) noexcept
        : first_(first), end_(end < first ? first : end) {}
    constexpr iterator begin() const noexcept { return iterator(first_); }
    constexpr iterator end() const noexcept { return iterator(end_); }
    constexpr bool empty() const noexcept { return first_ == end_; }

private:
    P first_;
    P end_;
};

} // namespace wexlo
