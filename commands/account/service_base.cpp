// Kept alone in its file: the end-to-end tests link a program whose account
// service is a local stand-in by supplying this one function themselves.
#include "commands/account/service.h"
#include "config/edition.h"

namespace tw::commands::account {

std::string account_service_base() {
  return std::string(edition::kAccountServiceBase);
}

}  // namespace tw::commands::account
