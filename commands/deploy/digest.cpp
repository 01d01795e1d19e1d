#include "commands/deploy/digest.h"

#include <fmt/format.h>

namespace tw::commands::deploy {

// Both kinds are part of OpenSSL's default provider, so set-up does not fail.
HexDigest::HexDigest(const EVP_MD* kind) : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(ctx_.get(), kind, nullptr);
}

void HexDigest::update(std::string_view bytes) {
  EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

std::string HexDigest::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest, &size);
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i)
    out += fmt::format("{:02x}", digest[i]);
  return out;
}

}  // namespace tw::commands::deploy
