// Checks compare a kind with the plain number a test expects, as in
// EXPECT_EQ(list.size(), 3) or EXPECT_LT(view->firstVisibleLine(), 5): the figure a test
// writes down is a plain number, while the program's own code never compares a kind with one.
#pragma once

#include "util/VantuStrongTypes.h"

#include <compare>
#include <concepts>

namespace wexlo {

template <class Tag, class Rep, std::integral N>
constexpr bool operator==(StrongInt<Tag, Rep> a, N n) noexcept {
    return a.get() == static_cast<Rep>(n);
}
template <class Tag, class Rep, std::integral N>
constexpr auto operator<=>(StrongInt<Tag, Rep> a, N n) noexcept {
    return a.get() <=> static_cast<Rep>(n);
}

} // namespace wexlo
