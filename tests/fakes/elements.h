#pragma once
// First and last element of what a run produced, checked: front() or back()
// of an empty container would crash the whole test binary instead of failing
// the one test.
#include <gtest/gtest.h>

namespace tw::fakes {

template <typename C>
typename C::value_type first_of(const C& c) {
  if (c.empty()) {
    ADD_FAILURE() << "expected at least one element, got none";
    return {};
  }
  return c.front();
}

template <typename C>
typename C::value_type last_of(const C& c) {
  if (c.empty()) {
    ADD_FAILURE() << "expected at least one element, got none";
    return {};
  }
  return c.back();
}

}  // namespace tw::fakes
