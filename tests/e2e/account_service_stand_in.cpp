// The program of the login window's end-to-end tests differs from the real
// one in this function alone: its account service is the test's stand-in on
// 127.0.0.1, whose address the test passes in TW_E2E_ACCOUNT_SERVICE_BASE.
#include <cstdlib>

#include "commands/account/service.h"
#include "config/edition.h"

namespace tw::commands::account {

std::string account_service_base() {
  const char* base = std::getenv("TW_E2E_ACCOUNT_SERVICE_BASE");
  return base ? base : std::string(edition::kAccountServiceBase);
}

}  // namespace tw::commands::account
