#pragma once
// A digest computed over pieces and written as lower-case hexadecimal text:
// SHA-256 for the deployment's files, MD5 for the program's setup download.
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace tw::commands::deploy {

class HexDigest {
 public:
  static HexDigest sha256() { return HexDigest(EVP_sha256()); }
  static HexDigest md5() { return HexDigest(EVP_md5()); }

  void update(std::string_view bytes);
  // The digest of everything fed so far; call once.
  std::string hex();

 private:
  explicit HexDigest(const EVP_MD* kind);
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

}  // namespace tw::commands::deploy
