#pragma once
// A thread with a chosen stack size: the application context is built on one
// with 8 MiB, while the main thread keeps its default stack.
#include <cstddef>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace tw::shell {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs `body` on a new thread named `name` and waits for it. Fails with
// "unable to create thread with 8MiB stack: <system error>" when the thread
// cannot start;
// answers false when the body ended by an exception.
Result<bool> run_on_sized_thread(std::string_view name, std::size_t stack_bytes,
                                 const std::function<void()>& body);

}  // namespace tw::shell
