/*
 * Decides where an update may be downloaded from and whether its detached signature fits the file.
 * The build's settings become an UpdateTrust, whose host list download_allowed compares with the
 * host cut out of an address. For the signature, signature_url derives its address, and
 * verify_update_signature reads the key and the signature from their text or raw forms before
 * handing them to OpenSSL with the complete message.
 */
#include "commands/upgrade/update_trust.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "commands/upgrade/vinfo_cipher.h"
#include "config/edition.h"

namespace tw::commands::upgrade {

namespace {

constexpr std::size_t kEd25519KeyBytes = 32;
constexpr std::size_t kEd25519SignatureBytes = 64;

// These deleters let unique_ptr release the OpenSSL objects on each early return.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Accepts a PEM block or the base64 text of the raw 32 bytes; surrounding white space is ignored
// in both.
Result<Key> read_public_key(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.starts_with("-----BEGIN")) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(trimmed.data(), int(trimmed.size())));
    Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // The PEM reader also accepts other kinds of public key, such as RSA, so the type has to be
    // checked separately.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
      return err("the update-signing key is no Ed25519 public key");
    return key;
  }
  auto raw = base64_decode_strict(trimmed);
  if (!raw || raw->size() != kEd25519KeyBytes)
    return err("the update-signing key is no Ed25519 public key");
  Key key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
  if (!key) return err("the update-signing key is no Ed25519 public key");
  return key;
}

Result<std::string> read_signature(std::string_view signature) {
  // The raw form is tested first and untrimmed, since a raw signature may begin or end with a byte
  // that looks like white space. Base64 text of 64 bytes is longer than 64 characters, so the two
  // forms are not confused.
  if (signature.size() == kEd25519SignatureBytes) return std::string(signature);
  auto decoded = base64_decode_strict(text::trim(signature));
  if (!decoded || decoded->size() != kEd25519SignatureBytes)
    return err("the signature is no Ed25519 signature");
  return std::move(*decoded);
}

}  // namespace

UpdateTrust UpdateTrust::from_edition() {
  UpdateTrust trust;
  trust.allowed_hosts = host_list(edition::kUpdateDownloadHosts);
  trust.signing_public_key = std::string(text::trim(edition::kUpdateSigningPublicKey));
  trust.update_information_configured = !edition::kVinfoKey.empty();
  return trust;
}

std::vector<std::string> UpdateTrust::host_list(std::string_view text) {
  std::vector<std::string> hosts;
  while (!text.empty()) {
    // Without a further comma the item runs to the end of the text, and the second min below keeps
    // the removal within it. "A, ,b" gives "a" and "b": blank items are dropped.
    const std::size_t comma = std::min(text.find(','), text.size());
    const std::string host = text::ascii_lower(text::trim(text.substr(0, comma)));
    if (!host.empty()) hosts.push_back(host);
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  return hosts;
}

std::string url_host(std::string_view url) {
  const std::string lower = text::ascii_lower(url);
  std::size_t start = 0;
  if (lower.starts_with("https://"))
    start = 8;
  else if (lower.starts_with("http://"))
    start = 7;
  else
    return {};
  // The authority is cut off before the search for "@", so an "@" in the path or query cannot
  // shift the host. An authority of "u@Host:8443" ends as "host": lower case, without user or
  // port.
  const std::size_t end = std::min(lower.find_first_of("/?#", start), lower.size());
  std::string_view authority = std::string_view(lower).substr(start, end - start);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (authority.starts_with("[")) {  // an IPv6 literal keeps its brackets
    const auto close = authority.find(']');
    return close == std::string_view::npos ? std::string()
                                           : std::string(authority.substr(0, close + 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

bool download_allowed(const UpdateTrust& trust, std::string_view url) {
  // An empty list means no restriction, plain http included. Once hosts are listed, https is
  // required and the host must match an entry exactly, so a subdomain needs its own entry.
  if (trust.allowed_hosts.empty()) return true;
  if (!text::ascii_lower(url).starts_with("https://")) return false;
  const std::string host = url_host(url);
  return !host.empty() && std::find(trust.allowed_hosts.begin(), trust.allowed_hosts.end(), host) !=
                              trust.allowed_hosts.end();
}

std::string signature_url(std::string_view url) {
  // The suffix goes on the path, ahead of any query or fragment: "app.bin?v=2" becomes
  // "app.bin.sig?v=2".
  const std::size_t path_end = std::min(url.find_first_of("?#"), url.size());
  return std::string(url.substr(0, path_end)) + ".sig" + std::string(url.substr(path_end));
}

Status verify_update_signature(std::string_view public_key, std::string_view message,
                               std::string_view signature) {
  auto key = read_public_key(public_key);
  if (!key) return err(key.error());
  auto bytes = read_signature(signature);
  if (!bytes) return err(bytes.error());
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing. It also works only in one shot, which
  // is why the message must be passed whole.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key->get()) != 1)
    return err("cannot set up the signature check");
  const int verified = EVP_DigestVerify(
      context.get(), reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
      reinterpret_cast<const unsigned char*>(message.data()), message.size());
  // OpenSSL answers 1 for a match and 0 or a negative number otherwise, so testing for non-zero
  // would let errors pass as matches.
  if (verified != 1) return err("the signature does not match the file");
  return {};
}

// An empty answer means no objection. The refusal text comes back only when update information is
// configured and both the host list and the signing key are empty; either one of them is enough to
// avoid it.
std::string untrusted_build_reason(const UpdateTrust& trust) {
  if (!trust.update_information_configured || !trust.allowed_hosts.empty() ||
      !trust.signing_public_key.empty())
    return {};
  return "此版本未配置更新下载主机白名单或更新签名公钥，拒绝安装";
}

}  // namespace tw::commands::upgrade
