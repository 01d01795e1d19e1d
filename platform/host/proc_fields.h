#pragma once
// The two shapes every /proc text is read in: fields apart by white space,
// and unsigned decimal numbers.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tw::host::proc {

// The fields of `s`, separated by runs of spaces, tabs and line feeds.
std::vector<std::string_view> fields(std::string_view s);

// ASCII digits only, at most 19 of them (so the value always fits).
std::optional<std::uint64_t> decimal(std::string_view s);

}  // namespace tw::host::proc
