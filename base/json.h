#pragma once
// Generic JSON values (nlohmann::json: object keys in ascending byte order)
// and records (nlohmann::ordered_json: keys in declared order), with the
// writers the program uses.
#include <nlohmann/json.hpp>

#include <string>

namespace tw::json {

using Value = nlohmann::json;           // documents we build or edit: sorted keys
using Record = nlohmann::ordered_json;  // records with declared field order

// Compact text; invalid UTF-8 inside strings is replaced, never thrown on.
template <typename J>
std::string to_text(const J& v) {
  return v.dump(-1, ' ', false, J::error_handler_t::replace);
}

// Indented by two spaces, one member per line, no final line feed.
template <typename J>
std::string to_pretty(const J& v) {
  return v.dump(2, ' ', false, J::error_handler_t::replace);
}

}  // namespace tw::json
