#pragma once
// What a build trusts of the setup programs the program downloads for
// itself. The update-information reply names the download, and that reply
// is only as safe as the AES key built into every copy of the program; so a
// build names where setup programs may come from (an allow list of hosts)
// and, when it has one, the public key that signs them (Ed25519, a detached
// signature at "<download address>.sig"). A build that can ask for updates
// but names neither refuses to install what it is offered.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tw::commands::upgrade {

struct UpdateTrust {
  // Host names (lower case) a setup program may be downloaded from; empty:
  // the build names none.
  std::vector<std::string> allowed_hosts;
  // The update-signing public key: PEM, or Base64 of its 32 raw bytes;
  // empty: the build names none.
  std::string signing_public_key;
  // Whether the build can ask the update-information service at all (it has
  // the service's key).
  bool update_information_configured = false;

  // The build's settings (config/edition.h).
  static UpdateTrust from_edition();
  // "a.example, B.example" as a list of lower-case names; blanks and empty
  // entries dropped.
  static std::vector<std::string> host_list(std::string_view text);
};

// The host of an http(s) address, lower-cased, without user information or
// port; empty when `url` is no such address.
std::string url_host(std::string_view url);

// Whether a download from `url` is allowed: always when the build names no
// hosts, else only from a listed host, over https.
bool download_allowed(const UpdateTrust& trust, std::string_view url);

// Where the detached signature of the file at `url` lies: ".sig" added to
// the address's path (before any query).
std::string signature_url(std::string_view url);

// Checks the Ed25519 `signature` (64 raw bytes, or their Base64 text with
// blanks around it) of `message` under `public_key` (as in UpdateTrust).
// Error: why it does not verify.
Status verify_update_signature(std::string_view public_key, std::string_view message,
                               std::string_view signature);

// INSTALL_FAILED's detail when the build's trust alone forbids installing
// (it can ask for updates but names neither hosts nor a signing key); empty
// when it does not.
std::string untrusted_build_reason(const UpdateTrust& trust);

}  // namespace tw::commands::upgrade
