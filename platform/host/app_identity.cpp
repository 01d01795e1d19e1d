#include "platform/host/app_identity.h"

namespace tw::host {

// Compiled in from the application configuration, so each has one source.
std::string_view app_identifier() {
  return TW_APP_IDENTIFIER;
}

std::string_view app_version() {
  return TW_APP_VERSION;
}

}  // namespace tw::host
