// The program of the first-day end-to-end tests trusts the authority of the
// test's HTTPS stand-ins (the maker's file CDN reached through the services'
// sink), named by the PEM file in TW_E2E_TRUSTED_CA; without it, the system's.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/http_trust.h"

namespace tw::http {

std::string default_trusted_ca_pem() {
  const char* file = std::getenv("TW_E2E_TRUSTED_CA");
  if (!file) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream pem;
  pem << in.rdbuf();
  return pem.str();
}

}  // namespace tw::http
