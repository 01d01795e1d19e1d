/*
 * Turns text into the service's encrypted Base64 body and back. Encrypting pads, runs the cipher
 * and encodes; decrypting undoes these steps in reverse and checks the data at each one. Both
 * directions share aes_ecb, which works on whole blocks only and leaves padding to its callers.
 * Bad input to vinfo_decrypt comes back as an AesDecrypt failure, while a failing OpenSSL call
 * throws.
 */
#include "commands/upgrade/vinfo_cipher.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <memory>

#include "base/text.h"

namespace tw::commands::upgrade {

namespace {

constexpr std::size_t kBlock = 16;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-128-ECB over whole blocks, no padding of OpenSSL's own.
std::string aes_ecb(std::string_view data, std::string_view key, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // The spare block is there because EVP_CipherUpdate may in general write up to a block more than
  // it is given; the resize below cuts to the real length.
  std::string out(data.size() + kBlock, '\0');
  int written = 0;
  int tail = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Padding can be switched off only once the context has its cipher. With it off,
  // EVP_CipherFinal_ex fails on a partial block, so data of any other length ends in the
  // exception.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, k, nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + written, &tail) != 1)
    throw std::runtime_error("AES-128-ECB failed");
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
}

// A character's place in the alphabet is its 6-bit value: 'A' is 0, 'a' 26, '0' 52, '/' 63. "=" is
// not in it and gives -1.
int sextet(char c) {
  const auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string vinfo_encrypt(std::string_view plain, std::string_view key) {
  std::string padded(plain);
  const std::size_t pad = kBlock - padded.size() % kBlock;  // 1..16, a whole block when aligned
  padded.append(pad, static_cast<char>(pad));
  const std::string cipher = aes_ecb(padded, key, true);
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
  // appends. A 20-byte text is padded to 32 bytes and needs 4 * 11 + 1 = 45; the call returns 44,
  // and the resize drops the NUL.
  std::string out(4 * ((cipher.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(cipher.data()),
                                static_cast<int>(cipher.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Result<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return err(fmt::format("invalid length {}", text.size()));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pads = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // "=" counts as padding only in the last two places of the last group. Elsewhere it reaches
      // sextet and is refused, as is any character after a "=".
      if (c == '=' && last && j >= 2) {
        ++pads;
        v[j] = 0;
        continue;
      }
      if (pads > 0 || (v[j] = sextet(c)) < 0)
        return err(fmt::format("invalid byte {} at offset {}",
                               static_cast<int>(static_cast<unsigned char>(c)), i + j));
    }
    // "QUI=" gives 16, 20, 8, 0, so bits is 0x414200 and the bytes are "AB". "QUJ=" gives
    // 0x414240, whose low byte is not zero, and is refused.
    const std::uint32_t bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Bits a padded group leaves over must be zero: one text per byte string.
    if ((pads == 1 && (bits & 0xFF) != 0) || (pads == 2 && (bits & 0xFFFF) != 0))
      return err(fmt::format("invalid last symbol at offset {}", i + 3 - pads));
    out.push_back(static_cast<char>(bits >> 16));
    if (pads < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pads < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

UpdateResult<std::string> vinfo_decrypt(std::string_view base64, std::string_view key) {
  using Kind = UpdateError::Kind;
  auto bytes = base64_decode_strict(text::trim(base64));
  if (!bytes) return update_failure(Kind::AesDecrypt, "Base64 解码失败: " + bytes.error());
  // Empty Base64 decodes without error, so it is stopped here: plain.back() below needs at least
  // one byte. The whole-block test keeps aes_ecb from throwing on a malformed reply.
  if (bytes->empty() || bytes->size() % kBlock != 0)
    return update_failure(Kind::AesDecrypt, "密文长度无效（必须为 16 的倍数）");
  std::string plain = aes_ecb(*bytes, key, false);
  const auto pad = static_cast<unsigned char>(plain.back());
  // Keeping pad within 1 to 16 also keeps the loop's start index from wrapping below zero. A wrong
  // key usually shows up here, because the last byte is then as good as random.
  if (pad == 0 || pad > kBlock || pad > plain.size())
    return update_failure(Kind::AesDecrypt, "PKCS7 填充无效");
  for (std::size_t i = plain.size() - pad; i < plain.size(); ++i)
    if (static_cast<unsigned char>(plain[i]) != pad)
      return update_failure(Kind::AesDecrypt, "PKCS7 填充校验失败");
  plain.resize(plain.size() - pad);
  // Under a wrong key the padding can still fit by chance, for example with a last byte of 1, so
  // the text is checked before it goes to the JSON reader.
  if (!text::is_valid_utf8(plain))
    return update_failure(Kind::AesDecrypt, "UTF-8 解码失败: invalid utf-8 sequence");
  return plain;
}

}  // namespace tw::commands::upgrade
