// Alone in its file: the end-to-end tests' program links its own definition
// in place of this one.
#include "base/http_trust.h"

namespace tw::http {

std::string default_trusted_ca_pem() {
  return {};
}

}  // namespace tw::http
