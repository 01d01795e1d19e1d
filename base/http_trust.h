#pragma once

#include <string>

namespace tw::http {

// The certificates a request that names none of its own trusts, as PEM;
// empty: the system's store. The shipped program always answers empty; the
// end-to-end tests' build of it trusts the authority of its loopback
// stand-ins of the maker's HTTPS services instead.
std::string default_trusted_ca_pem();

}  // namespace tw::http
