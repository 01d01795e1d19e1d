#pragma once
// WebKit's web processes are children of the program. One whose page never
// gives its thread back (a script in an endless loop, a parse that runs for
// minutes) does not notice that the program has ended and would go on
// holding its memory and a core; the program ends them as it exits.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tw::shell {

// The parent's id in a /proc/<pid>/stat text, whose command name may hold
// blanks and parentheses.
std::optional<std::uint32_t> parent_of_stat(std::string_view stat);

// SIGKILL to every web process that is a child of this process; the count.
int end_child_web_processes();

}  // namespace tw::shell
