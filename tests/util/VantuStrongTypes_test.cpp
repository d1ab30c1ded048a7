/*
 * Checks, mostly at compile time, that the strong integer wrappers FileOffset, ByteCount and
 * LineCount take no more room than an int64_t, can be built only explicitly from a plain integer,
 * and allow just the arithmetic that keeps the kinds apart. Small concepts test whether an
 * expression compiles, so static_asserts can prove that an operation is refused without breaking
 * the build. The run-time tests then check the values these operations give, the increment forms,
 * ordering and stream output.
 */
#include "util/VantuStrongTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <type_traits>

namespace wexlo {
namespace {

// Which expressions of two kinds compile.
template <class A, class B>
concept Addable = requires(A a, B b) {
    // Each concept holds only when the expression is well formed for the two types, so a negated
    // static_assert below passes when the operation is refused instead of failing to compile.
    a + b;
};
template <class A, class B>
concept Subtractable = requires(A a, B b) {
    a - b;
};
template <class A, class B>
concept Multipliable = requires(A a, B b) {
    a* b;
};
template <class A, class B>
concept Comparable = requires(A a, B b) {
    a < b;
};
template <class A, class B>
concept EqualityComparable = requires(A a, B b) {
    a == b;
};
template <class A, class B>
concept AddAssignable = requires(A a, B b) {
    a += b;
};

// The wrappers cost nothing.
static_assert(sizeof(FileOffset) == sizeof(int64_t));
static_assert(sizeof(ByteCount) == sizeof(int64_t));
static_assert(std::is_trivially_copyable_v<FileOffset>);
static_assert(std::is_trivially_copyable_v<ByteCount>);
static_assert(std::is_trivially_copyable_v<LineCount>);

// Built only explicitly, and never from another kind or a floating-point value.
static_assert(!std::is_convertible_v<int64_t, FileOffset>);
static_assert(!std::is_convertible_v<int, ByteCount>);
static_assert(!std::is_convertible_v<FileOffset, int64_t>);
static_assert(!std::is_constructible_v<FileOffset, ByteCount>);
static_assert(!std::is_constructible_v<ByteCount, FileOffset>);
static_assert(!std::is_constructible_v<LineCount, ByteCount>);
static_assert(!std::is_constructible_v<ByteCount, double>);
static_assert(std::is_constructible_v<FileOffset, int64_t>);

// The arithmetic that means something, with the kind it gives.
static_assert(std::is_same_v<decltype(FileOffset{} + ByteCount{}), FileOffset>);
static_assert(std::is_same_v<decltype(ByteCount{} + FileOffset{}), FileOffset>);
static_assert(std::is_same_v<decltype(FileOffset{} - ByteCount{}), FileOffset>);
static_assert(std::is_same_v<decltype(FileOffset{} - FileOffset{}), ByteCount>);
static_assert(std::is_same_v<decltype(ByteCount{} + ByteCount{}), ByteCount>);
static_assert(std::is_same_v<decltype(ByteCount{} * 3), ByteCount>);
static_assert(std::is_same_v<decltype(ByteCount{} / ByteCount{1}), int64_t>);
static_assert(std::is_same_v<decltype(LineCount{} + LineCount{}), LineCount>);

// And none of the rest: two offsets do not add, kinds do not mix, bytes are not lines.
static_assert(!Addable<FileOffset, FileOffset>);
static_assert(!Addable<FileOffset, int64_t>);
static_assert(!Addable<ByteCount, int64_t>);
static_assert(!Addable<ByteCount, LineCount>);
static_assert(!Subtractable<ByteCount, FileOffset>);
static_assert(!Subtractable<FileOffset, LineCount>);
static_assert(!Multipliable<FileOffset, int64_t>);
static_assert(!Multipliable<ByteCount, ByteCount>);
static_assert(!Comparable<FileOffset, ByteCount>);
static_assert(!Comparable<ByteCount, int64_t>);
static_assert(!EqualityComparable<FileOffset, int64_t>);
static_assert(!EqualityComparable<LineCount, ByteCount>);
static_assert(!AddAssignable<FileOffset, FileOffset>);
static_assert(!AddAssignable<ByteCount, FileOffset>);

// A function taking an offset and a count in a row refuses them swapped.
constexpr FileOffset EndOf(FileOffset start, ByteCount count) {
    // An offset plus a count is already an offset, so the result matches the declared return type
    // with no conversion.
    return start + count;
}
static_assert(std::is_invocable_v<decltype(EndOf), FileOffset, ByteCount>);
// Swapped arguments fail because neither parameter accepts the other kind, and bare integers fail
// because the constructors are explicit.
static_assert(!std::is_invocable_v<decltype(EndOf), ByteCount, FileOffset>);
static_assert(!std::is_invocable_v<decltype(EndOf), int64_t, int64_t>);
// Being constexpr, the addition and the comparison both run at compile time: 10 + 5 must equal 15.
static_assert(EndOf(FileOffset{10}, ByteCount{5}) == FileOffset{15});

TEST(StrongInt, OffsetsMoveByCounts) {
    FileOffset start{1000};
    const ByteCount window{250};
    EXPECT_EQ((start + window).get(), 1250);
    EXPECT_EQ((start - window).get(), 750);
    EXPECT_EQ((FileOffset{1250} - start).get(), 250);
    // The later offset subtracted from the earlier one gives a negative count, 750 - 1000 = -250,
    // so ByteCount is signed.
    EXPECT_EQ((FileOffset{750} - start).get(), -250);
    start += window;
    EXPECT_EQ(start, FileOffset{1250});
    start -= ByteCount{1250};
    // 1000 + 250 - 1250 lands back on zero, the value kFileStart stands for.
    EXPECT_EQ(start, kFileStart);
    EXPECT_EQ(kFileStart + ByteCount{42}, FileOffset{42});
}

TEST(StrongInt, CountsAddAndScale) {
    ByteCount n{10};
    EXPECT_EQ(n + ByteCount{5}, ByteCount{15});
    EXPECT_EQ(n - ByteCount{15}, ByteCount{-5});
    EXPECT_EQ(-n, ByteCount{-10});
    EXPECT_EQ(n * 1024, ByteCount{10240});
    EXPECT_EQ(3 * n, ByteCount{30});
    // Division and remainder by a bare integer keep the ByteCount kind and truncate, 10 / 3 = 3
    // and 10 % 4 = 2, while dividing two counts yields a plain int64_t ratio.
    EXPECT_EQ(n / 3, ByteCount{3});
    EXPECT_EQ(n % 4, ByteCount{2});
    EXPECT_EQ(ByteCount{10240} / n, 1024);
    n += ByteCount{1};
    EXPECT_EQ(n, ByteCount{11});
    n -= ByteCount{2};
    EXPECT_EQ(n, ByteCount{9});

    // A default-built LineCount starts at zero.
    LineCount lines;
    EXPECT_EQ(lines.get(), 0);
    // Postfix gives the old value and prefix the new one: 0 (then 1), 2, 2 (then 1), 0.
    EXPECT_EQ((lines++).get(), 0);
    EXPECT_EQ((++lines).get(), 2);
    EXPECT_EQ((lines--).get(), 2);
    EXPECT_EQ((--lines).get(), 0);
}

TEST(StrongInt, ComparesAndOrdersWithinItsKind) {
    EXPECT_LT(FileOffset{-1}, kFileStart);
    EXPECT_GT(ByteCount{int64_t{1} << 40}, ByteCount{int64_t{1} << 39});
    EXPECT_NE(LineCount{1}, LineCount{2});
    EXPECT_EQ(std::max(FileOffset{3}, FileOffset{7}), FileOffset{7});
    EXPECT_EQ(std::min(ByteCount{3}, ByteCount{7}), ByteCount{3});
    // 64-bit offsets past 4 GiB keep every bit.
    const FileOffset far{(int64_t{5} << 32) + 3};
    // (5 << 32) + 3 minus 5 << 32 leaves 3 only if no bit above the low 32 is lost.
    EXPECT_EQ((far - FileOffset{int64_t{5} << 32}).get(), 3);
}

TEST(StrongInt, PrintsThePlainNumber) {
    std::ostringstream out;
    // Streaming writes only the underlying number, sign included, with no unit or type name.
    out << FileOffset{4948800} << ' ' << ByteCount{-2} << ' ' << LineCount{7};
    EXPECT_EQ(out.str(), "4948800 -2 7");
}

} // namespace
} // namespace wexlo
