#pragma once
// A text as a JSON string, byte for byte as the compact writer of json.h
// writes it (to_text of a string value): quotes, backslashes and control
// characters escaped (\b \f \n \r \t, else \u00xx), everything else as is,
// invalid UTF-8 replaced. Texts of megabytes are copied in runs, not byte by
// byte.
#include <string>
#include <string_view>

namespace tw::json {

std::string quote(std::string_view text);

}  // namespace tw::json
