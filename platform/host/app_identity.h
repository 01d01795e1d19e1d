#pragma once
// The identifier the program runs under (the application configuration's
// "identifier"), for names the host layer derives from it: the registry
// store's folder and the session environment file.
#include <string_view>

namespace tw::host {

std::string_view app_identifier();

// The program's own version ("1.5.2"), from the same configuration.
std::string_view app_version();

}  // namespace tw::host
