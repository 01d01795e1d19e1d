#pragma once
// An https front for a plain fake server: listens on 127.0.0.1 with a fresh
// self-signed certificate for that address and passes each connection's
// decrypted bytes to the plain server and back.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tw::fakes {

class TlsFront {
 public:
  explicit TlsFront(std::uint16_t backend_port);  // throws std::runtime_error when it cannot
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;
  // The certificate a client must trust to reach this front.
  const std::string& certificate_pem() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tw::fakes
