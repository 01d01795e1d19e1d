#pragma once
// Where the token service's two remote services are: the built-in addresses
// of this edition, each replaceable at run time through the environment.
#include <string>

namespace tw::commands::token {

// NEW_API_BASE when set (used exactly as given, also when empty), else the
// built-in AI gateway base. Read anew at every call; request URLs are this
// followed by a path that begins with "/".
std::string gateway_base_url();

// AI_TOKEN_BRIDGE_BASE when set (as given, also when empty), else the
// built-in token bridge base.
std::string bridge_base_url();

}  // namespace tw::commands::token
